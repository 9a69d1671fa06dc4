#pragma once

#include <cstdint>

namespace vexlume::fill {

// Colours every vertex that a face uses and that has no colour with the
// colour of the nearest vertex that has one, in 3-D: the least squared
// distance (doubles from the float32 positions, summed x, y, z), the lower
// vertex index between equally near ones. Parts of the mesh no propagation
// reached, such as components with no seen texel, so get a colour. A vertex
// with a non-finite coordinate is neither coloured nor a colour's source:
// its distances would be NaN or inf, which order nothing.
//   vtx_pos: vertex_count x 3; pos_idx: face_count x 3 into them;
//   colors: vertex_count x channels and known: vertex_count (non-zero where
//   there is a colour), both updated in place.
// Returns the number of vertices coloured. The coloured vertices are found
// in a k-d tree split by count, not by value, so that no outlier and no
// pile of coincident vertices puts them all in one place, and queried on up to `threads` threads; the
// result does not depend on how many.
std::int64_t colorFromNearest(const float* vtx_pos, std::int32_t vertex_count, const std::int32_t* pos_idx,
                              std::int64_t face_count, std::int32_t channels, int threads, float* colors,
                              std::uint8_t* known);

} // namespace vexlume::fill
