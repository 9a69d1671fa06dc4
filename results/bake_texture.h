#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/large_page_allocator.h"
#include "propagation/vertex_colors.h"
#include "results/result_storage.h"

namespace vexlume {

// Writes the per-vertex colours into a copy of the texture. Every corner of
// a vertex whose weight is exactly 1.0 is stamped, in face then corner
// order (later corners win), with the vertex's colour at the texel under
// its UV, and that texel is marked 255 in a copy of the mask; all other
// texels keep their input values.
// uv_texel: #UV texel indices (uvTexels).
// Output: height x width x channels float32 texture and height x width
// uint8 mask, in storage from `results`.
void bakeTexture(const MeshTextureView& view, const LargeVector<std::int64_t>& uv_texel,
                 const LargeVector<float>& vertex_weight, const VertexColors& vertex_color, ResultStorage& results);

} // namespace vexlume
