#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"

namespace vexlume::fill {

// The UV island of every face: faces that share a UV vertex (an index of
// uv_idx) are in one island, and so are faces joined through a chain of
// such faces. Returns face_count island ids, each the smallest UV vertex
// index of its island, so that the ids do not depend on the face order.
std::vector<std::int32_t> faceIslands(const MeshTextureView& view);

} // namespace vexlume::fill
