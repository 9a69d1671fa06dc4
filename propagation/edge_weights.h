#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/vertex_ring.h"

namespace vexlume {

// Distance weights of the ring entries that smoothing reads: entry e in the
// ring of a listed vertex v holds distanceWeight(v, ring.neighbors[e]);
// entries of vertices that pending_vertices does not list are left 0.
// Returns one float per ring entry, parallel to ring.neighbors.
std::vector<float> edgeWeights(const MeshTextureView& view, const VertexRing& ring,
                               const std::vector<std::int32_t>& pending_vertices);

} // namespace vexlume
