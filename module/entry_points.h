#pragma once

#include <string>

#include "module/index_argument.h"
#include "module/input_arrays.h"

namespace vexlume {

// Python entry bodies. Both take the texture (H x W x C), its mask (H x W),
// vertex positions (#V x 3), UV coordinates (#UV x 2) and the per-face
// position and UV corner indices (#F x 3 each), and run the pipeline that
// `method` names over a view of them, into new arrays. An unknown method
// raises std::invalid_argument before any array is read; malformed arrays
// raise it before any pipeline stage runs.
ResultPair meshVerticeInpaint(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                              IndexArgument pos_idx, IndexArgument uv_idx, const std::string& method);
ResultPair meshVerticeColor(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArgument pos_idx, IndexArgument uv_idx, const std::string& method);

} // namespace vexlume
