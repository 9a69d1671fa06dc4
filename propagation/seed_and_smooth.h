#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/seed_vertices.h"
#include "propagation/smooth_propagate.h"
#include "propagation/smoothing_ring.h"
#include "propagation/vertex_colors.h"

namespace vexlume {

// The stages the smoothing pipelines share: seeds every vertex from the
// valid texels under its corners, builds the rings of the vertices met at
// masked-out corners with their weights, and fills those vertices by
// smoothing with the given hooks. The pending list and the rings are freed
// before it returns.
// uv_texel: #UV texel indices (uvTexels).
// Output: vertex_weight (#V), vertex_color (#V rows).
template <typename Weight, typename IsKnown, typename MarkKnown>
SmoothingStats seedAndSmooth(const MeshTextureView& view, const LargeVector<std::int64_t>& uv_texel,
                             LargeVector<Weight>& vertex_weight, VertexColors& vertex_color, IsKnown is_known,
                             MarkKnown mark_known) {
    LargeVector<std::int32_t> pending_vertices;
    seedVertices(view, uv_texel, vertex_weight, vertex_color, &pending_vertices);
    const SmoothingRing ring = buildSmoothingRing(view, pending_vertices);
    return smoothPropagate(ring, vertex_weight, vertex_color, pending_vertices, is_known, mark_known);
}

} // namespace vexlume
