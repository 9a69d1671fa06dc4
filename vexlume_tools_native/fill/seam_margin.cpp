#include "fill/seam_margin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "parallel/parallel_parts.h"
#include "propagation/large_page_allocator.h"
#include "fill/texel_state.h"

namespace vexlume::fill {
namespace {

constexpr std::int32_t kChunkRows = 16;
// The rows and columns scanned for a side reach this much beyond
// kSeamReach, so that rounding cannot leave out a texel that the exact
// distance test takes.
constexpr double kScanReach = kSeamReach + 0.5;

struct Point {
    double x, y;
};

// Face edge e (corner e % 3 of face e / 3 to the next) between position
// vertices low < high.
struct FaceEdge {
    std::int32_t low, high;
    std::int64_t e;
};

Point cornerPoint(const MeshTextureView& view, std::int32_t uv) {
    const float* at = view.vtx_uv_data + 2 * static_cast<std::int64_t>(uv);
    return {static_cast<double>(at[0]) * (view.width - 1), (1.0 - static_cast<double>(at[1])) * (view.height - 1)};
}

double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The parameter (0 .. 1) of the point of segment a0 -> a1 nearest to p.
double nearestParameter(Point a0, Point a1, Point p) {
    const double ex = a1.x - a0.x, ey = a1.y - a0.y;
    const double t = ((p.x - a0.x) * ex + (p.y - a0.y) * ey) / (ex * ex + ey * ey);
    return std::clamp(t, 0.0, 1.0);
}

double squaredDistance(Point a0, Point a1, Point p) {
    const double t = nearestParameter(a0, a1, p);
    const double dx = p.x - (a0.x + t * (a1.x - a0.x)), dy = p.y - (a0.y + t * (a1.y - a0.y));
    return dx * dx + dy * dy;
}

Point at(const double (&corner)[2]) { return {corner[0], corner[1]}; }

// The matching point of p across the side, or false where it falls on
// this side's own triangle or edge.
bool matchingPoint(const SeamSide& side, Point p, Point& q) {
    const Point a0 = at(side.a[0]), a1 = at(side.a[1]), a2 = at(side.a[2]);
    const Point b0 = at(side.b[0]), b1 = at(side.b[1]), b2 = at(side.b[2]);
    const double t = nearestParameter(a0, a1, p);
    const double length_a = std::sqrt((a1.x - a0.x) * (a1.x - a0.x) + (a1.y - a0.y) * (a1.y - a0.y));
    const double length_b = std::sqrt((b1.x - b0.x) * (b1.x - b0.x) + (b1.y - b0.y) * (b1.y - b0.y));
    const double h = std::fabs(cross(a0, a1, p)) / length_a;
    double nx = -(b1.y - b0.y) / length_b, ny = (b1.x - b0.x) / length_b;
    if (nx * (b2.x - b0.x) + ny * (b2.y - b0.y) < 0.0) nx = -nx, ny = -ny;
    const double inward = h * length_b / length_a;
    q = {b0.x + t * (b1.x - b0.x) + inward * nx, b0.y + t * (b1.y - b0.y) + inward * ny};
    const double s0 = cross(a1, a2, q), s1 = cross(a2, a0, q), s2 = cross(a0, a1, q);
    const bool in_a = (s0 >= 0.0 && s1 >= 0.0 && s2 >= 0.0) || (s0 <= 0.0 && s1 <= 0.0 && s2 <= 0.0);
    return !in_a && squaredDistance(a0, a1, q) > kSeamReach * kSeamReach;
}

// The bilinear colour at q from the island texels among its four; false
// if none of them is one.
bool islandBilinear(std::int32_t height, std::int32_t width, std::int32_t channels, const std::uint8_t* state,
                    const float* texture, Point q, double* color) {
    const double fx = std::floor(q.x), fy = std::floor(q.y);
    const double ax = q.x - fx, ay = q.y - fy;
    double total = 0.0;
    std::fill_n(color, channels, 0.0);
    for (int k = 0; k < 4; ++k) {
        const double x = fx + (k & 1), y = fy + (k >> 1);
        if (x < 0.0 || y < 0.0 || x >= width || y >= height) continue;
        const std::int64_t texel = static_cast<std::int64_t>(y) * width + static_cast<std::int64_t>(x);
        if (!islandTexel(state[texel])) continue;
        const double weight = ((k & 1) ? ax : 1.0 - ax) * ((k >> 1) ? ay : 1.0 - ay);
        if (weight <= 0.0) continue;
        total += weight;
        for (std::int32_t c = 0; c < channels; ++c) color[c] += weight * texture[texel * channels + c];
    }
    if (total <= 0.0) return false;
    for (std::int32_t c = 0; c < channels; ++c) color[c] /= total;
    return true;
}

// The rows a side may write, first .. last (first > last: none).
void sideRows(const SeamSide& side, std::int32_t height, std::int64_t& first, std::int64_t& last) {
    const double low = std::min(side.a[0][1], side.a[1][1]) - kScanReach;
    const double high = std::max(side.a[0][1], side.a[1][1]) + kScanReach;
    first = low <= 0.0 ? 0 : static_cast<std::int64_t>(std::min(std::ceil(low), double(height)));
    last = high < 0.0 ? -1 : static_cast<std::int64_t>(std::min(std::floor(high), double(height - 1)));
}

// The columns x0 .. x1 of row y within kSeamReach of segment a0 -> a1 lie
// among: those of the part of it within kScanReach of the row, widened by
// kScanReach, cut to the texture (x0 > x1: none).
void rowColumns(Point a0, Point a1, std::int64_t y, std::int32_t width, std::int64_t& x0, std::int64_t& x1) {
    double t0 = 0.0, t1 = 1.0;
    const double dy = a1.y - a0.y;
    if (dy != 0.0) {
        const double low = (static_cast<double>(y) - kScanReach - a0.y) / dy;
        const double high = (static_cast<double>(y) + kScanReach - a0.y) / dy;
        t0 = std::max(0.0, std::min(low, high));
        t1 = std::min(1.0, std::max(low, high));
    }
    const double xa = a0.x + t0 * (a1.x - a0.x), xb = a0.x + t1 * (a1.x - a0.x);
    const double left = std::min(xa, xb) - kScanReach, right = std::max(xa, xb) + kScanReach;
    x0 = left <= 0.0 ? 0 : static_cast<std::int64_t>(std::min(std::ceil(left), double(width)));
    x1 = right < 0.0 || t0 > t1 ? -1 : static_cast<std::int64_t>(std::min(std::floor(right), double(width - 1)));
}

} // namespace

std::vector<SeamSide> seamSides(const MeshTextureView& view, int threads) {
    auto same = [&](std::int32_t s, std::int32_t t) {
        return view.vtx_uv_data[2 * s] == view.vtx_uv_data[2 * t] &&
               view.vtx_uv_data[2 * s + 1] == view.vtx_uv_data[2 * t + 1];
    };
    // A seam edge has an end that its faces put at different UVs: a split
    // vertex, whose corners do not all share the UV of the first one stored
    // for it (whichever thread stores it). Only the face edges at split
    // vertices are sorted by vertex. A few bytes per vertex are set faster
    // on this thread than handed to others.
    const std::int64_t face_count = view.face_count;
    const std::int64_t parts = partsFor(face_count, threads);
    constexpr std::int32_t kNoUv = -1;
    LargeVector<std::atomic<std::int32_t>> first_uv(static_cast<std::size_t>(view.vertex_count));
    LargeVector<std::atomic<std::uint8_t>> split(static_cast<std::size_t>(view.vertex_count));
    for (std::size_t v = 0; v < first_uv.size(); ++v) {
        first_uv[v].store(kNoUv, std::memory_order_relaxed);
        split[v].store(0, std::memory_order_relaxed);
    }
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t c = 3 * partStart(face_count, parts, part); c < 3 * partStart(face_count, parts, part + 1);
             ++c) {
            const std::size_t v = static_cast<std::size_t>(view.pos_idx_data[c]);
            std::int32_t first = first_uv[v].load(std::memory_order_relaxed);
            if (first == kNoUv && first_uv[v].compare_exchange_strong(first, view.uv_idx_data[c],
                                                                      std::memory_order_relaxed))
                continue;
            if (!same(view.uv_idx_data[c], first)) split[v].store(1, std::memory_order_relaxed);
        }
    });
    // The face edges at a split vertex, in face edge order per part. One
    // whose ends are one vertex shares no edge with another and is left out.
    std::vector<std::vector<FaceEdge>> found(static_cast<std::size_t>(parts));
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t e = 3 * partStart(face_count, parts, part); e < 3 * partStart(face_count, parts, part + 1);
             ++e) {
            const std::int32_t p = view.pos_idx_data[e], q = view.pos_idx_data[e - e % 3 + (e % 3 + 1) % 3];
            if (p == q) continue;
            if (split[static_cast<std::size_t>(p)].load(std::memory_order_relaxed) ||
                split[static_cast<std::size_t>(q)].load(std::memory_order_relaxed))
                found[static_cast<std::size_t>(part)].push_back({std::min(p, q), std::max(p, q), e});
        }
    });

    // Those face edges by runs of their lower position vertex (count, prefix
    // sum, scatter, on this thread: they are few), each run sorted by that
    // vertex, then by face edge; the sides of each run on its own, in that
    // order.
    const std::int64_t runs = partsFor(view.vertex_count, threads);
    auto runOf = [&](const FaceEdge& edge) {
        return static_cast<std::size_t>(static_cast<std::int64_t>(edge.low) * runs / view.vertex_count);
    };
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(runs) + 1, 0);
    for (const std::vector<FaceEdge>& part : found)
        for (const FaceEdge& edge : part) ++offsets[runOf(edge) + 1];
    for (std::size_t run = 0; run < static_cast<std::size_t>(runs); ++run) offsets[run + 1] += offsets[run];
    std::vector<FaceEdge> by_run(static_cast<std::size_t>(offsets.back()));
    {
        std::vector<std::int64_t> next(offsets.begin(), offsets.end() - 1);
        for (const std::vector<FaceEdge>& part : found)
            for (const FaceEdge& edge : part) by_run[static_cast<std::size_t>(next[runOf(edge)]++)] = edge;
    }
    // The UV corner of face edge e at position vertex v, and its face's third.
    auto corner = [&](std::int64_t e, std::int32_t v) {
        const std::int64_t f = e / 3, k = e % 3;
        const std::int64_t j = view.pos_idx_data[3 * f + k] == v ? k : (k + 1) % 3;
        return view.uv_idx_data[3 * f + j];
    };
    auto third = [&](std::int64_t e) { return view.uv_idx_data[3 * (e / 3) + (e % 3 + 2) % 3]; };
    std::vector<std::vector<SeamSide>> run_sides(static_cast<std::size_t>(runs));
    runParts(runs, threads, [&](std::int64_t run) {
        FaceEdge* const begin = by_run.data() + offsets[static_cast<std::size_t>(run)];
        FaceEdge* const end = by_run.data() + offsets[static_cast<std::size_t>(run) + 1];
        // By (lower vertex, higher vertex, face edge): the face edges of one
        // mesh edge are a run of their own, so that finding an edge's mate
        // costs no more with 64000 faces on one edge or around one vertex.
        std::sort(begin, end, [](const FaceEdge& a, const FaceEdge& b) {
            return std::tie(a.low, a.high, a.e) < std::tie(b.low, b.high, b.e);
        });
        std::vector<std::pair<std::int64_t, SeamSide>> pending; // one lower vertex's sides, by face edge
        for (const FaceEdge* first = begin; first != end;) {
            const FaceEdge* last = first;
            while (last != end && last->low == first->low) ++last;
            pending.clear();
            for (const FaceEdge* shared = first; shared != last;) {
                const FaceEdge* shared_end = shared;
                while (shared_end != last && shared_end->high == shared->high) ++shared_end;
                // A seam edge is one of exactly two faces.
                for (const FaceEdge* edge = shared; shared_end - shared == 2 && edge != shared_end; ++edge) {
                    const std::int64_t e = edge->e;
                    const std::int64_t mate = (edge == shared ? shared + 1 : shared)->e;
                    if (e / 3 == mate / 3) continue;
                    const std::int32_t a0 = corner(e, edge->low), a1 = corner(e, edge->high);
                    const std::int32_t b0 = corner(mate, edge->low), b1 = corner(mate, edge->high);
                    if (same(a0, b0) && same(a1, b1)) continue;
                    SeamSide side;
                    const std::int32_t uvs[2][3] = {{a0, a1, third(e)}, {b0, b1, third(mate)}};
                    for (int k = 0; k < 3; ++k) {
                        const Point pa = cornerPoint(view, uvs[0][k]), pb = cornerPoint(view, uvs[1][k]);
                        side.a[k][0] = pa.x, side.a[k][1] = pa.y;
                        side.b[k][0] = pb.x, side.b[k][1] = pb.y;
                    }
                    // A squared length that underflows is no length to divide by.
                    auto squaredLength = [](const double (&p)[3][2]) {
                        return (p[1][0] - p[0][0]) * (p[1][0] - p[0][0]) + (p[1][1] - p[0][1]) * (p[1][1] - p[0][1]);
                    };
                    if (squaredLength(side.a) > 0.0 && squaredLength(side.b) > 0.0) pending.push_back({e, side});
                }
                shared = shared_end;
            }
            std::sort(pending.begin(), pending.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [e, side] : pending) run_sides[static_cast<std::size_t>(run)].push_back(side);
            first = last;
        }
    });
    std::vector<SeamSide> sides;
    for (const std::vector<SeamSide>& run : run_sides) sides.insert(sides.end(), run.begin(), run.end());
    return sides;
}

std::int64_t padSeams(std::int32_t height, std::int32_t width, std::int32_t channels,
                      const std::vector<SeamSide>& sides, const std::uint8_t* state, int threads, float* texture) {
    // Sides by the chunks of rows they may write: count, prefix sum, scatter.
    const std::int64_t chunks = (height + kChunkRows - 1) / kChunkRows;
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(chunks) + 1, 0);
    for (const SeamSide& side : sides) {
        std::int64_t first, last;
        sideRows(side, height, first, last);
        for (std::int64_t c = first / kChunkRows; first <= last && c <= last / kChunkRows; ++c)
            ++offsets[static_cast<std::size_t>(c) + 1];
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(chunks); ++c) offsets[c + 1] += offsets[c];
    std::vector<std::int32_t> listed(static_cast<std::size_t>(offsets.back()));
    {
        std::vector<std::int64_t> next(offsets.begin(), offsets.end() - 1);
        for (std::size_t s = 0; s < sides.size(); ++s) {
            std::int64_t first, last;
            sideRows(sides[s], height, first, last);
            for (std::int64_t c = first / kChunkRows; first <= last && c <= last / kChunkRows; ++c)
                listed[static_cast<std::size_t>(next[static_cast<std::size_t>(c)]++)] = static_cast<std::int32_t>(s);
        }
    }

    // Runs of chunks share their working memory: per texel of a chunk the
    // nearest side so far (owner, -1: none yet) and its squared distance,
    // set up at the run's first chunk with sides and reset at the texels
    // claimed after each.
    const std::int64_t runs = partsFor(chunks, threads);
    std::vector<std::int64_t> written(static_cast<std::size_t>(runs), 0);
    runParts(runs, threads, [&](std::int64_t run) {
        std::vector<std::int32_t> owner;
        LargeVector<double> nearest;
        std::vector<std::int64_t> claimed;
        std::vector<double> color(static_cast<std::size_t>(channels));
        for (std::int64_t chunk = partStart(chunks, runs, run); chunk < partStart(chunks, runs, run + 1); ++chunk) {
            const std::int64_t first_listed = offsets[static_cast<std::size_t>(chunk)];
            const std::int64_t end_listed = offsets[static_cast<std::size_t>(chunk) + 1];
            if (first_listed == end_listed) continue;
            if (owner.empty()) {
                owner.assign(static_cast<std::size_t>(kChunkRows * width), -1);
                nearest.resize(owner.size());
            }
            const std::int64_t row0 = chunk * kChunkRows, row1 = std::min<std::int64_t>(row0 + kChunkRows, height);
            for (std::int64_t i = first_listed; i < end_listed; ++i) {
                const std::int32_t s = listed[static_cast<std::size_t>(i)];
                const SeamSide& side = sides[static_cast<std::size_t>(s)];
                const Point a0 = at(side.a[0]), a1 = at(side.a[1]), a2 = at(side.a[2]);
                const double inner = cross(a0, a1, a2);
                std::int64_t first, last;
                sideRows(side, height, first, last);
                for (std::int64_t y = std::max(first, row0); y <= std::min(last, row1 - 1); ++y) {
                    std::int64_t x0, x1;
                    rowColumns(a0, a1, y, width, x0, x1);
                    for (std::int64_t x = x0; x <= x1; ++x) {
                        const std::int64_t texel = y * width + x;
                        if (!gutterTexel(state[texel]) || !(state[texel] & kFilled)) continue;
                        const Point p{static_cast<double>(x), static_cast<double>(y)};
                        if (!(cross(a0, a1, p) * inner < 0.0)) continue;
                        const double d2 = squaredDistance(a0, a1, p);
                        const std::size_t cell = static_cast<std::size_t>(texel - row0 * width);
                        if (d2 > kSeamReach * kSeamReach || (owner[cell] >= 0 && d2 >= nearest[cell])) continue;
                        if (owner[cell] < 0) claimed.push_back(texel);
                        nearest[cell] = d2;
                        owner[cell] = s;
                    }
                }
            }
            for (const std::int64_t texel : claimed) {
                std::int32_t& side = owner[static_cast<std::size_t>(texel - row0 * width)];
                Point q;
                const Point p{static_cast<double>(texel % width), static_cast<double>(texel / width)};
                const bool matched = matchingPoint(sides[static_cast<std::size_t>(side)], p, q) &&
                                     islandBilinear(height, width, channels, state, texture, q, color.data());
                side = -1;
                if (!matched) continue;
                for (std::int32_t c = 0; c < channels; ++c)
                    texture[texel * channels + c] = static_cast<float>(color[static_cast<std::size_t>(c)]);
                ++written[static_cast<std::size_t>(run)];
            }
            claimed.clear();
        }
    });
    std::int64_t total = 0;
    for (const std::int64_t count : written) total += count;
    return total;
}

} // namespace vexlume::fill
