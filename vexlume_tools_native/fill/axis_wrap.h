#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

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

    static constexpr std::int64_t kNoCentre = std::numeric_limits<std::int64_t>::min();

    // The largest coordinate i <= at whose centre texelsAt puts on texel t
    // (0 .. last), or kNoCentre: walking down from `at`, one step per
    // centre on t, whatever the number of periods between them.
    std::int64_t lastCentreOnto(std::int64_t t, std::int64_t at) const {
        const std::int64_t steps = period();
        if (steps == 0) return t <= at ? t : kNoCentre;
        // Under repeat phase last is phase 0; under mirror texel t is also
        // the backward phase steps - t.
        const std::int64_t phases[2] = {t, mode == WrapMode::mirror ? steps - t : t};
        std::int64_t best = kNoCentre;
        for (const std::int64_t phase : phases) {
            std::int64_t behind = (at - phase) % steps;
            if (behind < 0) behind += steps;
            best = std::max(best, at - behind);
        }
        return best;
    }
};

} // namespace vexlume::fill
