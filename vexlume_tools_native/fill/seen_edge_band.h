#pragma once

#include <cstdint>

namespace vexlume::fill {

// The largest band seenEdgeBand takes: its distances are held in a byte and
// its blocks grow with it.
constexpr std::int32_t kMaxEdgeBand = 32;

// Smooths the edge where the seen region meets the filled one. Island
// texels are those under a triangle that hold a colour (valid or filled);
// two are neighbours when they are 4-neighbours in the image (no wrap) and
// share an island id. d is the number of neighbour steps from a filled
// texel to the nearest valid texel of its island. Starting from the
// texture, `band` Jacobi iterations replace every filled island texel by
// the mean of its neighbours (float32 sum in the order up, left, right,
// down, divided by their count; a texel without neighbours keeps its
// value), valid texels held fixed. A filled texel with 1 <= d <= band then
// becomes v + w * (e - v), v its colour, e the iterated one and
// w = (band + 1 - d) / band in float32; the others, and every valid texel,
// keep their colour.
//   state: height x width TexelState; island: height x width, the texel's
//   island id where kCovered is set (Island: std::uint8_t, std::uint16_t
//   or std::int32_t, ids >= 0); texture: height x width x channels,
//   written in place. band: 1 .. kMaxEdgeBand.
// Runs on up to `threads` threads; the result does not depend on how many.
template <typename Island>
void seenEdgeBand(std::int32_t height, std::int32_t width, std::int32_t channels, const std::uint8_t* state,
                  const Island* island, std::int32_t band, int threads, float* texture);

} // namespace vexlume::fill
