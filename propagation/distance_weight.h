#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vexlume {

// Inverse-square distance weight of the edge between vertices a and b.
// vtx_pos: #V by 3 positions. The differences are float32, their squares,
// sum, root and reciprocal double, and the reciprocal is rounded to float32
// before it is squared in float32. Distances below 1e-4 count as 1e-4, so
// the weight lies in [0, 1e8] for finite positions; symmetric to the bit.
inline float distanceWeight(const float* vtx_pos, std::int32_t a, std::int32_t b) {
    const float* pa = vtx_pos + 3 * static_cast<std::size_t>(a);
    const float* pb = vtx_pos + 3 * static_cast<std::size_t>(b);
    const double dx = static_cast<double>(pa[0] - pb[0]);
    const double dy = static_cast<double>(pa[1] - pb[1]);
    const double dz = static_cast<double>(pa[2] - pb[2]);
    double distance = std::sqrt((dx * dx + dy * dy) + dz * dz);
    if (0.0001 > distance) distance = 0.0001;
    const float inverse = static_cast<float>(1.0 / distance);
    return inverse * inverse;
}

} // namespace vexlume
