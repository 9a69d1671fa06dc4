#include "fill/seam_split.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "fill/buckets.h"
#include "fill/parallel_parts.h"
#include "fill/uninitialized_vector.h"
#include "fill/uv_raster.h"
#include "fill/vertex_edges.h"
#include "propagation/texel.h"

namespace vexlume::fill {
namespace {

// The corners of each vertex in ascending order: corners[offsets[v] ..
// offsets[v + 1]) lie on vertex v.
struct VertexCorners {
    std::vector<std::int64_t> offsets;
    UninitializedVector<std::int64_t> corners;
};

// Count, prefix sum and scatter; a scatter in ascending corner order per
// run keeps each list ascending only within a run, so each is sorted.
VertexCorners vertexCorners(const MeshTextureView& view, int threads) {
    const std::int64_t corner_count = 3 * view.face_count;
    const std::int64_t runs = partsFor(corner_count, threads);
    Buckets<std::int64_t> buckets =
        scatterIntoBuckets<std::int64_t>(view.vertex_count, runs, threads, [&](std::int64_t run, auto&& emit) {
            for (std::int64_t c = partStart(corner_count, runs, run); c < partStart(corner_count, runs, run + 1); ++c)
                emit(view.pos_idx_data[c], c);
        });
    VertexCorners lists{std::move(buckets.offsets), std::move(buckets.values)};
    const std::int64_t vertex_parts = partsFor(view.vertex_count, threads);
    runParts(vertex_parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(view.vertex_count, vertex_parts, part);
             v < partStart(view.vertex_count, vertex_parts, part + 1); ++v)
            std::sort(lists.corners.begin() + lists.offsets[static_cast<std::size_t>(v)],
                      lists.corners.begin() + lists.offsets[static_cast<std::size_t>(v) + 1]);
    });
    return lists;
}

// The UV copies of every vertex: copies[offsets[v] .. offsets[v + 1]) are the
// distinct UV indices of v's corners in the order of their first corner,
// and corner_copy[c] is the copy (an index into copies) of corner c.
struct UvCopies {
    std::vector<std::int64_t> offsets;
    std::vector<std::int32_t> copies;
    std::vector<std::int64_t> corner_copy;
};

UvCopies uvCopies(const MeshTextureView& view, const VertexCorners& lists, int threads) {
    UvCopies copies;
    const std::int64_t parts = partsFor(view.vertex_count, threads);
    // Copy j of a vertex is the first of its corners whose UV index no
    // earlier corner has: a corner's copy is found among those already
    // listed, a few per vertex.
    auto each_copy = [&](std::int64_t v, auto&& visit) {
        const std::int64_t first = lists.offsets[static_cast<std::size_t>(v)];
        const std::int64_t end = lists.offsets[static_cast<std::size_t>(v) + 1];
        for (std::int64_t i = first; i < end; ++i) {
            const std::int32_t uv = view.uv_idx_data[lists.corners[static_cast<std::size_t>(i)]];
            bool earlier = false;
            for (std::int64_t j = first; j < i && !earlier; ++j)
                earlier = view.uv_idx_data[lists.corners[static_cast<std::size_t>(j)]] == uv;
            if (!earlier) visit(uv);
        }
    };
    std::vector<std::int64_t> counts(static_cast<std::size_t>(view.vertex_count), 0);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(view.vertex_count, parts, part); v < partStart(view.vertex_count, parts, part + 1);
             ++v)
            each_copy(v, [&](std::int32_t) { ++counts[static_cast<std::size_t>(v)]; });
    });
    copies.offsets.resize(static_cast<std::size_t>(view.vertex_count) + 1);
    std::partial_sum(counts.begin(), counts.end(), copies.offsets.begin() + 1);
    copies.copies.resize(static_cast<std::size_t>(copies.offsets.back()));
    copies.corner_copy.resize(static_cast<std::size_t>(3 * view.face_count));
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(view.vertex_count, parts, part); v < partStart(view.vertex_count, parts, part + 1);
             ++v) {
            const std::int64_t base = copies.offsets[static_cast<std::size_t>(v)];
            std::int64_t listed = 0;
            each_copy(v, [&](std::int32_t uv) { copies.copies[static_cast<std::size_t>(base + listed++)] = uv; });
            for (std::int64_t i = lists.offsets[static_cast<std::size_t>(v)];
                 i < lists.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
                const std::int64_t c = lists.corners[static_cast<std::size_t>(i)];
                std::int64_t j = base;
                while (copies.copies[static_cast<std::size_t>(j)] != view.uv_idx_data[c]) ++j;
                copies.corner_copy[static_cast<std::size_t>(c)] = j;
            }
        }
    });
    return copies;
}

// The measured colour of every copy of the seam vertices: counts[j] valid
// texels (0: not measured), their mean in means[j * channels ..].
struct CopyColours {
    std::vector<std::int64_t> counts;
    std::vector<double> means;
};

CopyColours copyColours(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns,
                        const AxisWrap& rows, const VertexCorners& lists, const UvCopies& copies, int threads) {
    CopyColours colours;
    colours.counts.assign(copies.copies.size(), 0);
    colours.means.assign(copies.copies.size() * static_cast<std::size_t>(view.channels), 0.0);
    const std::int64_t parts = partsFor(view.vertex_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        std::vector<TexelTriangle> fan; // reused by the part's copies
        for (std::int64_t v = partStart(view.vertex_count, parts, part); v < partStart(view.vertex_count, parts, part + 1);
             ++v) {
            const std::int64_t first = copies.offsets[static_cast<std::size_t>(v)];
            const std::int64_t end = copies.offsets[static_cast<std::size_t>(v) + 1];
            if (end - first < 2) continue;
            for (std::int64_t j = first; j < end; ++j) {
                fan.clear();
                TexelTriangle triangle;
                for (std::int64_t i = lists.offsets[static_cast<std::size_t>(v)];
                     i < lists.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
                    const std::int64_t c = lists.corners[static_cast<std::size_t>(i)];
                    if (copies.corner_copy[static_cast<std::size_t>(c)] == j &&
                        faceTriangle(view, c / 3, columns, rows, triangle))
                        fan.push_back(triangle);
                }
                const std::int32_t uv = copies.copies[static_cast<std::size_t>(j)];
                const double px = static_cast<double>(seed_uv[2 * uv]) * (view.width - 1);
                const double py = (1.0 - static_cast<double>(seed_uv[2 * uv + 1])) * (view.height - 1);
                const std::int64_t x0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(px - kMeasureRadius)));
                const std::int64_t x1 =
                    std::min<std::int64_t>(view.width - 1, static_cast<std::int64_t>(std::floor(px + kMeasureRadius)));
                const std::int64_t y0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(py - kMeasureRadius)));
                const std::int64_t y1 =
                    std::min<std::int64_t>(view.height - 1, static_cast<std::int64_t>(std::floor(py + kMeasureRadius)));
                double* mean = colours.means.data() + j * view.channels;
                std::int64_t& count = colours.counts[static_cast<std::size_t>(j)];
                for (std::int64_t y = y0; y <= y1; ++y)
                    for (std::int64_t x = x0; x <= x1; ++x) {
                        const double dx = static_cast<double>(x) - px, dy = static_cast<double>(y) - py;
                        const std::int64_t texel = y * view.width + x;
                        if (dx * dx + dy * dy > kMeasureRadius * kMeasureRadius || view.mask_data[texel] == 0)
                            continue;
                        if (std::none_of(fan.begin(), fan.end(), [&](const TexelTriangle& t) {
                                return coversTexel(t, columns, rows, static_cast<std::int32_t>(x),
                                                   static_cast<std::int32_t>(y));
                            }))
                            continue;
                        for (std::int32_t c = 0; c < view.channels; ++c)
                            mean[c] += view.texture_data[texel * view.channels + c];
                        ++count;
                    }
                for (std::int32_t c = 0; c < view.channels && count > 0; ++c) mean[c] /= static_cast<double>(count);
            }
        }
    });
    return colours;
}

enum Verdict : std::uint8_t { kNoVerdict = 0, kKeep = 1, kSplit = 2 };

// The verdict of each seam vertex with two or more measured copies.
std::vector<std::uint8_t> measuredVerdicts(const MeshTextureView& view, const UvCopies& copies,
                                           const CopyColours& colours, double threshold, int threads) {
    std::vector<std::uint8_t> verdicts(static_cast<std::size_t>(view.vertex_count), kNoVerdict);
    const std::int64_t parts = partsFor(view.vertex_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(view.vertex_count, parts, part); v < partStart(view.vertex_count, parts, part + 1);
             ++v) {
            std::int64_t measured = 0;
            bool differ = false;
            for (std::int64_t a = copies.offsets[static_cast<std::size_t>(v)];
                 a < copies.offsets[static_cast<std::size_t>(v) + 1]; ++a) {
                if (colours.counts[static_cast<std::size_t>(a)] == 0) continue;
                ++measured;
                for (std::int64_t b = copies.offsets[static_cast<std::size_t>(v)]; b < a && !differ; ++b) {
                    if (colours.counts[static_cast<std::size_t>(b)] == 0) continue;
                    double difference = 0.0;
                    for (std::int32_t c = 0; c < view.channels; ++c)
                        difference += std::fabs(colours.means[static_cast<std::size_t>(a * view.channels + c)] -
                                                colours.means[static_cast<std::size_t>(b * view.channels + c)]);
                    differ = difference / view.channels > threshold;
                }
            }
            if (measured >= 2) verdicts[static_cast<std::size_t>(v)] = differ ? kSplit : kKeep;
        }
    });
    return verdicts;
}

// Hands each unmeasured seam vertex the verdict of the nearest measured one
// along seam edges: one Dijkstra search from all of those at once, ordered
// by (distance, source vertex), on one thread.
void spreadVerdicts(const MeshTextureView& view, const UvCopies& copies, const VertexEdges& edges,
                    std::vector<std::uint8_t>& verdicts) {
    const std::size_t count = static_cast<std::size_t>(view.vertex_count);
    std::vector<double> distance(count, std::numeric_limits<double>::infinity());
    std::vector<std::int32_t> source(count, std::numeric_limits<std::int32_t>::max());
    using Entry = std::tuple<double, std::int32_t, std::int32_t>; // distance, source, vertex
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (std::int32_t v = 0; v < view.vertex_count; ++v) {
        if (verdicts[static_cast<std::size_t>(v)] == kNoVerdict) continue;
        distance[static_cast<std::size_t>(v)] = 0.0;
        source[static_cast<std::size_t>(v)] = v;
        queue.push({0.0, v, v});
    }
    auto seam_vertex = [&](std::int64_t v) {
        return copies.offsets[static_cast<std::size_t>(v) + 1] - copies.offsets[static_cast<std::size_t>(v)] >= 2;
    };
    const float* p = view.vtx_pos_data;
    while (!queue.empty()) {
        const auto [at, from, v] = queue.top();
        queue.pop();
        if (std::make_pair(at, from) != std::make_pair(distance[static_cast<std::size_t>(v)],
                                                       source[static_cast<std::size_t>(v)]))
            continue; // reached more closely since it was queued
        const EdgeEnd* ends = edges.ends.data();
        for (std::int64_t i = edges.offsets[static_cast<std::size_t>(v)]; i < edges.offsets[static_cast<std::size_t>(v) + 1];) {
            std::int64_t next = i + 1;
            while (next < edges.offsets[static_cast<std::size_t>(v) + 1] && ends[next].neighbour == ends[i].neighbour)
                ++next;
            const std::int32_t n = ends[i].neighbour;
            if (seam_vertex(n) && seamEdge(ends + i, ends + next)) {
                const double dx = static_cast<double>(p[3 * n]) - p[3 * v];
                const double dy = static_cast<double>(p[3 * n + 1]) - p[3 * v + 1];
                const double dz = static_cast<double>(p[3 * n + 2]) - p[3 * v + 2];
                const double through = at + std::sqrt(dx * dx + dy * dy + dz * dz);
                if (std::make_pair(through, from) <
                    std::make_pair(distance[static_cast<std::size_t>(n)], source[static_cast<std::size_t>(n)])) {
                    distance[static_cast<std::size_t>(n)] = through;
                    source[static_cast<std::size_t>(n)] = from;
                    queue.push({through, from, n});
                }
            }
            i = next;
        }
    }
    for (std::size_t v = 0; v < count; ++v)
        if (verdicts[v] == kNoVerdict && seam_vertex(static_cast<std::int64_t>(v)) &&
            source[v] != std::numeric_limits<std::int32_t>::max())
            verdicts[v] = verdicts[static_cast<std::size_t>(source[v])];
}

std::int64_t chartRoot(std::vector<std::int64_t>& parent, std::int64_t t) {
    while (parent[static_cast<std::size_t>(t)] != t) {
        parent[static_cast<std::size_t>(t)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(t)])];
        t = parent[static_cast<std::size_t>(t)];
    }
    return t;
}

// Whether each UV index's chart (the UV indices joined by faces) saw
// anything: a corner of it on a valid texel, or a measured copy in it.
std::vector<std::uint8_t> seenCharts(const MeshTextureView& view, const float* seed_uv, const UvCopies& copies,
                                     const CopyColours& colours) {
    std::vector<std::int64_t> parent(static_cast<std::size_t>(view.uv_count));
    std::iota(parent.begin(), parent.end(), 0);
    for (std::int64_t f = 0; f < view.face_count; ++f)
        for (int k = 1; k < 3; ++k) {
            const std::int64_t a = chartRoot(parent, view.uv_idx_data[3 * f]);
            const std::int64_t b = chartRoot(parent, view.uv_idx_data[3 * f + k]);
            parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        }
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(view.uv_count), 0);
    for (std::int64_t c = 0; c < 3 * view.face_count; ++c) {
        const std::int32_t t = view.uv_idx_data[c];
        const Texel texel = texelOf(seed_uv[2 * t], seed_uv[2 * t + 1], view.width, view.height);
        if (view.mask_data[texelIndex(texel, view.width)] != 0) seen[static_cast<std::size_t>(chartRoot(parent, t))] = 1;
    }
    for (std::size_t j = 0; j < copies.copies.size(); ++j)
        if (colours.counts[j] > 0) seen[static_cast<std::size_t>(chartRoot(parent, copies.copies[j]))] = 1;
    std::vector<std::uint8_t> seen_by_uv(static_cast<std::size_t>(view.uv_count), 0);
    for (std::int64_t t = 0; t < view.uv_count; ++t)
        seen_by_uv[static_cast<std::size_t>(t)] = seen[static_cast<std::size_t>(chartRoot(parent, t))];
    return seen_by_uv;
}

} // namespace

SeamSplit splitSeams(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns, const AxisWrap& rows,
                     double threshold, int threads) {
    const VertexCorners lists = vertexCorners(view, threads);
    const UvCopies copies = uvCopies(view, lists, threads);
    const CopyColours colours = copyColours(view, seed_uv, columns, rows, lists, copies, threads);
    std::vector<std::uint8_t> verdicts = measuredVerdicts(view, copies, colours, threshold, threads);
    const VertexEdges edges = vertexEdges(view.pos_idx_data, view.uv_idx_data, view.face_count, view.vertex_count, threads);
    spreadVerdicts(view, copies, edges, verdicts);
    const std::vector<std::uint8_t> seen = seenCharts(view, seed_uv, copies, colours);

    // The vertex of every copy: its own vertex, or for each copy of a split
    // vertex past its first seen one, a new vertex in order.
    SeamSplit split;
    std::vector<std::int32_t> copy_vertex(copies.copies.size());
    std::int64_t next_vertex = view.vertex_count;
    for (std::int32_t v = 0; v < view.vertex_count; ++v) {
        bool kept_one = false, split_here = false;
        for (std::int64_t j = copies.offsets[static_cast<std::size_t>(v)];
             j < copies.offsets[static_cast<std::size_t>(v) + 1]; ++j) {
            copy_vertex[static_cast<std::size_t>(j)] = v;
            if (verdicts[static_cast<std::size_t>(v)] != kSplit || !seen[static_cast<std::size_t>(copies.copies[static_cast<std::size_t>(j)])])
                continue;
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
    }
    split.pos_idx.resize(static_cast<std::size_t>(3 * view.face_count));
    const std::int64_t corner_count = 3 * view.face_count;
    const std::int64_t parts = partsFor(corner_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t c = partStart(corner_count, parts, part); c < partStart(corner_count, parts, part + 1); ++c)
            split.pos_idx[static_cast<std::size_t>(c)] =
                copy_vertex[static_cast<std::size_t>(copies.corner_copy[static_cast<std::size_t>(c)])];
    });
    return split;
}

} // namespace vexlume::fill
