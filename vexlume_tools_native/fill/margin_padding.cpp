#include "fill/margin_padding.h"

#include <algorithm>
#include <vector>

#include "parallel/parallel_parts.h"
#include "fill/texel_state.h"
#include "propagation/large_page_allocator.h"

namespace vexlume::fill {
namespace {

// Offsets to the nearest island row fit 16 bits: margins beyond are capped,
// as no texel lies farther than that from an island when it matters.
constexpr std::int64_t kMaxRowOffset = 32766;
constexpr std::int16_t kNoRow = -32768;
// Rows a chunk holds at least, beside twice the reach.
constexpr std::int64_t kChunkRows = 64;

std::int64_t floorDivide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    return quotient - ((numerator % denominator != 0) && (numerator < 0));
}

// Per texel of rows y0 .. y1 - 1 and columns x0 .. x1 - 1, the offset
// (row - y) to the nearest island texel of its column within `reach` rows
// (the upper one of two equally near), or kNoRow, at nearest[(y - y0) *
// width + x]: one pass down and one up over those rows and the `reach`
// rows beyond them, without branches.
void nearestIslandRows(std::int32_t height, std::int32_t width, std::int32_t y0, std::int32_t y1, std::int32_t x0,
                       std::int32_t x1, const std::uint8_t* state, std::int64_t reach, std::int16_t* nearest) {
    const std::int64_t limit = reach;
    // Sentinels farther than any reach, whose differences cannot overflow.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    std::vector<std::int64_t> last(static_cast<std::size_t>(x1 - x0), -kFar);
    const std::int32_t above_first = static_cast<std::int32_t>(std::max<std::int64_t>(0, y0 - reach));
    const std::int32_t below_last = static_cast<std::int32_t>(std::min<std::int64_t>(height - 1, y1 - 1 + reach));
    for (std::int32_t y = above_first; y < y0; ++y) {
        const std::uint8_t* row_state = state + static_cast<std::int64_t>(y) * width + x0;
        for (std::int32_t x = 0; x < x1 - x0; ++x) last[x] = islandTexel(row_state[x]) ? y : last[x];
    }
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row_state = state + static_cast<std::int64_t>(y) * width + x0;
        std::int16_t* row = nearest + static_cast<std::int64_t>(y - y0) * width + x0;
        for (std::int32_t x = 0; x < x1 - x0; ++x) {
            last[x] = islandTexel(row_state[x]) ? y : last[x];
            const std::int64_t above = y - last[x];
            row[x] = above <= limit ? static_cast<std::int16_t>(-above) : kNoRow;
        }
    }
    std::fill(last.begin(), last.end(), kFar);
    for (std::int32_t y = below_last; y >= y1; --y) {
        const std::uint8_t* row_state = state + static_cast<std::int64_t>(y) * width + x0;
        for (std::int32_t x = 0; x < x1 - x0; ++x) last[x] = islandTexel(row_state[x]) ? y : last[x];
    }
    for (std::int32_t y = y1 - 1; y >= y0; --y) {
        const std::uint8_t* row_state = state + static_cast<std::int64_t>(y) * width + x0;
        std::int16_t* row = nearest + static_cast<std::int64_t>(y - y0) * width + x0;
        for (std::int32_t x = 0; x < x1 - x0; ++x) {
            last[x] = islandTexel(row_state[x]) ? y : last[x];
            const std::int64_t below = last[x] - y;
            // kNoRow is the most negative offset, so no row above beats any.
            const bool nearer = below <= limit && (row[x] == kNoRow || below < -row[x]);
            row[x] = nearer ? static_cast<std::int16_t>(below) : row[x];
        }
    }
}

// The lower envelope of the parabolas (x - i)^2 + g_i^2 of the columns i of
// one row interval with an island texel in reach: column[q] is the nearest
// source for x in start[q] .. start[q + 1] - 1. Ties go to the smaller
// column.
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

    // Builds the envelope of the columns lo..hi.
    void build(const std::int16_t* offsets, std::int32_t lo, std::int32_t hi) {
        size = 0;
        for (std::int32_t u = lo; u <= hi; ++u) {
            if (offsets[u] == kNoRow) continue;
            height_sq[u] = static_cast<std::int64_t>(offsets[u]) * offsets[u];
            while (size > 0 && at(start[size - 1], column[size - 1]) > at(start[size - 1], u)) --size;
            const std::int64_t first = size == 0 ? lo : lastWin(column[size - 1], u) + 1;
            if (first > hi) continue;
            column[size] = u;
            start[size] = first;
            ++size;
        }
    }
};

// Pads the gutter texels of row y from the envelope of the island texels
// around each run of them; returns how many. offsets: the row's width
// offsets of nearestIslandRows.
std::int64_t padRow(std::int32_t y, std::int32_t width, std::int32_t channels, std::int64_t margin,
                    const std::int16_t* offsets, RowEnvelope& envelope, std::uint8_t* state, float* texture) {
    const std::int64_t row_start = static_cast<std::int64_t>(y) * width;
    std::uint8_t* row_state = state + row_start;
    const std::int64_t margin_sq = margin * margin;
    const std::int64_t span = std::min<std::int64_t>(margin, width);
    std::int64_t padded = 0;
    // A source within the margin of a gutter texel lies within `margin`
    // columns of it: the envelope is built over the gutter runs of the row,
    // each widened by the margin and merged where they overlap.
    std::int32_t x = 0;
    while (x < width) {
        while (x < width && !gutterTexel(row_state[x])) ++x;
        if (x == width) break;
        const std::int32_t first_gutter = x;
        std::int32_t last_gutter = x;
        while (x < width && (gutterTexel(row_state[x]) || x <= last_gutter + 2 * span)) {
            if (gutterTexel(row_state[x])) last_gutter = x;
            ++x;
        }
        envelope.build(offsets, static_cast<std::int32_t>(std::max<std::int64_t>(first_gutter - span, 0)),
                       static_cast<std::int32_t>(std::min<std::int64_t>(last_gutter + span, width - 1)));
        if (envelope.size == 0) continue;
        std::int32_t q = envelope.size - 1;
        for (std::int32_t t = last_gutter; t >= first_gutter; --t) {
            while (envelope.start[q] > t) --q;
            if (!gutterTexel(row_state[t])) continue;
            const std::int32_t source_column = envelope.column[q];
            if (envelope.at(t, source_column) > margin_sq) continue;
            const std::int64_t source = static_cast<std::int64_t>(y + offsets[source_column]) * width + source_column;
            std::copy_n(texture + source * channels, channels, texture + (row_start + t) * channels);
            row_state[t] |= kFilled;
            ++padded;
        }
    }
    return padded;
}

} // namespace

std::int64_t padMargin(std::int32_t height, std::int32_t width, std::int32_t channels, std::uint8_t* state,
                       std::int64_t margin, int threads, float* texture) {
    if (margin <= 0) return 0;
    // No two texel centres lie height + width apart: a larger margin pads
    // nothing more, and its square would overflow.
    margin = std::min<std::int64_t>(margin, std::int64_t{height} + width);
    const std::int64_t reach = std::min(margin, kMaxRowOffset);
    // Near rows of chunks, each with its vertical passes over the rows
    // within reach of it, in memory of its own that stays in the cache; far
    // ones need the passes over whole columns, in parallel before any row
    // is padded. Columns are independent in the vertical passes, rows in
    // the padding, which reads only island texels and writes only gutter
    // ones.
    const std::int64_t chunk_rows = std::max<std::int64_t>(kChunkRows, 2 * reach);
    const std::int64_t chunks = (height + chunk_rows - 1) / chunk_rows;
    if (chunks >= 4) {
        const std::int64_t runs = partsFor(chunks, threads);
        std::vector<std::int64_t> padded(static_cast<std::size_t>(runs), 0);
        runParts(runs, threads, [&](std::int64_t run) {
            RowEnvelope envelope(width);
            LargeVector<std::int16_t> nearest(static_cast<std::size_t>(chunk_rows * width));
            for (std::int64_t chunk = partStart(chunks, runs, run); chunk < partStart(chunks, runs, run + 1); ++chunk) {
                const std::int32_t y0 = static_cast<std::int32_t>(chunk * chunk_rows);
                const std::int32_t y1 = static_cast<std::int32_t>(std::min<std::int64_t>(y0 + chunk_rows, height));
                nearestIslandRows(height, width, y0, y1, 0, width, state, reach, nearest.data());
                for (std::int32_t y = y0; y < y1; ++y)
                    padded[static_cast<std::size_t>(run)] +=
                        padRow(y, width, channels, margin, nearest.data() + static_cast<std::int64_t>(y - y0) * width,
                               envelope, state, texture);
            }
        });
        std::int64_t total = 0;
        for (const std::int64_t count : padded) total += count;
        return total;
    }
    LargeVector<std::int16_t> nearest(static_cast<std::size_t>(height) * width);
    const std::int64_t parts = std::max(1, threads);
    runParts(std::min<std::int64_t>(parts, width), threads, [&](std::int64_t part) {
        const std::int64_t column_parts = std::min<std::int64_t>(parts, width);
        nearestIslandRows(height, width, 0, height, static_cast<std::int32_t>(partStart(width, column_parts, part)),
                          static_cast<std::int32_t>(partStart(width, column_parts, part + 1)), state, reach,
                          nearest.data());
    });
    const std::int64_t row_parts = std::min<std::int64_t>(4 * parts, height);
    std::vector<std::int64_t> padded(static_cast<std::size_t>(row_parts), 0);
    runParts(row_parts, threads, [&](std::int64_t part) {
        RowEnvelope envelope(width);
        for (std::int64_t y = partStart(height, row_parts, part); y < partStart(height, row_parts, part + 1); ++y)
            padded[static_cast<std::size_t>(part)] +=
                padRow(static_cast<std::int32_t>(y), width, channels, margin, nearest.data() + y * width, envelope,
                       state, texture);
    });
    std::int64_t total = 0;
    for (const std::int64_t count : padded) total += count;
    return total;
}

} // namespace vexlume::fill
