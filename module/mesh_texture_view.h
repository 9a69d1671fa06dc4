#pragma once

#include <cstdint>

namespace vexlume {

// Read-only record over the six input arrays of one call: their extents and
// the first element of each dense row-major run. The stages read the inputs
// through it alone; the binding layer holds the arrays while it is in use.
struct MeshTextureView {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t channels = 0;
    std::int32_t vertex_count = 0;              // rows of vtx_pos
    std::int64_t uv_count = 0;                  // rows of vtx_uv
    std::int64_t face_count = 0;                // rows of uv_idx
    const float* texture_data = nullptr;        // height x width x channels
    const std::uint8_t* mask_data = nullptr;    // height x width
    const float* vtx_pos_data = nullptr;        // vertex_count x 3
    const float* vtx_uv_data = nullptr;         // uv_count x 2
    const std::int32_t* pos_idx_data = nullptr; // >= face_count x 3, into vtx_pos
    const std::int32_t* uv_idx_data = nullptr;  // face_count x 3, into vtx_uv
};

} // namespace vexlume
