#pragma once

#include <cstdint>

namespace vexlume::fill {

// Pads the islands: every gutter texel (masked in the input and under no UV
// triangle) within `margin` texels of an island texel (under a triangle and
// holding a colour) takes the colour of the nearest one; distances are
// Euclidean, between texel centres. Between equally near island texels the
// one in the smaller column wins, then the one in the upper row.
//   state: height x width TexelState, kFilled added to the padded texels;
//   texture: height x width x channels, written in place.
// Runs on up to `threads` threads. Returns the texels padded.
std::int64_t padMargin(std::int32_t height, std::int32_t width, std::int32_t channels, std::uint8_t* state,
                       std::int64_t margin, int threads, float* texture);

} // namespace vexlume::fill
