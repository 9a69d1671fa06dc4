#include "fill/seen_edge_band.h"

#include <algorithm>
#include <vector>

#include "parallel/parallel_parts.h"
#include "fill/texel_state.h"

namespace vexlume::fill {
namespace {

constexpr std::uint8_t kFar = 255; // beyond any 2 band - 1
constexpr std::int32_t kNoIsland = -1;

// One block of the texture and the window around it that its texels'
// results depend on: `band` texels on every side, cut to the texture.
// Texel (x, y) of the window is window texel (y - wy0) * (wx1 - wx0) + x - wx0.
struct BlockWindow {
    std::int32_t bx0, by0, bx1, by1; // the block, half-open
    std::int32_t wx0, wy0, wx1, wy1; // the window, half-open
    std::int32_t columns() const { return wx1 - wx0; }
    std::int32_t rows() const { return wy1 - wy0; }
};

BlockWindow blockWindow(std::int32_t height, std::int32_t width, std::int32_t side, std::int32_t band,
                        std::int64_t bx, std::int64_t by) {
    BlockWindow w;
    w.bx0 = static_cast<std::int32_t>(bx * side);
    w.by0 = static_cast<std::int32_t>(by * side);
    w.bx1 = std::min(w.bx0 + side, width);
    w.by1 = std::min(w.by0 + side, height);
    w.wx0 = std::max(w.bx0 - band, 0);
    w.wy0 = std::max(w.by0 - band, 0);
    w.wx1 = std::min(w.bx1 + band, width);
    w.wy1 = std::min(w.by1 + band, height);
    return w;
}

// Calls visit(window texel, image texel) for the texels of the window
// outside the block, row by row: the frame a block reads from its
// neighbours, which write their own texels meanwhile.
template <typename Visit>
void forFrame(const BlockWindow& w, std::int32_t width, Visit&& visit) {
    for (std::int32_t y = w.wy0; y < w.wy1; ++y) {
        const bool block_row = w.by0 <= y && y < w.by1;
        for (std::int32_t x = w.wx0; x < w.wx1; ++x) {
            if (block_row && x == w.bx0) x = w.bx1;
            if (x >= w.wx1) break;
            visit(static_cast<std::int64_t>(y - w.wy0) * w.columns() + (x - w.wx0),
                  static_cast<std::int64_t>(y) * width + x);
        }
    }
}

// Whether the block holds a filled texel and its window a valid island
// texel: only such a block can change.
bool mayChange(const BlockWindow& w, std::int32_t width, const std::uint8_t* state) {
    bool filled = false;
    for (std::int32_t y = w.by0; y < w.by1 && !filled; ++y)
        for (std::int32_t x = w.bx0; x < w.bx1; ++x)
            filled |= islandTexel(state[static_cast<std::int64_t>(y) * width + x]) &&
                      !(state[static_cast<std::int64_t>(y) * width + x] & kValid);
    if (!filled) return false;
    for (std::int32_t y = w.wy0; y < w.wy1; ++y)
        for (std::int32_t x = w.wx0; x < w.wx1; ++x) {
            const std::uint8_t s = state[static_cast<std::int64_t>(y) * width + x];
            if ((s & kValid) && (s & kCovered)) return true;
        }
    return false;
}

// A block's working memory, sized for the largest window once per part.
struct BlockWork {
    std::vector<std::int32_t> island; // per window texel: its island id, or kNoIsland if not an island texel
    std::vector<std::uint8_t> valid;
    std::vector<std::uint8_t> distance; // d, or kFar beyond the band
    std::vector<std::int32_t> queue;
    std::vector<float> current, next; // window texels x channels
};

// The results of one block, written to its texels of `texture`; its frame
// comes from `frame` (forFrame's order), the rest from `texture`.
template <typename Island>
void blendBlock(const BlockWindow& w, std::int32_t width, std::int32_t channels, const std::uint8_t* state,
                const Island* island, std::int32_t band, const std::vector<float>& frame, BlockWork& work,
                float* texture) {
    const std::int32_t columns = w.columns();
    const std::int64_t count = static_cast<std::int64_t>(columns) * w.rows();
    std::int64_t queued = 0;
    for (std::int32_t y = w.wy0; y < w.wy1; ++y)
        for (std::int32_t x = w.wx0; x < w.wx1; ++x) {
            const std::int64_t i = static_cast<std::int64_t>(y - w.wy0) * columns + (x - w.wx0);
            const std::int64_t t = static_cast<std::int64_t>(y) * width + x;
            const bool member = islandTexel(state[t]);
            work.island[i] = member ? static_cast<std::int32_t>(island[t]) : kNoIsland;
            work.valid[i] = member && (state[t] & kValid);
            work.distance[i] = work.valid[i] ? 0 : kFar;
            if (work.valid[i]) work.queue[queued++] = static_cast<std::int32_t>(i);
            if (w.bx0 <= x && x < w.bx1 && w.by0 <= y && y < w.by1)
                std::copy_n(texture + t * channels, channels, work.current.data() + i * channels);
        }
    std::int64_t f = 0;
    forFrame(w, width, [&](std::int64_t i, std::int64_t) {
        std::copy_n(frame.data() + f * channels, channels, work.current.data() + i * channels);
        ++f;
    });

    // Breadth first from the valid texels, a step staying on one island.
    // A block texel's result depends on the texels within `band` steps of
    // it, all in the window; a texel d steps from the valid ones changes
    // the result of one at d - band or more, after that many iterations, so
    // only those within 2 band - 1 steps take part in them. Texels farther
    // or cut off by the window's sides then hold their value, and every
    // block texel with d <= band comes out as on the whole image.
    const std::int32_t rows = w.rows();
    auto neighbours = [&](std::int64_t i, auto&& visit) {
        const std::int32_t x = static_cast<std::int32_t>(i % columns), y = static_cast<std::int32_t>(i / columns);
        if (y > 0) visit(i - columns);
        if (x > 0) visit(i - 1);
        if (x + 1 < columns) visit(i + 1);
        if (y + 1 < rows) visit(i + columns);
    };
    const std::int64_t seeds = queued;
    const std::int32_t reach = 2 * band - 1;
    bool changes = false;
    for (std::int64_t head = 0; head < queued; ++head) {
        const std::int64_t i = work.queue[head];
        const std::int32_t step = work.distance[i] + 1;
        if (step > reach) break;
        neighbours(i, [&](std::int64_t j) {
            if (work.distance[j] != kFar || work.island[j] != work.island[i]) return;
            work.distance[j] = static_cast<std::uint8_t>(step);
            work.queue[queued++] = static_cast<std::int32_t>(j);
            const std::int32_t x = w.wx0 + static_cast<std::int32_t>(j % columns);
            const std::int32_t y = w.wy0 + static_cast<std::int32_t>(j / columns);
            changes |= step <= band && w.bx0 <= x && x < w.bx1 && w.by0 <= y && y < w.by1;
        });
    }
    if (!changes) return;

    std::copy_n(work.current.data(), count * channels, work.next.data());
    for (std::int32_t iteration = 0; iteration < band; ++iteration) {
        for (std::int64_t head = seeds; head < queued; ++head) {
            const std::int64_t i = work.queue[head];
            float* out = work.next.data() + i * channels;
            std::int32_t taken = 0;
            std::fill_n(out, channels, 0.0f);
            neighbours(i, [&](std::int64_t j) {
                if (work.island[j] != work.island[i]) return;
                const float* other = work.current.data() + j * channels;
                for (std::int32_t c = 0; c < channels; ++c) out[c] = out[c] + other[c];
                ++taken;
            });
            const float divisor = static_cast<float>(taken);
            for (std::int32_t c = 0; c < channels; ++c) out[c] = out[c] / divisor;
        }
        std::swap(work.current, work.next);
    }

    const float span = static_cast<float>(band);
    for (std::int32_t y = w.by0; y < w.by1; ++y)
        for (std::int32_t x = w.bx0; x < w.bx1; ++x) {
            const std::int64_t i = static_cast<std::int64_t>(y - w.wy0) * columns + (x - w.wx0);
            const std::uint8_t d = work.distance[i];
            if (d == 0 || d > band) continue;
            const float weight = static_cast<float>(band + 1 - d) / span;
            float* color = texture + (static_cast<std::int64_t>(y) * width + x) * channels;
            const float* smooth = work.current.data() + i * channels;
            for (std::int32_t c = 0; c < channels; ++c) color[c] = color[c] + weight * (smooth[c] - color[c]);
        }
}

} // namespace

template <typename Island>
void seenEdgeBand(std::int32_t height, std::int32_t width, std::int32_t channels, const std::uint8_t* state,
                  const Island* island, std::int32_t band, int threads, float* texture) {
    // Blocks several bands wide keep the frames, copied before any block
    // writes, at a small share of the texture.
    const std::int32_t side = std::max(128, 8 * band);
    const std::int64_t block_columns = (width + side - 1) / side, block_rows = (height + side - 1) / side;
    const std::int64_t blocks = block_columns * block_rows;
    std::vector<std::vector<float>> frames(static_cast<std::size_t>(blocks));
    std::vector<std::uint8_t> active(static_cast<std::size_t>(blocks), 0);
    runParts(block_rows, threads, [&](std::int64_t by) {
        for (std::int64_t bx = 0; bx < block_columns; ++bx) {
            const BlockWindow w = blockWindow(height, width, side, band, bx, by);
            const std::size_t b = static_cast<std::size_t>(by * block_columns + bx);
            if (!mayChange(w, width, state)) continue;
            active[b] = 1;
            std::vector<float>& frame = frames[b];
            frame.resize(static_cast<std::size_t>(static_cast<std::int64_t>(w.columns()) * w.rows() -
                                                  static_cast<std::int64_t>(w.bx1 - w.bx0) * (w.by1 - w.by0)) *
                         static_cast<std::size_t>(channels));
            std::int64_t f = 0;
            forFrame(w, width, [&](std::int64_t, std::int64_t t) {
                std::copy_n(texture + t * channels, channels, frame.data() + f * channels);
                ++f;
            });
        }
    });
    runParts(block_rows, threads, [&](std::int64_t by) {
        const std::size_t largest = static_cast<std::size_t>(side + 2 * band) * static_cast<std::size_t>(side + 2 * band);
        BlockWork work{std::vector<std::int32_t>(largest), std::vector<std::uint8_t>(largest),
                       std::vector<std::uint8_t>(largest), std::vector<std::int32_t>(largest),
                       std::vector<float>(largest * static_cast<std::size_t>(channels)),
                       std::vector<float>(largest * static_cast<std::size_t>(channels))};
        for (std::int64_t bx = 0; bx < block_columns; ++bx) {
            const std::size_t b = static_cast<std::size_t>(by * block_columns + bx);
            if (!active[b]) continue;
            blendBlock(blockWindow(height, width, side, band, bx, by), width, channels, state, island, band,
                       frames[b], work, texture);
            frames[b] = std::vector<float>();
        }
    });
}

template void seenEdgeBand<std::uint8_t>(std::int32_t, std::int32_t, std::int32_t, const std::uint8_t*,
                                         const std::uint8_t*, std::int32_t, int, float*);
template void seenEdgeBand<std::uint16_t>(std::int32_t, std::int32_t, std::int32_t, const std::uint8_t*,
                                          const std::uint16_t*, std::int32_t, int, float*);
template void seenEdgeBand<std::int32_t>(std::int32_t, std::int32_t, std::int32_t, const std::uint8_t*,
                                         const std::int32_t*, std::int32_t, int, float*);

} // namespace vexlume::fill
