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

// Two vectors of double lanes: arithmetic lane by lane, the same operations
// and roundings as on each double alone.
typedef double DoubleLanes __attribute__((vector_size(16)));

// distanceWeight(a, b0) and distanceWeight(a, b1), in the lanes of double
// vectors: the same bits as two calls, with the roots and divisions done two
// at a time.
inline void distanceWeightPair(const float* vtx_pos, std::int32_t a, std::int32_t b0, std::int32_t b1, float& weight0,
                               float& weight1) {
    const float* pa = vtx_pos + 3 * static_cast<std::size_t>(a);
    const float* p0 = vtx_pos + 3 * static_cast<std::size_t>(b0);
    const float* p1 = vtx_pos + 3 * static_cast<std::size_t>(b1);
    const DoubleLanes dx = {static_cast<double>(pa[0] - p0[0]), static_cast<double>(pa[0] - p1[0])};
    const DoubleLanes dy = {static_cast<double>(pa[1] - p0[1]), static_cast<double>(pa[1] - p1[1])};
    const DoubleLanes dz = {static_cast<double>(pa[2] - p0[2]), static_cast<double>(pa[2] - p1[2])};
    const DoubleLanes squares = (dx * dx + dy * dy) + dz * dz;
    DoubleLanes distance = {std::sqrt(squares[0]), std::sqrt(squares[1])};
    const DoubleLanes least = {0.0001, 0.0001};
    distance = least > distance ? least : distance; // a NaN distance stays NaN
    const DoubleLanes inverse = 1.0 / distance;
    const float inverse0 = static_cast<float>(inverse[0]);
    const float inverse1 = static_cast<float>(inverse[1]);
    weight0 = inverse0 * inverse0;
    weight1 = inverse1 * inverse1;
}

} // namespace vexlume
