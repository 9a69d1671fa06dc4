#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlume {

// Per-vertex colours: #V by channels float32 values, row-major, channels in
// the texture's order. Row v starts at v * channels. One float of padding
// follows the last row, so that any row of 3 channels can be loaded as four
// lanes.
struct VertexColors {
    std::int32_t channels = 0;
    std::vector<float> values;

    // Zeroes the colours of vertex_count vertices.
    void assignZeros(std::int32_t vertex_count, std::int32_t channel_count) {
        channels = channel_count;
        values.assign(static_cast<std::size_t>(vertex_count) * channel_count + 1, 0.0f);
    }
    // The colour values, #V * channels, without the padding.
    std::size_t valueCount() const { return values.size() - 1; }

    float* row(std::int32_t v) { return values.data() + static_cast<std::size_t>(v) * channels; }
    const float* row(std::int32_t v) const {
        return values.data() + static_cast<std::size_t>(v) * channels;
    }
};

} // namespace vexlume
