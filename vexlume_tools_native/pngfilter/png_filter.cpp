/*
 * Filters each row in all five ways into one scratch buffer, scores the results and copies the one
 * with the lowest score to the output behind its type byte. Predictions use the unfiltered input,
 * never earlier output, so a band of rows can be filtered on its own once it is given the row
 * above it.
 */
#include "pngfilter/png_filter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace pngfilter {
namespace {

// The distances are those from left + above - upper_left to each neighbour, with equal terms
// cancelled. Ties go to left, then above, as PNG decoders expect. For 10, 20 and 12 they are 8, 2
// and 6, so above wins.
uint8_t paeth(int left, int above, int upper_left) {
    int to_left = std::abs(above - upper_left);
    int to_above = std::abs(left - upper_left);
    int to_upper_left = std::abs(left + above - 2 * upper_left);
    if (to_left <= to_above && to_left <= to_upper_left) return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(to_above <= to_upper_left ? above : upper_left);
}

uint64_t signedMagnitude(const uint8_t* values, size_t length) {
    uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned value = values[i];
        // Bytes from 128 up count as negative: 255 adds 1, 128 adds 128.
        sum += value < 128 ? value : 256 - value;
    }
    return sum;
}

// The five filters' outputs for one row, one after the other in candidates.
void filterRow(const uint8_t* row, const uint8_t* above, size_t length, size_t bpp, uint8_t* candidates) {
    uint8_t* none = candidates;
    uint8_t* sub = candidates + length;
    uint8_t* up = candidates + 2 * length;
    uint8_t* average = candidates + 3 * length;
    uint8_t* nearest = candidates + 4 * length;
    // The first bpp bytes have no pixel to their left, so those neighbours count as 0; a row
    // shorter than bpp is all head.
    size_t head = bpp < length ? bpp : length;
    std::memcpy(none, row, length);
    for (size_t i = 0; i < head; ++i) {
        sub[i] = row[i];
        up[i] = static_cast<uint8_t>(row[i] - above[i]);
        average[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
        nearest[i] = static_cast<uint8_t>(row[i] - above[i]);  // Paeth of (0, above, 0) is above
    }
    const uint8_t* left = row - bpp;
    const uint8_t* upper_left = above - bpp;
    for (size_t i = head; i < length; ++i) {
        sub[i] = static_cast<uint8_t>(row[i] - left[i]);
        up[i] = static_cast<uint8_t>(row[i] - above[i]);
        // The sum is an int and keeps its ninth bit: 200 and 100 average to 150.
        average[i] = static_cast<uint8_t>(row[i] - ((left[i] + above[i]) >> 1));
    }
    for (size_t i = head; i < length; ++i) {
        nearest[i] = static_cast<uint8_t>(row[i] - paeth(left[i], above[i], upper_left[i]));
    }
}

}  // namespace

void filterRows(const uint8_t* rows, size_t count, size_t length, const uint8_t* prior, size_t bpp, uint8_t* out) {
    // Without rows, length need not be the size of anything held: no buffer of it.
    if (count == 0) return;
    if (length == 0) {  // rows of no bytes: the candidates' buffer would be null
        std::memset(out, 0, count);
        return;
    }
    std::vector<uint8_t> zeros(prior ? 0 : length, 0);
    std::vector<uint8_t> candidates(5 * length);
    for (size_t y = 0; y < count; ++y) {
        const uint8_t* row = rows + y * length;
        const uint8_t* above = y > 0 ? row - length : (prior ? prior : zeros.data());
        filterRow(row, above, length, bpp, candidates.data());
        int best = 0;
        uint64_t best_sum = UINT64_MAX;
        for (int type = 0; type < 5; ++type) {
            uint64_t sum = signedMagnitude(candidates.data() + type * length, length);
            // A tie keeps the lower type, so a row of zeros stays type 0.
            if (sum < best_sum) {
                best = type;
                best_sum = sum;
            }
        }
        uint8_t* target = out + y * (length + 1);
        target[0] = static_cast<uint8_t>(best);
        std::memcpy(target + 1, candidates.data() + best * length, length);
    }
}

}  // namespace pngfilter
