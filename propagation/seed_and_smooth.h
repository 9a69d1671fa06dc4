#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/edge_weights.h"
#include "propagation/seed_vertices.h"
#include "propagation/smooth_propagate.h"
#include "propagation/vertex_colors.h"
#include "propagation/vertex_ring.h"

namespace vexlume {

// The stages the smoothing pipelines share: seeds every vertex from the
// valid texels under its corners, builds the rings and their weights, and
// fills the vertices met at masked-out corners by smoothing with the given
// hooks. The pending list and the rings are freed before it returns.
// uv_texel: #UV texel indices (uvTexels).
// Output: vertex_weight (#V), vertex_color (#V by channels).
template <typename Weight, typename IsKnown, typename MarkKnown>
SmoothingStats seedAndSmooth(const MeshTextureView& view, const std::vector<std::int64_t>& uv_texel,
                             std::vector<Weight>& vertex_weight, VertexColors& vertex_color, IsKnown is_known,
                             MarkKnown mark_known) {
    std::vector<std::int32_t> pending_vertices;
    VertexRing vertex_ring;
    seedVertices(view, uv_texel, vertex_weight, vertex_color, &pending_vertices);
    buildVertexRing(view, vertex_ring);
    const std::vector<float> edge_weight = edgeWeights(view, vertex_ring, pending_vertices);
    return smoothPropagate(vertex_ring, edge_weight, vertex_weight, vertex_color, pending_vertices, is_known,
                           mark_known);
}

} // namespace vexlume
