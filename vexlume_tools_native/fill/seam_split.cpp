#include "fill/seam_split.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "fill/buckets.h"
#include "fill/nearest_source.h"
#include "parallel/parallel_parts.h"
#include "propagation/large_page_allocator.h"
#include "fill/uv_raster.h"
#include "propagation/texel.h"

// Everything past finding the seam vertices works on them alone: on the
// benchmark's 752k vertices a few thousand (one per cent) are seam vertices,
// and the rule reads nothing of the others. Whole-mesh passes are only the
// two that find them (any UV index of each vertex, then the corners that
// differ from it), the one that gathers their corners and copies pos_idx,
// and, only if some copy of a split vertex saw nothing itself, the UV charts.

namespace vexlume::fill {
namespace {

enum Verdict : std::uint8_t { kNoVerdict = 0, kKeep = 1, kSplit = 2 };

// The seam vertices, ascending, with the corners of each: corners[offsets[s]
// .. offsets[s + 1]) are those of seam vertex s (vertices[s]) in ascending
// order. Per corner of that list, the copy it uses (0 .. copies of its vertex
// - 1); per seam vertex its copies, the distinct UV indices of its corners in
// the order of their first corner, in uvs[offsets[s] .. offsets[s] +
// copy_count[s]) (a vertex has at most as many copies as corners).
struct SeamCorners {
    std::vector<std::int32_t> vertices;
    std::vector<std::int64_t> offsets;
    LargeVector<std::int64_t> corners;
    LargeVector<std::int32_t> corner_copy;
    LargeVector<std::int32_t> uvs;
    LargeVector<std::uint8_t> measured; // per slot of uvs: the copy has a measured colour
    LargeVector<double> means;          // per slot of uvs x channels: its measured colour, if it has one
    LargeVector<std::int32_t> copy_count;
    LargeVector<std::uint8_t> verdicts;
};

// The unwrapped rows of one triangle that wrap onto one texel row, taken
// from the last one down as coversTexel takes them, and the covered runs of
// those taken so far: the texels of a row share them, so each is worked
// out once, and only as far as some texel's test goes.
struct RowRuns {
    std::int64_t next;              // the next unwrapped row to take
    std::vector<CentreRun> runs;    // the non-empty runs of the rows taken
};

// Working memory of one thread's measurements.
struct Measuring {
    std::vector<TexelTriangle> fan;
    std::vector<RowRuns> rows; // fan.size() x window rows
    // The seam vertex's corners by copy: copy_corners[copy_offsets[j] ..
    // copy_offsets[j + 1]) are the slots of copy j's corners, ascending.
    std::vector<std::int64_t> copy_offsets;
    std::vector<std::int64_t> copy_corners;
    std::vector<std::pair<std::int32_t, std::int64_t>> by_uv; // (UV index, slot) of each corner
    std::vector<std::int32_t> candidates;                     // measured copies that may differ
};

// Whether the triangle covers the centre of texel (column, row): as
// coversTexel, with the row's runs kept in `cache`.
bool coversTexelOnRow(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows,
                      std::int32_t column, std::int32_t row, RowRuns& cache) {
    std::size_t k = 0;
    for (;;) {
        for (; k < cache.runs.size(); ++k)
            if (columns.lastCentreOnto(column, cache.runs[k].last) >= cache.runs[k].first) return true;
        if (cache.next < triangle.y0) return false; // no unwrapped row left (kNoCentre too)
        const CentreRun run = rowRun(triangle, cache.next);
        cache.next = rows.lastCentreOnto(row, cache.next - 1);
        if (run.first <= run.last) cache.runs.push_back(run);
    }
}

// The measured colour of copy `copy` of seam vertex s (count valid texels,
// their channel sums turned into the mean in `mean`; count 0: not measured).
std::int64_t measureCopy(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns,
                         const AxisWrap& rows, const SeamCorners& seams, std::int64_t s, std::int32_t copy,
                         Measuring& scratch, double* mean) {
    std::vector<TexelTriangle>& fan = scratch.fan;
    fan.clear();
    TexelTriangle triangle;
    const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
    for (std::int64_t k = scratch.copy_offsets[static_cast<std::size_t>(copy)];
         k < scratch.copy_offsets[static_cast<std::size_t>(copy) + 1]; ++k) {
        const std::int64_t i = scratch.copy_corners[static_cast<std::size_t>(k)];
        if (faceTriangle(view, seams.corners[static_cast<std::size_t>(i)] / 3, columns, rows, triangle))
            fan.push_back(triangle);
    }
    const std::int32_t uv = seams.uvs[static_cast<std::size_t>(first + copy)];
    const double px = static_cast<double>(seed_uv[2 * uv]) * (view.width - 1);
    const double py = (1.0 - static_cast<double>(seed_uv[2 * uv + 1])) * (view.height - 1);
    const std::int64_t x0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(px - kMeasureRadius)));
    const std::int64_t x1 =
        std::min<std::int64_t>(view.width - 1, static_cast<std::int64_t>(std::floor(px + kMeasureRadius)));
    const std::int64_t y0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(py - kMeasureRadius)));
    const std::int64_t y1 =
        std::min<std::int64_t>(view.height - 1, static_cast<std::int64_t>(std::floor(py + kMeasureRadius)));
    std::fill(mean, mean + view.channels, 0.0);
    std::int64_t count = 0;
    if (fan.empty() || y0 > y1 || x0 > x1) return 0;
    // One row of caches per texel row of the window, each set up when the
    // row first needs it.
    const std::size_t window_rows = static_cast<std::size_t>(y1 - y0 + 1);
    if (scratch.rows.size() < fan.size() * window_rows) scratch.rows.resize(fan.size() * window_rows);
    for (std::int64_t y = y0; y <= y1; ++y) {
        RowRuns* caches = scratch.rows.data() + static_cast<std::size_t>(y - y0) * fan.size();
        bool set_up = false;
        for (std::int64_t x = x0; x <= x1; ++x) {
            const double dx = static_cast<double>(x) - px, dy = static_cast<double>(y) - py;
            const std::int64_t texel = y * view.width + x;
            if (dx * dx + dy * dy > kMeasureRadius * kMeasureRadius || view.mask_data[texel] == 0) continue;
            if (!set_up) {
                for (std::size_t t = 0; t < fan.size(); ++t) {
                    caches[t].next = rows.lastCentreOnto(y, fan[t].y1);
                    caches[t].runs.clear();
                }
                set_up = true;
            }
            bool covered = false;
            for (std::size_t t = 0; t < fan.size() && !covered; ++t)
                covered = coversTexelOnRow(fan[t], columns, rows, static_cast<std::int32_t>(x),
                                           static_cast<std::int32_t>(y), caches[t]);
            if (!covered) continue;
            for (std::int32_t c = 0; c < view.channels; ++c) mean[c] += view.texture_data[texel * view.channels + c];
            ++count;
        }
    }
    for (std::int32_t c = 0; c < view.channels && count > 0; ++c) mean[c] /= static_cast<double>(count);
    return count;
}

// The difference of two measured colours as the rule takes it: the sum
// over the channels, in order, of the absolute differences, over the
// channels' count.
double colourDifference(const double* a, const double* b, std::int32_t channels) {
    double difference = 0.0;
    for (std::int32_t c = 0; c < channels; ++c) difference += std::fabs(a[c] - b[c]);
    return difference / channels;
}

// Whether two of the measured copies (measured[j] non-zero) of the copies x
// channels colours `means` differ by more than the threshold, in work that
// follows the copies' number for most colours rather than its square. Every
// term of the difference only grows with the gap between two colours in a
// channel, and rounding keeps that order, so the differences are bounded by
// the channels' ranges: no pair can differ when the ranges' difference does
// not, and a copy can differ from none when the ranges reaching out from it
// do not. The pairs at the two ends of a channel's range are tried first.
// Only the copies that neither bound settles are compared pairwise, one of
// each colour; they are those whose colours sit at the corners of the
// colours' box. (Colours spread along such corners, all within the
// threshold of each other, are still compared pairwise.)
//   candidates: scratch.
bool anyPairDiffers(const double* means, const std::uint8_t* measured, std::int32_t copies, std::int32_t channels,
                    double threshold, std::vector<std::int32_t>& candidates) {
    auto mean = [&](std::int32_t j) { return means + static_cast<std::size_t>(j) * channels; };
    candidates.clear();
    bool ordered = true; // no NaN, which no bound holds
    for (std::int32_t j = 0; j < copies; ++j) {
        if (!measured[j]) continue;
        candidates.push_back(j);
        for (std::int32_t c = 0; c < channels; ++c) ordered = ordered && !std::isnan(mean(j)[c]);
    }
    auto anyPair = [&]() {
        for (std::size_t a = 0; a < candidates.size(); ++a)
            for (std::size_t b = 0; b < a; ++b)
                if (colourDifference(mean(candidates[a]), mean(candidates[b]), channels) > threshold) return true;
        return false;
    };
    if (!ordered) return anyPair();
    // The channels' ranges: per channel the copies of least and greatest value.
    double range = 0.0;
    for (std::int32_t c = 0; c < channels; ++c) {
        std::int32_t low = candidates[0], high = candidates[0];
        for (const std::int32_t j : candidates) {
            if (mean(j)[c] < mean(low)[c]) low = j;
            if (mean(j)[c] > mean(high)[c]) high = j;
        }
        if (colourDifference(mean(low), mean(high), channels) > threshold) return true;
        range += std::fabs(mean(high)[c] - mean(low)[c]);
    }
    if (!(range / channels > threshold)) return false;
    std::vector<double> low(static_cast<std::size_t>(channels)), high(static_cast<std::size_t>(channels));
    for (std::int32_t c = 0; c < channels; ++c) {
        low[static_cast<std::size_t>(c)] = high[static_cast<std::size_t>(c)] = mean(candidates[0])[c];
        for (const std::int32_t j : candidates) {
            low[static_cast<std::size_t>(c)] = std::min(low[static_cast<std::size_t>(c)], mean(j)[c]);
            high[static_cast<std::size_t>(c)] = std::max(high[static_cast<std::size_t>(c)], mean(j)[c]);
        }
    }
    std::size_t kept = 0;
    for (const std::int32_t j : candidates) {
        double reach = 0.0;
        for (std::int32_t c = 0; c < channels; ++c)
            reach += std::max(std::fabs(mean(j)[c] - low[static_cast<std::size_t>(c)]),
                              std::fabs(high[static_cast<std::size_t>(c)] - mean(j)[c]));
        if (reach / channels > threshold) candidates[kept++] = j;
    }
    candidates.resize(kept);
    // Copies of one colour differ from the same others: one of each is enough.
    auto before = [&](std::int32_t a, std::int32_t b) {
        return std::lexicographical_compare(mean(a), mean(a) + channels, mean(b), mean(b) + channels);
    };
    auto same = [&](std::int32_t a, std::int32_t b) { return std::equal(mean(a), mean(a) + channels, mean(b)); };
    std::sort(candidates.begin(), candidates.end(), before);
    candidates.erase(std::unique(candidates.begin(), candidates.end(), same), candidates.end());
    return anyPair();
}

// Sorts seam vertex s's corners, lists its copies, measures them and gives
// it its measured verdict, if it has two or more measured copies.
void examineSeamVertex(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns,
                       const AxisWrap& rows, double threshold, SeamCorners& seams, std::int64_t s,
                       Measuring& scratch) {
    const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
    const std::int64_t end = seams.offsets[static_cast<std::size_t>(s) + 1];
    std::sort(seams.corners.begin() + first, seams.corners.begin() + end);
    // The copies in the order of their first corner: the corners sorted by
    // (UV index, slot) give each UV index's first slot, and those in
    // ascending order number the copies.
    std::vector<std::pair<std::int32_t, std::int64_t>>& by_uv = scratch.by_uv;
    by_uv.clear();
    for (std::int64_t i = first; i < end; ++i)
        by_uv.push_back({view.uv_idx_data[seams.corners[static_cast<std::size_t>(i)]], i});
    std::sort(by_uv.begin(), by_uv.end());
    std::vector<std::int64_t>& first_slots = scratch.copy_corners; // the copies' first slots, for now
    first_slots.clear();
    for (std::size_t k = 0; k < by_uv.size(); ++k)
        if (k == 0 || by_uv[k].first != by_uv[k - 1].first) first_slots.push_back(by_uv[k].second);
    std::sort(first_slots.begin(), first_slots.end());
    const std::int32_t copies = static_cast<std::int32_t>(first_slots.size());
    for (std::int32_t j = 0; j < copies; ++j) {
        const std::int64_t slot = first_slots[static_cast<std::size_t>(j)];
        seams.uvs[static_cast<std::size_t>(first + j)] = view.uv_idx_data[seams.corners[static_cast<std::size_t>(slot)]];
        seams.corner_copy[static_cast<std::size_t>(slot)] = j;
    }
    // Every corner takes the copy of its UV index's first corner; then the
    // slots by copy (count, prefix sum, scatter in ascending slot order).
    for (std::size_t k = 1; k < by_uv.size(); ++k)
        if (by_uv[k].first == by_uv[k - 1].first)
            seams.corner_copy[static_cast<std::size_t>(by_uv[k].second)] =
                seams.corner_copy[static_cast<std::size_t>(by_uv[k - 1].second)];
    scratch.copy_offsets.assign(static_cast<std::size_t>(copies) + 1, 0);
    for (std::int64_t i = first; i < end; ++i)
        ++scratch.copy_offsets[static_cast<std::size_t>(seams.corner_copy[static_cast<std::size_t>(i)]) + 1];
    for (std::int32_t j = 0; j < copies; ++j)
        scratch.copy_offsets[static_cast<std::size_t>(j) + 1] += scratch.copy_offsets[static_cast<std::size_t>(j)];
    scratch.copy_corners.resize(static_cast<std::size_t>(end - first));
    {
        // The scatter's cursors borrow by_uv's storage.
        for (std::int32_t j = 0; j < copies; ++j) by_uv[static_cast<std::size_t>(j)].second = scratch.copy_offsets[static_cast<std::size_t>(j)];
        for (std::int64_t i = first; i < end; ++i)
            scratch.copy_corners[static_cast<std::size_t>(
                by_uv[static_cast<std::size_t>(seams.corner_copy[static_cast<std::size_t>(i)])].second++)] = i;
    }
    seams.copy_count[static_cast<std::size_t>(s)] = copies;
    double* means = seams.means.data() + static_cast<std::size_t>(first) * view.channels;
    std::int64_t measured = 0;
    for (std::int32_t a = 0; a < copies; ++a) {
        double* mean = means + static_cast<std::size_t>(a) * view.channels;
        const bool seen = measureCopy(view, seed_uv, columns, rows, seams, s, a, scratch, mean) > 0;
        seams.measured[static_cast<std::size_t>(first + a)] = seen;
        measured += seen;
    }
    const bool differ = measured >= 2 && anyPairDiffers(means, seams.measured.data() + first, copies, view.channels,
                                                        threshold, scratch.candidates);
    seams.verdicts[static_cast<std::size_t>(s)] = measured >= 2 ? (differ ? kSplit : kKeep) : kNoVerdict;
}

// A seam edge from a seam vertex: the seam vertex at its other end (as its
// number among the seam vertices) and its 3-D length.
struct SeamNeighbour {
    std::int32_t seam;
    double length;
};

// The seam edges between seam vertices, by seam vertex: first[s] ..
// first[s] + count[s] are those of seam vertex s, by ascending neighbour.
struct SeamEdges {
    std::vector<std::vector<SeamNeighbour>> by_part; // the storage, one list per part
    LargeVector<const SeamNeighbour*> first;
    LargeVector<std::int32_t> count;
};

struct EdgeEnd {
    std::int32_t neighbour, own_uv, other_uv;
};

SeamEdges seamEdges(const MeshTextureView& view, const SeamCorners& seams, const LargeVector<std::uint8_t>& is_seam,
                    const LargeVector<std::int32_t>& seam_id, int threads) {
    const std::int64_t seam_count = static_cast<std::int64_t>(seams.vertices.size());
    const std::int64_t parts = partsFor(seam_count, threads);
    SeamEdges edges;
    edges.by_part.resize(static_cast<std::size_t>(parts));
    edges.first.resize(static_cast<std::size_t>(seam_count));
    edges.count.resize(static_cast<std::size_t>(seam_count));
    const float* p = view.vtx_pos_data;
    runParts(parts, threads, [&](std::int64_t part) {
        std::vector<EdgeEnd> ends;
        std::vector<SeamNeighbour>& mine = edges.by_part[static_cast<std::size_t>(part)];
        const std::int64_t s0 = partStart(seam_count, parts, part), s1 = partStart(seam_count, parts, part + 1);
        for (std::int64_t s = s0; s < s1; ++s) {
            const std::int64_t v = seams.vertices[static_cast<std::size_t>(s)];
            ends.clear();
            for (std::int64_t i = seams.offsets[static_cast<std::size_t>(s)];
                 i < seams.offsets[static_cast<std::size_t>(s) + 1]; ++i) {
                const std::int64_t c = seams.corners[static_cast<std::size_t>(i)];
                const std::int64_t face = c / 3, k = c % 3;
                for (const std::int64_t step : {1, 2}) {
                    const std::int64_t o = 3 * face + (k + step) % 3;
                    const std::int32_t n = view.pos_idx_data[o];
                    if (n == v || !is_seam[static_cast<std::size_t>(n)]) continue;
                    ends.push_back({n, view.uv_idx_data[c], view.uv_idx_data[o]});
                }
            }
            std::sort(ends.begin(), ends.end(), [](const EdgeEnd& a, const EdgeEnd& b) {
                return std::tie(a.neighbour, a.own_uv, a.other_uv) < std::tie(b.neighbour, b.own_uv, b.other_uv);
            });
            // An edge is a seam if its faces give it more than one pair of UV indices.
            const std::size_t before = mine.size();
            for (std::size_t i = 0; i < ends.size();) {
                std::size_t next = i + 1;
                bool seam = false;
                for (; next < ends.size() && ends[next].neighbour == ends[i].neighbour; ++next)
                    seam = seam || ends[next].own_uv != ends[i].own_uv || ends[next].other_uv != ends[i].other_uv;
                if (seam) {
                    const std::int64_t n = ends[i].neighbour;
                    const double dx = static_cast<double>(p[3 * n]) - p[3 * v];
                    const double dy = static_cast<double>(p[3 * n + 1]) - p[3 * v + 1];
                    const double dz = static_cast<double>(p[3 * n + 2]) - p[3 * v + 2];
                    mine.push_back({seam_id[static_cast<std::size_t>(n)], std::sqrt(dx * dx + dy * dy + dz * dz)});
                }
                i = next;
            }
            edges.count[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(mine.size() - before);
        }
        // The list is complete: its places no longer move.
        const SeamNeighbour* at = mine.data();
        for (std::int64_t s = s0; s < s1; ++s) {
            edges.first[static_cast<std::size_t>(s)] = at;
            at += edges.count[static_cast<std::size_t>(s)];
        }
    });
    return edges;
}

// Hands each unmeasured seam vertex the verdict of the nearest measured one
// along seam edges (nearestSources: by distance, then source). Seam vertex
// numbers ascend with the vertices, so they order the sources as the
// vertices do.
void spreadVerdicts(const MeshTextureView& view, SeamCorners& seams, const LargeVector<std::int32_t>& seam_id,
                    const LargeVector<std::uint8_t>& is_seam, int threads) {
    const SeamEdges edges = seamEdges(view, seams, is_seam, seam_id, threads);
    const std::vector<std::int32_t> source = nearestSources(
        seams.vertices.size(), [&](std::size_t s) { return seams.verdicts[s] != kNoVerdict; },
        [&](std::size_t s, auto&& visit) {
            const SeamNeighbour* neighbours = edges.first[s];
            for (std::int32_t i = 0; i < edges.count[s]; ++i)
                visit(static_cast<std::size_t>(neighbours[i].seam), neighbours[i].length);
        });
    for (std::size_t s = 0; s < source.size(); ++s)
        if (seams.verdicts[s] == kNoVerdict && source[s] >= 0)
            seams.verdicts[s] = seams.verdicts[static_cast<std::size_t>(source[s])];
}

// UV charts (the UV indices joined by faces) as a forest over UV indices in
// which every index's parent is a lower one or itself; built by all threads
// at once, each union linking the higher of two roots under the lower.
class Charts {
public:
    explicit Charts(std::int64_t uv_count) : parent_(static_cast<std::size_t>(uv_count)) {}

    // Makes t a chart of its own.
    void reset(std::int32_t t) { parent_[static_cast<std::size_t>(t)].store(t, std::memory_order_relaxed); }

    std::int32_t root(std::int32_t t) {
        for (;;) {
            std::int32_t up = parent_[static_cast<std::size_t>(t)].load(std::memory_order_relaxed);
            if (up == t) return t;
            const std::int32_t above = parent_[static_cast<std::size_t>(up)].load(std::memory_order_relaxed);
            if (above == up) return up;
            // Halve the path: t's grandparent is an ancestor of it too.
            parent_[static_cast<std::size_t>(t)].compare_exchange_weak(up, above, std::memory_order_relaxed);
            t = above;
        }
    }

    void join(std::int32_t a, std::int32_t b) {
        for (;;) {
            a = root(a);
            b = root(b);
            if (a == b) return;
            if (a > b) std::swap(a, b);
            std::int32_t expected = b;
            if (parent_[static_cast<std::size_t>(b)].compare_exchange_strong(expected, a, std::memory_order_relaxed))
                return;
        }
    }

private:
    LargeVector<std::atomic<std::int32_t>> parent_;
};

// Whether the chart of each copy of a split vertex saw anything: a corner of
// it on a valid texel, or a measured copy in it. seen[j] for slot j of
// seams.uvs, set for the copies of split vertices only.
void seenCopies(const MeshTextureView& view, const float* seed_uv, const SeamCorners& seams, int threads,
                LargeVector<std::uint8_t>& seen) {
    auto valid_texel = [&](std::int64_t t) {
        const Texel texel = texelOf(seed_uv[2 * t], seed_uv[2 * t + 1], view.width, view.height);
        return view.mask_data[texelIndex(texel, view.width)] != 0;
    };
    // Only UV indices that corners use (int32) take part; the charts start
    // out one per index.
    const std::int64_t uv_count =
        std::min<std::int64_t>(view.uv_count, std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
    Charts charts(uv_count);
    LargeVector<std::atomic<std::uint8_t>> chart_seen(static_cast<std::size_t>(uv_count)); // by root
    const std::int64_t seam_count = static_cast<std::int64_t>(seams.vertices.size());
    // A copy sees something itself if it is measured or its UV point is on a
    // valid texel (all corners with its UV index are); the charts are needed
    // only for the others, if there are any.
    const std::int64_t parts = std::max<std::int64_t>(1, 8 * static_cast<std::int64_t>(std::max(threads, 1)));
    std::vector<std::uint8_t> part_open(static_cast<std::size_t>(parts), 0); // some copy of the part unknown
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t t = partStart(uv_count, parts, part); t < partStart(uv_count, parts, part + 1); ++t) {
            charts.reset(static_cast<std::int32_t>(t));
            chart_seen[static_cast<std::size_t>(t)].store(0, std::memory_order_relaxed);
        }
        for (std::int64_t s = partStart(seam_count, parts, part); s < partStart(seam_count, parts, part + 1); ++s) {
            if (seams.verdicts[static_cast<std::size_t>(s)] != kSplit) continue;
            const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
            for (std::int64_t j = first; j < first + seams.copy_count[static_cast<std::size_t>(s)]; ++j) {
                seen[static_cast<std::size_t>(j)] =
                    seams.measured[static_cast<std::size_t>(j)] || valid_texel(seams.uvs[static_cast<std::size_t>(j)]);
                part_open[static_cast<std::size_t>(part)] |= !seen[static_cast<std::size_t>(j)];
            }
        }
    });
    if (std::none_of(part_open.begin(), part_open.end(), [](std::uint8_t b) { return b != 0; })) return;
    const std::int64_t face_count = view.face_count;
    const std::int32_t* uv = view.uv_idx_data;
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t f = partStart(face_count, parts, part); f < partStart(face_count, parts, part + 1); ++f) {
            if (uv[3 * f + 1] != uv[3 * f]) charts.join(uv[3 * f], uv[3 * f + 1]);
            if (uv[3 * f + 2] != uv[3 * f]) charts.join(uv[3 * f], uv[3 * f + 2]);
        }
    });
    // A chart is seen if a UV index of it is on a valid texel (those of a
    // chart of more than one are all used by corners; one of a chart of its
    // own is read only if it is a copy's) or is a measured copy's.
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t t = partStart(uv_count, parts, part); t < partStart(uv_count, parts, part + 1); ++t)
            if (valid_texel(t))
                chart_seen[static_cast<std::size_t>(charts.root(static_cast<std::int32_t>(t)))].store(
                    1, std::memory_order_relaxed);
        for (std::int64_t s = partStart(seam_count, parts, part); s < partStart(seam_count, parts, part + 1); ++s) {
            const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
            for (std::int64_t j = first; j < first + seams.copy_count[static_cast<std::size_t>(s)]; ++j)
                if (seams.measured[static_cast<std::size_t>(j)])
                    chart_seen[static_cast<std::size_t>(charts.root(seams.uvs[static_cast<std::size_t>(j)]))].store(
                        1, std::memory_order_relaxed);
        }
    });
    runParts(parts, threads, [&](std::int64_t part) {
        if (!part_open[static_cast<std::size_t>(part)]) return;
        for (std::int64_t s = partStart(seam_count, parts, part); s < partStart(seam_count, parts, part + 1); ++s) {
            if (seams.verdicts[static_cast<std::size_t>(s)] != kSplit) continue;
            const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
            for (std::int64_t j = first; j < first + seams.copy_count[static_cast<std::size_t>(s)]; ++j)
                if (!seen[static_cast<std::size_t>(j)])
                    seen[static_cast<std::size_t>(j)] =
                        chart_seen[static_cast<std::size_t>(charts.root(seams.uvs[static_cast<std::size_t>(j)]))].load(
                            std::memory_order_relaxed);
        }
    });
}

// The groups of the split vertices (see SeamGroups): split_seams[g] is the
// seam number of group g's vertex, first_new[g] its first new vertex,
// slot_vertex[j] the vertex of copy slot j of a split vertex;
// vertex_count the split mesh's.
SeamGroups seamGroups(const MeshTextureView& view, const float* seed_uv, const SeamCorners& seams,
                      const LargeVector<std::uint8_t>& is_seam, const LargeVector<std::int32_t>& seam_id,
                      const std::vector<std::int64_t>& split_seams, const std::vector<std::int64_t>& first_new,
                      const LargeVector<std::int32_t>& slot_vertex, std::int64_t vertex_count) {
    const std::int32_t channels = view.channels;
    const std::int64_t group_count = static_cast<std::int64_t>(split_seams.size());
    SeamGroups groups;
    groups.channels = channels;
    groups.vertex_count = vertex_count;
    std::vector<std::int32_t> seam_group(seams.vertices.size(), -1);
    for (std::int64_t g = 0; g < group_count; ++g)
        seam_group[static_cast<std::size_t>(split_seams[static_cast<std::size_t>(g)])] = static_cast<std::int32_t>(g);
    const std::size_t member_total = static_cast<std::size_t>(group_count + vertex_count - view.vertex_count);
    groups.vertex.reserve(static_cast<std::size_t>(group_count));
    groups.member_vertex.reserve(member_total);
    groups.measured.reserve(member_total);
    groups.colour.reserve(member_total * static_cast<std::size_t>(channels));
    groups.uv.reserve(member_total * 2);
    std::vector<std::int64_t> copies_of, measured_of; // per member of the group: its copies, its measured ones
    std::vector<std::pair<std::int32_t, double>> ends;
    const float* p = view.vtx_pos_data;
    for (std::int64_t g = 0; g < group_count; ++g) {
        const std::int64_t s = split_seams[static_cast<std::size_t>(g)];
        const std::int32_t v = seams.vertices[static_cast<std::size_t>(s)];
        const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
        const std::int32_t copies = seams.copy_count[static_cast<std::size_t>(s)];
        std::int64_t members = 1;
        for (std::int32_t j = 0; j < copies; ++j)
            members = std::max<std::int64_t>(members, slot_vertex[static_cast<std::size_t>(first + j)] == v
                                                          ? 1
                                                          : slot_vertex[static_cast<std::size_t>(first + j)] -
                                                                first_new[static_cast<std::size_t>(g)] + 2);
        const std::size_t m0 = groups.member_vertex.size();
        groups.vertex.push_back(v);
        groups.member_vertex.push_back(v);
        for (std::int64_t k = 1; k < members; ++k)
            groups.member_vertex.push_back(static_cast<std::int32_t>(first_new[static_cast<std::size_t>(g)] + k - 1));
        groups.member_offsets.push_back(static_cast<std::int64_t>(groups.member_vertex.size()));
        groups.measured.resize(groups.member_vertex.size(), 0);
        groups.colour.resize(groups.member_vertex.size() * static_cast<std::size_t>(channels), 0.0);
        groups.uv.resize(groups.member_vertex.size() * 2, 0.0);
        copies_of.assign(static_cast<std::size_t>(members), 0);
        measured_of.assign(static_cast<std::size_t>(members), 0);
        // Sums over the copies in their order, then the means.
        for (std::int32_t j = 0; j < copies; ++j) {
            const std::int32_t w = slot_vertex[static_cast<std::size_t>(first + j)];
            const std::size_t m = m0 + static_cast<std::size_t>(w == v ? 0 : w - first_new[static_cast<std::size_t>(g)] + 1);
            const std::int32_t t = seams.uvs[static_cast<std::size_t>(first + j)];
            groups.uv[2 * m] += static_cast<double>(seed_uv[2 * t]);
            groups.uv[2 * m + 1] += static_cast<double>(seed_uv[2 * t + 1]);
            ++copies_of[m - m0];
            if (!seams.measured[static_cast<std::size_t>(first + j)]) continue;
            ++measured_of[m - m0];
            for (std::int32_t c = 0; c < channels; ++c)
                groups.colour[m * channels + c] += seams.means[static_cast<std::size_t>((first + j) * channels + c)];
        }
        for (std::size_t m = m0; m < groups.member_vertex.size(); ++m) {
            groups.uv[2 * m] /= static_cast<double>(copies_of[m - m0]);
            groups.uv[2 * m + 1] /= static_cast<double>(copies_of[m - m0]);
            groups.measured[m] = measured_of[m - m0] > 0;
            for (std::int32_t c = 0; c < channels && groups.measured[m]; ++c)
                groups.colour[m * channels + c] /= static_cast<double>(measured_of[m - m0]);
        }
        // The split vertices it shares a face with in the input mesh.
        ends.clear();
        for (std::int64_t i = first; i < seams.offsets[static_cast<std::size_t>(s) + 1]; ++i) {
            const std::int64_t c = seams.corners[static_cast<std::size_t>(i)];
            for (const std::int64_t step : {1, 2}) {
                const std::int32_t n = view.pos_idx_data[3 * (c / 3) + (c % 3 + step) % 3];
                if (n == v || !is_seam[static_cast<std::size_t>(n)]) continue;
                const std::int32_t other = seam_group[static_cast<std::size_t>(seam_id[static_cast<std::size_t>(n)])];
                if (other < 0) continue;
                const double dx = static_cast<double>(p[3 * n]) - p[3 * v];
                const double dy = static_cast<double>(p[3 * n + 1]) - p[3 * v + 1];
                const double dz = static_cast<double>(p[3 * n + 2]) - p[3 * v + 2];
                ends.push_back({other, std::sqrt(dx * dx + dy * dy + dz * dz)});
            }
        }
        std::sort(ends.begin(), ends.end());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (i > 0 && ends[i].first == ends[i - 1].first) continue;
            groups.edge_group.push_back(ends[i].first);
            groups.edge_length.push_back(ends[i].second);
        }
        groups.edge_offsets.push_back(static_cast<std::int64_t>(groups.edge_group.size()));
    }
    return groups;
}

} // namespace

SeamSplit splitSeams(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns, const AxisWrap& rows,
                     double threshold, int threads) {
    const std::int64_t corner_count = 3 * view.face_count;
    const std::int64_t vertex_count = view.vertex_count;
    const std::int32_t* pos = view.pos_idx_data;
    const std::int32_t* uv = view.uv_idx_data;
    // One cut for corners and vertices alike, so that a part's corners and
    // vertices are handled by the same task.
    const std::int64_t parts = std::max<std::int64_t>(1, 8 * static_cast<std::int64_t>(std::max(threads, 1)));
    auto corners_of = [&](std::int64_t part) {
        return std::make_pair(partStart(corner_count, parts, part), partStart(corner_count, parts, part + 1));
    };
    auto vertices_of = [&](std::int64_t part) {
        return std::make_pair(partStart(vertex_count, parts, part), partStart(vertex_count, parts, part + 1));
    };

    // A vertex is a seam vertex if a corner's UV index differs from the one
    // some corner of it wrote last.
    LargeVector<std::atomic<std::int32_t>> any_uv(static_cast<std::size_t>(vertex_count));
    LargeVector<std::atomic<std::uint8_t>> seam_mark(static_cast<std::size_t>(vertex_count));
    runParts(parts, threads, [&](std::int64_t part) {
        const auto [v0, v1] = vertices_of(part);
        for (std::int64_t v = v0; v < v1; ++v) seam_mark[static_cast<std::size_t>(v)].store(0, std::memory_order_relaxed);
        const auto [c0, c1] = corners_of(part);
        for (std::int64_t c = c0; c < c1; ++c) any_uv[static_cast<std::size_t>(pos[c])].store(uv[c], std::memory_order_relaxed);
    });
    runParts(parts, threads, [&](std::int64_t part) {
        const auto [c0, c1] = corners_of(part);
        for (std::int64_t c = c0; c < c1; ++c) {
            const std::size_t v = static_cast<std::size_t>(pos[c]);
            if (uv[c] != any_uv[v].load(std::memory_order_relaxed) && seam_mark[v].load(std::memory_order_relaxed) == 0)
                seam_mark[v].store(1, std::memory_order_relaxed);
        }
    });

    // The output starts as pos_idx; the seam vertices and their corners are
    // gathered on the way, by part.
    SeamSplit split;
    split.pos_idx.resize(static_cast<std::size_t>(corner_count));
    split.groups.channels = view.channels; // no groups yet: nothing is split
    split.groups.vertex_count = vertex_count;
    LargeVector<std::uint8_t> is_seam(static_cast<std::size_t>(vertex_count));
    std::vector<std::int64_t> part_seams(static_cast<std::size_t>(parts) + 1, 0);
    std::vector<std::vector<std::int64_t>> part_corners(static_cast<std::size_t>(parts));
    runParts(parts, threads, [&](std::int64_t part) {
        const auto [v0, v1] = vertices_of(part);
        std::int64_t seams_here = 0;
        for (std::int64_t v = v0; v < v1; ++v) {
            const std::uint8_t seam = seam_mark[static_cast<std::size_t>(v)].load(std::memory_order_relaxed);
            is_seam[static_cast<std::size_t>(v)] = seam;
            seams_here += seam;
        }
        part_seams[static_cast<std::size_t>(part) + 1] = seams_here;
        const auto [c0, c1] = corners_of(part);
        std::vector<std::int64_t>& mine = part_corners[static_cast<std::size_t>(part)];
        for (std::int64_t c = c0; c < c1; ++c) {
            const std::int32_t v = pos[c];
            split.pos_idx[static_cast<std::size_t>(c)] = v;
            if (seam_mark[static_cast<std::size_t>(v)].load(std::memory_order_relaxed)) mine.push_back(c);
        }
    });
    for (std::int64_t part = 0; part < parts; ++part)
        part_seams[static_cast<std::size_t>(part) + 1] += part_seams[static_cast<std::size_t>(part)];
    const std::int64_t seam_count = part_seams.back();
    if (seam_count == 0) return split;

    // Seam vertex numbers, then each seam vertex's corners.
    SeamCorners seams;
    seams.vertices.resize(static_cast<std::size_t>(seam_count));
    LargeVector<std::int32_t> seam_id(static_cast<std::size_t>(vertex_count)); // read at seam vertices only
    runParts(parts, threads, [&](std::int64_t part) {
        const auto [v0, v1] = vertices_of(part);
        std::int64_t s = part_seams[static_cast<std::size_t>(part)];
        for (std::int64_t v = v0; v < v1; ++v)
            if (is_seam[static_cast<std::size_t>(v)]) {
                seam_id[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(s);
                seams.vertices[static_cast<std::size_t>(s++)] = static_cast<std::int32_t>(v);
            }
    });
    Buckets<std::int64_t> buckets =
        scatterIntoBuckets<std::int64_t>(seam_count, parts, threads, [&](std::int64_t part, auto&& emit) {
            for (const std::int64_t c : part_corners[static_cast<std::size_t>(part)])
                emit(seam_id[static_cast<std::size_t>(pos[c])], c);
        });
    seams.offsets = std::move(buckets.offsets);
    seams.corners = std::move(buckets.values);
    const std::size_t slots = seams.corners.size();
    seams.corner_copy.resize(slots);
    seams.uvs.resize(slots);
    seams.measured.resize(slots);
    seams.means.resize(slots * static_cast<std::size_t>(view.channels));
    seams.copy_count.resize(static_cast<std::size_t>(seam_count));
    seams.verdicts.resize(static_cast<std::size_t>(seam_count));

    // Copies, measured colours and measured verdicts.
    const std::int64_t seam_parts = partsFor(seam_count, threads);
    std::vector<std::uint8_t> part_splits(static_cast<std::size_t>(seam_parts), 0);
    std::vector<std::uint8_t> part_open(static_cast<std::size_t>(seam_parts), 0);
    runParts(seam_parts, threads, [&](std::int64_t part) {
        Measuring scratch;
        for (std::int64_t s = partStart(seam_count, seam_parts, part); s < partStart(seam_count, seam_parts, part + 1);
             ++s) {
            examineSeamVertex(view, seed_uv, columns, rows, threshold, seams, s, scratch);
            part_splits[static_cast<std::size_t>(part)] |= seams.verdicts[static_cast<std::size_t>(s)] == kSplit;
            part_open[static_cast<std::size_t>(part)] |= seams.verdicts[static_cast<std::size_t>(s)] == kNoVerdict;
        }
    });
    // Only measured verdicts spread: with no split among them, none is split.
    if (std::none_of(part_splits.begin(), part_splits.end(), [](std::uint8_t b) { return b != 0; })) return split;
    if (std::any_of(part_open.begin(), part_open.end(), [](std::uint8_t b) { return b != 0; }))
        spreadVerdicts(view, seams, seam_id, is_seam, threads);

    LargeVector<std::uint8_t> seen(slots);
    seenCopies(view, seed_uv, seams, threads, seen);

    // The vertex of every copy of a split vertex past its first seen one: a
    // new vertex, in order. Per split vertex its seam number and first new
    // vertex; per copy slot of it, its vertex.
    std::int64_t next_vertex = vertex_count;
    std::vector<std::int32_t> copy_vertex;
    std::vector<std::int64_t> split_seams, first_new;
    LargeVector<std::int32_t> slot_vertex(slots);
    for (std::int64_t s = 0; s < seam_count; ++s) {
        if (seams.verdicts[static_cast<std::size_t>(s)] != kSplit) continue;
        const std::int32_t v = seams.vertices[static_cast<std::size_t>(s)];
        const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
        const std::int32_t copies = seams.copy_count[static_cast<std::size_t>(s)];
        copy_vertex.assign(static_cast<std::size_t>(copies), v);
        bool kept_one = false, split_here = false;
        for (std::int32_t j = 0; j < copies; ++j) {
            if (!seen[static_cast<std::size_t>(first + j)]) continue;
            if (!kept_one) {
                kept_one = true;
                continue;
            }
            if (next_vertex > std::numeric_limits<std::int32_t>::max())
                throw std::invalid_argument("splitting the seams would make more vertices than int32 indices address");
            copy_vertex[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(next_vertex++);
            split.origin.push_back(v);
            split_here = true;
        }
        split.split_vertices += split_here;
        if (!split_here) continue;
        split_seams.push_back(s);
        first_new.push_back(next_vertex - static_cast<std::int64_t>(std::count_if(
                                              copy_vertex.begin(), copy_vertex.end(), [v](std::int32_t w) { return w != v; })));
        std::copy(copy_vertex.begin(), copy_vertex.end(), slot_vertex.begin() + first);
        for (std::int64_t i = first; i < seams.offsets[static_cast<std::size_t>(s) + 1]; ++i)
            split.pos_idx[static_cast<std::size_t>(seams.corners[static_cast<std::size_t>(i)])] =
                copy_vertex[static_cast<std::size_t>(seams.corner_copy[static_cast<std::size_t>(i)])];
    }
    split.groups = seamGroups(view, seed_uv, seams, is_seam, seam_id, split_seams, first_new, slot_vertex, next_vertex);
    return split;
}

} // namespace vexlume::fill
