#pragma once

#include <cstdint>

namespace vexlume::fill {

// What the fill knows of a texel, one byte per texel: the stages read and
// update this one array in place of the input mask, the coverage and the
// result mask.
enum TexelState : std::uint8_t {
    kValid = 1,   // valid in the input mask
    kCovered = 2, // its centre lies in a UV triangle
    kFilled = 4,  // the fill gave it a colour
};

// A source of the margin padding: on an island, with a colour.
inline bool islandTexel(std::uint8_t state) { return ((state & kCovered) != 0) & ((state & (kValid | kFilled)) != 0); }

// A target of the margin padding: masked and under no triangle.
inline bool gutterTexel(std::uint8_t state) { return (state & (kCovered | kValid)) == 0; }

} // namespace vexlume::fill
