#pragma once

#include <cstdint>

namespace vexlume::fill {

// What a texel is to the margin padding.
enum TexelKind : std::uint8_t {
    kGutter = 0, // masked and under no UV triangle: padded
    kIsland = 1, // under a UV triangle and holding a colour: a source
    kOther = 2,  // valid but under no triangle, or under one and still masked
};

// Pads the islands: every gutter texel within `margin` texels of an island
// texel (Euclidean distance between texel centres) takes the colour of the
// nearest one, and 255 in the mask. Between equally near island texels the
// one in the smaller column wins, then the one in the upper row.
//   kinds: height x width TexelKind; texture: height x width x channels and
//   mask: height x width, written in place. Returns the texels padded.
std::int64_t padMargin(std::int32_t height, std::int32_t width, std::int32_t channels, const std::uint8_t* kinds,
                       std::int64_t margin, float* texture, std::uint8_t* mask);

} // namespace vexlume::fill
