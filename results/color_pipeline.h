#pragma once

#include "module/mesh_texture_view.h"

namespace vexlume {

// The vertex colour pipeline: seed vertex colours from the valid texels,
// fill the vertices met at masked-out corners by weighted averaging over
// their rings, and return the colours with a state per vertex: 0 no colour,
// 1 sampled from the texture, 2 filled by smoothing.
// Returns (#V x channels float32 colours, #V uint8 states).
ResultPair colorSmooth(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                       IndexArray pos_idx, IndexArray uv_idx);

} // namespace vexlume
