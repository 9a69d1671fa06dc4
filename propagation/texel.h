#pragma once

#include <cmath>
#include <cstdint>

namespace vexlume {

struct Texel {
    std::int32_t x; // column, 0 .. width - 1
    std::int32_t y; // row, 0 (first stored row) .. height - 1
};

// Maps a UV coordinate to the texel under it. The column is rounded from a
// single-precision product and the row from a double-precision one, halves
// away from zero; the UV origin lies at the last stored row. Coordinates
// outside [0, 1] address the nearest edge texel. Expects width, height >= 1.
inline Texel texelOf(float u, float v, std::int32_t width, std::int32_t height) {
    const float last_column = static_cast<float>(width - 1);
    const double last_row = static_cast<double>(height - 1);
    const float column = std::roundf(last_column * u);
    const double row = std::round((1.0 - static_cast<double>(v)) * last_row);
    // Clamp before converting: an out-of-range float-to-int conversion is undefined.
    const std::int32_t x = column >= last_column ? width - 1
                           : column > 0.0f      ? static_cast<std::int32_t>(column)
                                                : 0;
    const std::int32_t y = row >= last_row ? height - 1 : row > 0.0 ? static_cast<std::int32_t>(row) : 0;
    return {x, y};
}

// Index of a texel in a height x width image, row-major.
inline std::int64_t texelIndex(Texel texel, std::int32_t width) {
    return static_cast<std::int64_t>(texel.y) * width + texel.x;
}

} // namespace vexlume
