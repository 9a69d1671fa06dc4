#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/large_page_allocator.h"
#include "propagation/vertex_colors.h"
#include "propagation/vertex_ring.h"

namespace vexlume {

// Spreads colours outward from the vertices of active_queue in breadth-first
// waves. In a wave every source hands each ring member without a positive
// weight its colour times the edge weight, and the member's weight runs
// negative with the sum received; then every vertex reached in the wave, in
// order of first reach, divides by that sum, gets weight 1.0 and becomes a
// source of the next wave. Stops after a wave that reaches nothing.
// vertex_weight: #V float32; vertex_color: #V by channels; active_queue:
// the first wave's sources, consumed front to back, empty on return.
void wavefrontPropagate(const MeshTextureView& view, const VertexRing& ring,
                        LargeVector<float>& vertex_weight, VertexColors& vertex_color,
                        std::vector<std::int32_t>& active_queue);

} // namespace vexlume
