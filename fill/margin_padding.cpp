#include "fill/margin_padding.h"

#include <algorithm>
#include <vector>

namespace vexlume::fill {
namespace {

constexpr std::int32_t kNoRow = -1;

std::int64_t floorDivide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    return quotient - ((numerator % denominator != 0) && (numerator < 0));
}

// Per texel, the row of the nearest island texel of its column within
// `margin` rows (the upper one of two equally near), or kNoRow: one pass
// down and one up, over whole rows.
std::vector<std::int32_t> nearestIslandRows(std::int32_t height, std::int32_t width, const std::uint8_t* kinds,
                                            std::int64_t margin) {
    std::vector<std::int32_t> nearest(static_cast<std::size_t>(height) * width);
    std::vector<std::int32_t> last(static_cast<std::size_t>(width), kNoRow);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* kind = kinds + static_cast<std::int64_t>(y) * width;
        std::int32_t* row = nearest.data() + static_cast<std::int64_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            if (kind[x] == kIsland) last[x] = y;
            row[x] = last[x] != kNoRow && y - last[x] <= margin ? last[x] : kNoRow;
        }
    }
    std::fill(last.begin(), last.end(), kNoRow);
    for (std::int32_t y = height - 1; y >= 0; --y) {
        const std::uint8_t* kind = kinds + static_cast<std::int64_t>(y) * width;
        std::int32_t* row = nearest.data() + static_cast<std::int64_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            if (kind[x] == kIsland) last[x] = y;
            const std::int32_t below = last[x];
            if (below == kNoRow || below - y > margin) continue;
            if (row[x] == kNoRow || below - y < y - row[x]) row[x] = below;
        }
    }
    return nearest;
}

// The lower envelope of the parabolas (x - i)^2 + g_i^2 of one row's columns
// i with an island texel in reach: column[q] is the nearest source for x in
// start[q] .. start[q + 1] - 1. Ties go to the smaller column.
struct RowEnvelope {
    std::vector<std::int32_t> column;
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> height_sq; // g_i^2 per column, valid where the column has a source
    std::int32_t size = 0;

    explicit RowEnvelope(std::int32_t width)
        : column(static_cast<std::size_t>(width)), start(static_cast<std::size_t>(width)),
          height_sq(static_cast<std::size_t>(width)) {}

    std::int64_t at(std::int64_t x, std::int32_t i) const { return (x - i) * (x - i) + height_sq[i]; }

    // The last x at which column i is at least as near as column u > i.
    std::int64_t lastWin(std::int32_t i, std::int32_t u) const {
        const std::int64_t wide_i = i, wide_u = u;
        return floorDivide(wide_u * wide_u - wide_i * wide_i + height_sq[u] - height_sq[i], 2 * (wide_u - wide_i));
    }

    void build(std::int32_t y, const std::int32_t* nearest_row, std::int32_t width) {
        size = 0;
        for (std::int32_t u = 0; u < width; ++u) {
            if (nearest_row[u] == kNoRow) continue;
            const std::int64_t g = y - nearest_row[u];
            height_sq[u] = g * g;
            while (size > 0 && at(start[size - 1], column[size - 1]) > at(start[size - 1], u)) --size;
            const std::int64_t first = size == 0 ? 0 : lastWin(column[size - 1], u) + 1;
            if (first >= width) continue;
            column[size] = u;
            start[size] = first;
            ++size;
        }
    }
};

} // namespace

std::int64_t padMargin(std::int32_t height, std::int32_t width, std::int32_t channels, const std::uint8_t* kinds,
                       std::int64_t margin, float* texture, std::uint8_t* mask) {
    const std::int64_t texel_count = static_cast<std::int64_t>(height) * width;
    if (margin <= 0 || std::find(kinds, kinds + texel_count, kGutter) == kinds + texel_count) return 0;
    const std::vector<std::int32_t> nearest = nearestIslandRows(height, width, kinds, margin);
    const std::int64_t margin_sq = margin * margin;

    RowEnvelope envelope(width);
    std::int64_t padded = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int64_t row_start = static_cast<std::int64_t>(y) * width;
        const std::uint8_t* kind = kinds + row_start;
        if (std::find(kind, kind + width, kGutter) == kind + width) continue;
        const std::int32_t* nearest_row = nearest.data() + row_start;
        envelope.build(y, nearest_row, width);
        if (envelope.size == 0) continue;
        std::int32_t q = envelope.size - 1;
        for (std::int32_t x = width - 1; x >= 0; --x) {
            while (envelope.start[q] > x) --q;
            if (kind[x] != kGutter) continue;
            const std::int32_t source_column = envelope.column[q];
            if (envelope.at(x, source_column) > margin_sq) continue;
            const std::int64_t source = static_cast<std::int64_t>(nearest_row[source_column]) * width + source_column;
            std::copy_n(texture + source * channels, channels, texture + (row_start + x) * channels);
            mask[row_start + x] = 255;
            ++padded;
        }
    }
    return padded;
}

} // namespace vexlume::fill
