#pragma once

#include <cstdint>
#include "propagation/large_page_allocator.h"
#include "module/mesh_texture_view.h"

namespace vexlume::fill {

// The UV islands of the faces: faces that share a UV vertex (an index of
// uv_idx) are in one island, and so are faces joined through a chain of
// such faces.
//   island: face_count ids 0 .. count - 1, the islands numbered in the order
//   of their smallest UV vertex index, so that the ids do not depend on the
//   face order or on the threads. A UV vertex of no face counts as an
//   island of its own.
struct FaceIslands {
    LargeVector<std::int32_t> island;
    std::int32_t count = 0;
};

// The islands of the view's faces, on up to `threads` threads.
FaceIslands faceIslands(const MeshTextureView& view, int threads);

} // namespace vexlume::fill
