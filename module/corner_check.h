#pragma once

#include <cstdint>

#include "module/mesh_texture_view.h"

namespace vexlume {

// The first of the face_count x 3 corners, in face then corner order, whose
// pos_idx value is outside [0, vertex_count), whose uv_idx value is outside
// [0, uv_count), or whose UV pair is not finite; -1 when every corner is
// valid.
std::int64_t firstInvalidCorner(const MeshTextureView& view);

} // namespace vexlume
