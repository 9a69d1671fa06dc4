#pragma once

#include "module/mesh_texture_view.h"

namespace vexlume {

// The two texture-repair pipelines: seed vertex colours from the valid
// texels, spread them along the vertex rings, stamp them into a copy of the
// texture. inpaintSmooth fills the vertices met at masked-out corners by
// weighted averaging; inpaintWavefront spreads outward from the seeded
// vertices in breadth-first waves.
// Returns (height x width x channels float32 texture, height x width uint8 mask).
ResultPair inpaintSmooth(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                         IndexArray pos_idx, IndexArray uv_idx);
ResultPair inpaintWavefront(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArray pos_idx, IndexArray uv_idx);

} // namespace vexlume
