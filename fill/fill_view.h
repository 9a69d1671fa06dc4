#pragma once

#include <cstdint>

namespace vexlume::fill {

// The arrays one fill reads, as the binding layer converted and checked them.
struct FillView {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t channels = 0;
    std::int32_t vertex_count = 0;
    std::int64_t uv_count = 0;
    std::int64_t face_count = 0;
    const float* texture = nullptr;        // height x width x channels
    const std::uint8_t* mask = nullptr;    // height x width, non-zero marks a valid texel
    const float* vtx_uv = nullptr;         // #UV x 2, (u, v)
    const std::int32_t* pos_idx = nullptr; // face_count x 3, into the vertices
    const std::int32_t* uv_idx = nullptr;  // face_count x 3, into vtx_uv

    std::int64_t texelCount() const { return static_cast<std::int64_t>(height) * width; }
};

} // namespace vexlume::fill
