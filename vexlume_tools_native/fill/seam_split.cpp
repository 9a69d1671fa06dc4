#include "fill/seam_split.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "fill/buckets.h"
#include "fill/parallel_parts.h"
#include "fill/uninitialized_vector.h"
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
    UninitializedVector<std::int64_t> corners;
    UninitializedVector<std::int32_t> corner_copy;
    UninitializedVector<std::int32_t> uvs;
    UninitializedVector<std::uint8_t> measured; // per slot of uvs: the copy has a measured colour
    UninitializedVector<std::int32_t> copy_count;
    UninitializedVector<std::uint8_t> verdicts;
};

// The measured colour of copy `copy` of seam vertex s (count valid texels,
// their channel sums turned into the mean in `mean`; count 0: not measured).
std::int64_t measureCopy(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns,
                         const AxisWrap& rows, const SeamCorners& seams, std::int64_t s, std::int32_t copy,
                         std::vector<TexelTriangle>& fan, double* mean) {
    fan.clear();
    TexelTriangle triangle;
    const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
    const std::int64_t end = seams.offsets[static_cast<std::size_t>(s) + 1];
    for (std::int64_t i = first; i < end; ++i) {
        if (seams.corner_copy[static_cast<std::size_t>(i)] != copy) continue;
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
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x) {
            const double dx = static_cast<double>(x) - px, dy = static_cast<double>(y) - py;
            const std::int64_t texel = y * view.width + x;
            if (dx * dx + dy * dy > kMeasureRadius * kMeasureRadius || view.mask_data[texel] == 0) continue;
            if (std::none_of(fan.begin(), fan.end(), [&](const TexelTriangle& t) {
                    return coversTexel(t, columns, rows, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                }))
                continue;
            for (std::int32_t c = 0; c < view.channels; ++c) mean[c] += view.texture_data[texel * view.channels + c];
            ++count;
        }
    for (std::int32_t c = 0; c < view.channels && count > 0; ++c) mean[c] /= static_cast<double>(count);
    return count;
}

// Sorts seam vertex s's corners, lists its copies, measures them and gives
// it its measured verdict, if it has two or more measured copies.
void examineSeamVertex(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns,
                       const AxisWrap& rows, double threshold, SeamCorners& seams, std::int64_t s,
                       std::vector<TexelTriangle>& fan, std::vector<double>& means) {
    const std::int64_t first = seams.offsets[static_cast<std::size_t>(s)];
    const std::int64_t end = seams.offsets[static_cast<std::size_t>(s) + 1];
    std::sort(seams.corners.begin() + first, seams.corners.begin() + end);
    std::int32_t copies = 0;
    for (std::int64_t i = first; i < end; ++i) {
        const std::int32_t uv = view.uv_idx_data[seams.corners[static_cast<std::size_t>(i)]];
        std::int32_t j = 0;
        while (j < copies && seams.uvs[static_cast<std::size_t>(first + j)] != uv) ++j;
        if (j == copies) seams.uvs[static_cast<std::size_t>(first + copies++)] = uv;
        seams.corner_copy[static_cast<std::size_t>(i)] = j;
    }
    seams.copy_count[static_cast<std::size_t>(s)] = copies;
    means.resize(static_cast<std::size_t>(copies) * static_cast<std::size_t>(view.channels));
    std::int64_t measured = 0;
    bool differ = false;
    for (std::int32_t a = 0; a < copies; ++a) {
        double* mean = means.data() + static_cast<std::size_t>(a) * view.channels;
        const bool seen = measureCopy(view, seed_uv, columns, rows, seams, s, a, fan, mean) > 0;
        seams.measured[static_cast<std::size_t>(first + a)] = seen;
        if (!seen) continue;
        ++measured;
        for (std::int32_t b = 0; b < a && !differ; ++b) {
            if (!seams.measured[static_cast<std::size_t>(first + b)]) continue;
            const double* other = means.data() + static_cast<std::size_t>(b) * view.channels;
            double difference = 0.0;
            for (std::int32_t c = 0; c < view.channels; ++c) difference += std::fabs(mean[c] - other[c]);
            differ = difference / view.channels > threshold;
        }
    }
    seams.verdicts[static_cast<std::size_t>(s)] = measured >= 2 ? (differ ? kSplit : kKeep) : kNoVerdict;
}

// The seam edges between seam vertices, by seam vertex: neighbours[offsets[s]
// .. offsets[s] + count[s]) are the seam vertices (as vertex indices)
// joined to s by a seam edge, ascending (a vertex has at most two per
// corner).
struct SeamEdges {
    UninitializedVector<std::int32_t> neighbours;
    UninitializedVector<std::int32_t> count;
};

struct EdgeEnd {
    std::int32_t neighbour, own_uv, other_uv;
};

SeamEdges seamEdges(const MeshTextureView& view, const SeamCorners& seams, const UninitializedVector<std::uint8_t>& is_seam,
                    int threads) {
    const std::int64_t seam_count = static_cast<std::int64_t>(seams.vertices.size());
    SeamEdges edges;
    edges.neighbours.resize(2 * seams.corners.size());
    edges.count.resize(static_cast<std::size_t>(seam_count));
    const std::int64_t parts = partsFor(seam_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        std::vector<EdgeEnd> ends;
        for (std::int64_t s = partStart(seam_count, parts, part); s < partStart(seam_count, parts, part + 1); ++s) {
            const std::int32_t v = seams.vertices[static_cast<std::size_t>(s)];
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
            std::int32_t* out = edges.neighbours.data() + 2 * seams.offsets[static_cast<std::size_t>(s)];
            std::int32_t listed = 0;
            for (std::size_t i = 0; i < ends.size();) {
                std::size_t next = i + 1;
                bool seam = false;
                for (; next < ends.size() && ends[next].neighbour == ends[i].neighbour; ++next)
                    seam = seam || ends[next].own_uv != ends[i].own_uv || ends[next].other_uv != ends[i].other_uv;
                if (seam) out[listed++] = ends[i].neighbour;
                i = next;
            }
            edges.count[static_cast<std::size_t>(s)] = listed;
        }
    });
    return edges;
}

// Hands each unmeasured seam vertex the verdict of the nearest measured one
// along seam edges: one Dijkstra search from all of those at once, ordered
// by (distance, source vertex), on one thread.
void spreadVerdicts(const MeshTextureView& view, SeamCorners& seams, const UninitializedVector<std::int32_t>& seam_id,
                    const UninitializedVector<std::uint8_t>& is_seam, int threads) {
    const SeamEdges edges = seamEdges(view, seams, is_seam, threads);
    const std::size_t count = seams.vertices.size();
    std::vector<double> distance(count, std::numeric_limits<double>::infinity());
    std::vector<std::int32_t> source(count, std::numeric_limits<std::int32_t>::max());
    using Entry = std::tuple<double, std::int32_t, std::int32_t>; // distance, source, seam vertex (both ascend with the vertex)
    std::vector<Entry> sources;
    for (std::size_t s = 0; s < count; ++s) {
        if (seams.verdicts[s] == kNoVerdict) continue;
        distance[s] = 0.0;
        source[s] = static_cast<std::int32_t>(s);
        sources.push_back({0.0, static_cast<std::int32_t>(s), static_cast<std::int32_t>(s)});
    }
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue(std::greater<Entry>(), std::move(sources));
    const float* p = view.vtx_pos_data;
    while (!queue.empty()) {
        const auto [at, from, s] = queue.top();
        queue.pop();
        if (at != distance[static_cast<std::size_t>(s)] || from != source[static_cast<std::size_t>(s)])
            continue; // reached more closely since it was queued
        const std::int64_t v = seams.vertices[static_cast<std::size_t>(s)];
        const std::int32_t* neighbours = edges.neighbours.data() + 2 * seams.offsets[static_cast<std::size_t>(s)];
        for (std::int32_t i = 0; i < edges.count[static_cast<std::size_t>(s)]; ++i) {
            const std::int64_t n = neighbours[i];
            const double dx = static_cast<double>(p[3 * n]) - p[3 * v];
            const double dy = static_cast<double>(p[3 * n + 1]) - p[3 * v + 1];
            const double dz = static_cast<double>(p[3 * n + 2]) - p[3 * v + 2];
            const double through = at + std::sqrt(dx * dx + dy * dy + dz * dz);
            const std::size_t t = static_cast<std::size_t>(seam_id[static_cast<std::size_t>(n)]);
            if (std::make_pair(through, from) < std::make_pair(distance[t], source[t])) {
                distance[t] = through;
                source[t] = from;
                queue.push({through, from, static_cast<std::int32_t>(t)});
            }
        }
    }
    for (std::size_t s = 0; s < count; ++s)
        if (seams.verdicts[s] == kNoVerdict && source[s] != std::numeric_limits<std::int32_t>::max())
            seams.verdicts[s] = seams.verdicts[static_cast<std::size_t>(source[s])];
}

// UV charts (the UV indices joined by faces) as a forest over UV indices in
// which every index's parent is a lower one or itself; built by all threads
// at once, each union linking the higher of two roots under the lower.
class Charts {
public:
    Charts(std::int64_t uv_count, int threads) : parent_(static_cast<std::size_t>(uv_count)) {
        const std::int64_t parts = partsFor(uv_count, threads);
        runParts(parts, threads, [&](std::int64_t part) {
            for (std::int64_t t = partStart(uv_count, parts, part); t < partStart(uv_count, parts, part + 1); ++t)
                parent_[static_cast<std::size_t>(t)].store(t, std::memory_order_relaxed);
        });
    }

    std::int64_t root(std::int64_t t) {
        for (;;) {
            std::int64_t up = parent_[static_cast<std::size_t>(t)].load(std::memory_order_relaxed);
            if (up == t) return t;
            const std::int64_t above = parent_[static_cast<std::size_t>(up)].load(std::memory_order_relaxed);
            if (above != up) // halve the path: t's grandparent is an ancestor of it too
                parent_[static_cast<std::size_t>(t)].compare_exchange_weak(up, above, std::memory_order_relaxed);
            t = above;
        }
    }

    void join(std::int64_t a, std::int64_t b) {
        for (;;) {
            a = root(a);
            b = root(b);
            if (a == b) return;
            if (a > b) std::swap(a, b);
            std::int64_t expected = b;
            if (parent_[static_cast<std::size_t>(b)].compare_exchange_strong(expected, a, std::memory_order_relaxed))
                return;
        }
    }

private:
    UninitializedVector<std::atomic<std::int64_t>> parent_;
};

// Whether the chart of each copy of a split vertex saw anything: a corner of
// it on a valid texel, or a measured copy in it. seen[j] for slot j of
// seams.uvs, set for the copies of split vertices only.
void seenCopies(const MeshTextureView& view, const float* seed_uv, const SeamCorners& seams, int threads,
                UninitializedVector<std::uint8_t>& seen) {
    auto valid_texel = [&](std::int64_t t) {
        const Texel texel = texelOf(seed_uv[2 * t], seed_uv[2 * t + 1], view.width, view.height);
        return view.mask_data[texelIndex(texel, view.width)] != 0;
    };
    // A copy sees something itself if it is measured or its UV point is on a
    // valid texel (all corners with its UV index are); the charts are needed
    // only for the others.
    const std::size_t seam_count = seams.vertices.size();
    std::vector<std::int64_t> open; // slots of the copies still unknown
    for (std::size_t s = 0; s < seam_count; ++s) {
        if (seams.verdicts[s] != kSplit) continue;
        for (std::int64_t j = seams.offsets[s]; j < seams.offsets[s] + seams.copy_count[s]; ++j) {
            seen[static_cast<std::size_t>(j)] =
                seams.measured[static_cast<std::size_t>(j)] || valid_texel(seams.uvs[static_cast<std::size_t>(j)]);
            if (!seen[static_cast<std::size_t>(j)]) open.push_back(j);
        }
    }
    if (open.empty()) return;
    Charts charts(view.uv_count, threads);
    const std::int64_t face_count = view.face_count;
    const std::int32_t* uv = view.uv_idx_data;
    const std::int64_t face_parts = partsFor(face_count, threads);
    runParts(face_parts, threads, [&](std::int64_t part) {
        for (std::int64_t f = partStart(face_count, face_parts, part); f < partStart(face_count, face_parts, part + 1);
             ++f) {
            if (uv[3 * f + 1] != uv[3 * f]) charts.join(uv[3 * f], uv[3 * f + 1]);
            if (uv[3 * f + 2] != uv[3 * f]) charts.join(uv[3 * f], uv[3 * f + 2]);
        }
    });
    // The charts in question, then whether any of their UV indices is on a
    // valid texel (an index of a chart of more than one is used by a corner;
    // one of a chart of its own is in question only if it is a copy) or is
    // a measured copy.
    const std::int64_t uv_count = view.uv_count;
    UninitializedVector<std::atomic<std::uint8_t>> wanted(static_cast<std::size_t>(uv_count));
    const std::int64_t uv_parts = partsFor(uv_count, threads);
    runParts(uv_parts, threads, [&](std::int64_t part) {
        for (std::int64_t t = partStart(uv_count, uv_parts, part); t < partStart(uv_count, uv_parts, part + 1); ++t)
            wanted[static_cast<std::size_t>(t)].store(0, std::memory_order_relaxed);
    });
    for (const std::int64_t j : open)
        wanted[static_cast<std::size_t>(charts.root(seams.uvs[static_cast<std::size_t>(j)]))].store(
            1, std::memory_order_relaxed);
    for (std::size_t s = 0; s < seam_count; ++s)
        for (std::int64_t j = seams.offsets[s]; j < seams.offsets[s] + seams.copy_count[s]; ++j)
            if (seams.measured[static_cast<std::size_t>(j)]) {
                std::atomic<std::uint8_t>& flag =
                    wanted[static_cast<std::size_t>(charts.root(seams.uvs[static_cast<std::size_t>(j)]))];
                if (flag.load(std::memory_order_relaxed) == 1) flag.store(2, std::memory_order_relaxed);
            }
    runParts(uv_parts, threads, [&](std::int64_t part) {
        for (std::int64_t t = partStart(uv_count, uv_parts, part); t < partStart(uv_count, uv_parts, part + 1); ++t) {
            std::atomic<std::uint8_t>& flag = wanted[static_cast<std::size_t>(charts.root(t))];
            if (flag.load(std::memory_order_relaxed) == 1 && valid_texel(t)) flag.store(2, std::memory_order_relaxed);
        }
    });
    for (const std::int64_t j : open)
        seen[static_cast<std::size_t>(j)] =
            wanted[static_cast<std::size_t>(charts.root(seams.uvs[static_cast<std::size_t>(j)]))].load(
                std::memory_order_relaxed) == 2;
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
    UninitializedVector<std::atomic<std::int32_t>> any_uv(static_cast<std::size_t>(vertex_count));
    UninitializedVector<std::atomic<std::uint8_t>> seam_mark(static_cast<std::size_t>(vertex_count));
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
    UninitializedVector<std::uint8_t> is_seam(static_cast<std::size_t>(vertex_count));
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
    UninitializedVector<std::int32_t> seam_id(static_cast<std::size_t>(vertex_count)); // read at seam vertices only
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
    seams.copy_count.resize(static_cast<std::size_t>(seam_count));
    seams.verdicts.resize(static_cast<std::size_t>(seam_count));

    // Copies, measured colours and measured verdicts.
    const std::int64_t seam_parts = partsFor(seam_count, threads);
    std::vector<std::uint8_t> part_splits(static_cast<std::size_t>(seam_parts), 0);
    std::vector<std::uint8_t> part_open(static_cast<std::size_t>(seam_parts), 0);
    runParts(seam_parts, threads, [&](std::int64_t part) {
        std::vector<TexelTriangle> fan;
        std::vector<double> means;
        for (std::int64_t s = partStart(seam_count, seam_parts, part); s < partStart(seam_count, seam_parts, part + 1);
             ++s) {
            examineSeamVertex(view, seed_uv, columns, rows, threshold, seams, s, fan, means);
            part_splits[static_cast<std::size_t>(part)] |= seams.verdicts[static_cast<std::size_t>(s)] == kSplit;
            part_open[static_cast<std::size_t>(part)] |= seams.verdicts[static_cast<std::size_t>(s)] == kNoVerdict;
        }
    });
    // Only measured verdicts spread: with no split among them, none is split.
    if (std::none_of(part_splits.begin(), part_splits.end(), [](std::uint8_t b) { return b != 0; })) return split;
    if (std::any_of(part_open.begin(), part_open.end(), [](std::uint8_t b) { return b != 0; }))
        spreadVerdicts(view, seams, seam_id, is_seam, threads);

    UninitializedVector<std::uint8_t> seen(slots);
    seenCopies(view, seed_uv, seams, threads, seen);

    // The vertex of every copy of a split vertex past its first seen one: a
    // new vertex, in order.
    std::int64_t next_vertex = vertex_count;
    std::vector<std::int32_t> copy_vertex;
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
        for (std::int64_t i = first; i < seams.offsets[static_cast<std::size_t>(s) + 1]; ++i)
            split.pos_idx[static_cast<std::size_t>(seams.corners[static_cast<std::size_t>(i)])] =
                copy_vertex[static_cast<std::size_t>(seams.corner_copy[static_cast<std::size_t>(i)])];
    }
    return split;
}

} // namespace vexlume::fill
