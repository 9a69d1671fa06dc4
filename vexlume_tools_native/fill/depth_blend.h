#pragma once

#include <cstdint>

namespace vexlume::fill {

// The vertex colours blended by depth: w * forward + (1 - w) * smooth with
// w = exp(-(distance / length)^2), so that a vertex near the seen surface keeps
// the wavefront's colour and one deep in a hole the smoothed mean. A vertex
// that only one source colours takes that one, one that neither does takes
// zeros; a vertex at distance 0 takes forward's colour whatever the length.
//   distance: vertex_count (edgeDistances from the seeded vertices);
//   forward, smooth, colors_out: vertex_count x channels; forward_known,
//   smooth_known, known_out: vertex_count, non-zero where there is a colour.
// Runs on up to `threads` threads; each vertex on its own.
void blendByDepth(const double* distance, double length, const float* forward, const std::uint8_t* forward_known,
                  const float* smooth, const std::uint8_t* smooth_known, std::int32_t vertex_count,
                  std::int32_t channels, int threads, float* colors_out, std::uint8_t* known_out);

} // namespace vexlume::fill
