#pragma once

#include <string>

#include "module/mesh_texture_view.h"

namespace vexlume {

// Python entry bodies. Both take the texture (H x W x C), its mask (H x W),
// vertex positions (#V x 3), UV coordinates (#UV x 2) and the per-face
// position and UV corner indices (#F x 3 each), and run the pipeline that
// `method` names; an unknown method raises std::invalid_argument before any
// array is read.
ResultPair meshVerticeInpaint(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                              IndexArray pos_idx, IndexArray uv_idx, const std::string& method);
ResultPair meshVerticeColor(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArray pos_idx, IndexArray uv_idx, const std::string& method);

} // namespace vexlume
