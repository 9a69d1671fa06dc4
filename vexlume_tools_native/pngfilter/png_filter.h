// PNG scanline filters (none, sub, up, average, Paeth): for writing, each
// row's filter type whose output has the smallest sum of absolute values read
// as signed bytes, and that output.

#pragma once

#include <cstddef>
#include <cstdint>

namespace pngfilter {

// rows: count rows of length bytes each; prior: the row above the first one,
// or nullptr for an image's first row; bpp: bytes per pixel (1..8).
// out: count rows of 1 + length bytes, the filter type first (type 0 for
// rows of no bytes). Nothing is allocated when count is 0.
void filterRows(const uint8_t* rows, size_t count, size_t length, const uint8_t* prior, size_t bpp, uint8_t* out);

}  // namespace pngfilter
