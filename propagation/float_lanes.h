#pragma once

#include <cstdint>
#include <cstring>

namespace vexlume {

// Four float32 lanes, and four int32 lanes of the same bits. Arithmetic on
// float lanes is lane by lane in IEEE single precision: the same operations
// and roundings as on each float alone.
typedef float FloatLanes __attribute__((vector_size(16)));
typedef std::int32_t IntLanes __attribute__((vector_size(16)));

inline FloatLanes loadLanes(const float* source) {
    FloatLanes lanes;
    std::memcpy(&lanes, source, sizeof(lanes));
    return lanes;
}

inline void storeLanes(float* target, FloatLanes lanes) { std::memcpy(target, &lanes, sizeof(lanes)); }

inline FloatLanes broadcast(float value) { return FloatLanes{value, value, value, value}; }

// yes where mask lanes are all ones, no where they are zero.
inline FloatLanes selectLanes(IntLanes mask, FloatLanes yes, FloatLanes no) {
    return reinterpret_cast<FloatLanes>((reinterpret_cast<IntLanes>(yes) & mask) |
                                        (reinterpret_cast<IntLanes>(no) & ~mask));
}

inline bool sameBits(FloatLanes a, FloatLanes b) {
    IntLanes differ = reinterpret_cast<IntLanes>(a) ^ reinterpret_cast<IntLanes>(b);
    differ |= __builtin_shuffle(differ, IntLanes{2, 3, 0, 1});
    differ |= __builtin_shuffle(differ, IntLanes{1, 0, 3, 2});
    return differ[0] == 0;
}

} // namespace vexlume
