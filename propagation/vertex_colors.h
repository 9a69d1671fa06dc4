#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "propagation/large_page_allocator.h"

namespace vexlume {

// Per-vertex colours: #V rows of `stride` float32 values, the channels in the
// texture's order first. With up to 4 channels a row takes 4 floats, 16
// bytes, so that one vector load or store moves it; with more, a row is its
// channels. With fewer than 4 channels the last float of a row is its known
// lane: 1.0 once seeding or smoothing gave the vertex a colour, 0 before.
// Spare floats are 0 after seeding and smoothing; the wavefront computes on
// whole rows, and after it only the channels mean anything.
struct VertexColors {
    std::int32_t channels = 0;
    std::int32_t stride = 0;
    LargeVector<float> values;

    static constexpr std::int32_t kLanes = 4;

    static bool hasKnownLane(std::int32_t channel_count) { return channel_count < kLanes; }

    // Zeroes the colours of vertex_count vertices.
    void assignZeros(std::int32_t vertex_count, std::int32_t channel_count) {
        channels = channel_count;
        stride = channel_count <= kLanes ? kLanes : channel_count;
        values.assign(static_cast<std::size_t>(vertex_count) * static_cast<std::size_t>(stride), 0.0f);
    }

    // The row stride for code that fixes the channel count at compile time
    // (0: not fixed), a constant where it is up to kLanes.
    template <int kChannels>
    std::size_t strideFor() const {
        return kChannels > 0 && kChannels <= kLanes ? kLanes : static_cast<std::size_t>(stride);
    }

    float* row(std::int32_t v) { return values.data() + static_cast<std::size_t>(v) * stride; }
    const float* row(std::int32_t v) const { return values.data() + static_cast<std::size_t>(v) * stride; }
};

} // namespace vexlume
