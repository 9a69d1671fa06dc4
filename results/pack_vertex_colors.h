#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/large_page_allocator.h"
#include "propagation/vertex_colors.h"
#include "results/result_storage.h"

namespace vexlume {

// Copies the per-vertex colours and states into the result.
// vertex_weight: #V states, 0 (no colour), 1 (sampled) or 2 (smoothed).
// Output: #V x channels float32 colours and #V uint8 states, in storage
// from `results`.
void packVertexColors(const MeshTextureView& view, const LargeVector<std::int32_t>& vertex_weight,
                      const VertexColors& vertex_color, ResultStorage& results);

} // namespace vexlume
