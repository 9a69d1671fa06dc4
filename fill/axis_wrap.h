#pragma once

#include <cstdint>

namespace vexlume::fill {

enum class WrapMode : std::uint8_t { clamp, repeat, mirror };

// How one texture axis maps a texel coordinate of the unwrapped UV plane to
// texels. Texel centre i of an axis with centres 0 .. last sits at UV i / last
// (rows count from v = 1 down), so one UV period spans `last` texel steps.
// Under repeat, coordinates 0 and last are the same place of the tiling,
// which the texture holds twice, in its first and its last texel; under
// mirror every other period runs backwards, a period of 2 * last steps.
struct AxisWrap {
    WrapMode mode = WrapMode::clamp;
    std::int64_t last = 0; // extent - 1

    // Texel steps after which the axis repeats; 0 if it does not.
    std::int64_t period() const {
        if (last == 0 || mode == WrapMode::clamp) return 0;
        return mode == WrapMode::repeat ? last : 2 * last;
    }

    // The texels of the centre at coordinate i, which lies inside the axis
    // for clamp: writes one or two texel indices to `texels` and returns
    // how many.
    int texelsAt(std::int64_t i, std::int32_t texels[2]) const {
        const std::int64_t steps = period();
        if (steps == 0) {
            texels[0] = static_cast<std::int32_t>(i);
            return 1;
        }
        std::int64_t phase = i % steps;
        if (phase < 0) phase += steps;
        if (mode == WrapMode::mirror) {
            texels[0] = static_cast<std::int32_t>(phase <= last ? phase : steps - phase);
            return 1;
        }
        texels[0] = static_cast<std::int32_t>(phase);
        if (phase != 0) return 1;
        texels[1] = static_cast<std::int32_t>(last);
        return 2;
    }
};

} // namespace vexlume::fill
