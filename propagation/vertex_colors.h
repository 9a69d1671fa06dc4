#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlume {

// Per-vertex colours: #V by channels float32 values, row-major, channels in
// the texture's order. Row v starts at v * channels.
struct VertexColors {
    std::int32_t channels = 0;
    std::vector<float> values;

    float* row(std::int32_t v) { return values.data() + static_cast<std::size_t>(v) * channels; }
    const float* row(std::int32_t v) const {
        return values.data() + static_cast<std::size_t>(v) * channels;
    }
};

} // namespace vexlume
