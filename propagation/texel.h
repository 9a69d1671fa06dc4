#pragma once

#include <algorithm>
#include <cstdint>

namespace vexlume {

struct Texel {
    std::int32_t x; // column, 0 .. width - 1
    std::int32_t y; // row, 0 (first stored row) .. height - 1
};

// Rounds x half away from zero and clamps the result to [0, last_index],
// for last = float or double of an int32 extent - 1 >= 0. Equal to clamping
// roundf (float) or round (double), without the library call or a branch:
// below 0.5 everything rounds to at most 0, and NaN counts as below.
template <typename Real>
std::int32_t roundToIndex(Real x, Real last, std::int32_t last_index) {
    const Real clamped = x >= Real(0.5) ? (x < last ? x : last) : Real(0);
    const std::int32_t whole = static_cast<std::int32_t>(clamped); // truncates; clamped <= last < 2^31
    const Real fraction = clamped - static_cast<Real>(whole);      // exact
    return std::min(whole + (fraction >= Real(0.5) ? 1 : 0), last_index);
}

// Maps a UV coordinate to the texel under it. The column is rounded from a
// single-precision product and the row from a double-precision one, halves
// away from zero; the UV origin lies at the last stored row. Coordinates
// outside [0, 1] address the nearest edge texel. Expects width, height >= 1.
inline Texel texelOf(float u, float v, std::int32_t width, std::int32_t height) {
    const float last_column = static_cast<float>(width - 1);
    const double last_row = static_cast<double>(height - 1);
    return {roundToIndex(last_column * u, last_column, width - 1),
            roundToIndex((1.0 - static_cast<double>(v)) * last_row, last_row, height - 1)};
}

// Index of a texel in a height x width image, row-major.
inline std::int64_t texelIndex(Texel texel, std::int32_t width) {
    return static_cast<std::int64_t>(texel.y) * width + texel.x;
}

} // namespace vexlume
