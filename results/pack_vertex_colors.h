#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/vertex_colors.h"

namespace vexlume {

// Copies the per-vertex colours and states into new arrays.
// vertex_weight: #V states, 0 (no colour), 1 (sampled) or 2 (smoothed).
// Returns (#V x channels float32 colours, #V uint8 states).
ResultPair packVertexColors(const MeshTextureView& view, const std::vector<std::int32_t>& vertex_weight,
                            const VertexColors& vertex_color);

} // namespace vexlume
