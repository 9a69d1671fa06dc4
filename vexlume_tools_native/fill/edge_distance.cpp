/*
 * Turns a triangle list into a compact neighbour graph and measures how far each vertex lies from
 * a set of sources along it. The graph is built in parallel: loose lists with repeats are
 * scattered first, then sorted and packed behind new offsets. The search runs on one thread,
 * reading that graph and lowering one array of distances through a queue until nothing improves.
 * The box diagonal stands apart from both and needs only the positions.
 */
#include "fill/edge_distance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "fill/buckets.h"
#include "fill/distance_queue.h"
#include "parallel/parallel_parts.h"

namespace vexlume::fill {

EdgeGraph edgeGraph(const std::int32_t* pos_idx, std::int64_t face_count, const float* vtx_pos,
                    std::int32_t vertex_count, int threads) {
    // Every corner lists the face's two other vertices; an edge of two faces
    // is listed twice, and each vertex's list is sorted and its repeats dropped.
    const std::int64_t corner_count = 3 * face_count;
    const std::int64_t corner_parts = partsFor(corner_count, threads);
    // The callback runs twice per part, to count and to scatter, and must emit the same pairs both
    // times; it does, as it depends on pos_idx alone.
    Buckets<std::int32_t> listed = scatterIntoBuckets<std::int32_t>(
        vertex_count, corner_parts, threads, [&](std::int64_t part, auto&& emit) {
            for (std::int64_t c = partStart(corner_count, corner_parts, part);
                 c < partStart(corner_count, corner_parts, part + 1); ++c) {
                const std::int64_t face = c / 3, k = c % 3;
                for (const std::int64_t step : {1, 2}) {
                    const std::int32_t other = pos_idx[3 * face + (k + step) % 3];
                    // A face (5, 5, 7) emits 7 for each of its first two corners and 5 twice for
                    // the last, never 5 for 5. Once repeats are dropped, 5 and 7 are simply each
                    // other's neighbour.
                    if (other != pos_idx[c]) emit(pos_idx[c], other);
                }
            }
        });
    const std::int64_t vertex_parts = partsFor(vertex_count, threads);
    std::vector<std::int64_t> distinct(static_cast<std::size_t>(vertex_count));
    runParts(vertex_parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(vertex_count, vertex_parts, part);
             v < partStart(vertex_count, vertex_parts, part + 1); ++v) {
            const auto first = listed.values.begin() + listed.offsets[static_cast<std::size_t>(v)];
            const auto end = listed.values.begin() + listed.offsets[static_cast<std::size_t>(v) + 1];
            // The scatter leaves each list in an order that depends on thread timing. Sorting
            // removes that and puts repeats side by side, as std::unique needs: {7, 3, 7} becomes
            // {3, 7, 7}, with 2 distinct. The list's tail then holds leftovers that must not be
            // read.
            std::sort(first, end);
            distinct[static_cast<std::size_t>(v)] = std::unique(first, end) - first;
        }
    });
    EdgeGraph graph;
    graph.offsets.resize(static_cast<std::size_t>(vertex_count) + 1);
    graph.offsets[0] = 0;
    // Distinct counts 2, 0, 3 give offsets 0, 2, 2, 5; a vertex without edges gets an empty range.
    for (std::size_t v = 0; v < distinct.size(); ++v) graph.offsets[v + 1] = graph.offsets[v] + distinct[v];
    graph.neighbours.resize(static_cast<std::size_t>(graph.offsets.back()));
    graph.lengths.resize(static_cast<std::size_t>(graph.offsets.back()));
    runParts(vertex_parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(vertex_count, vertex_parts, part);
             v < partStart(vertex_count, vertex_parts, part + 1); ++v) {
            const std::int64_t from = listed.offsets[static_cast<std::size_t>(v)];
            // i runs through the packed range and j through the loose one. The bound on i stops j
            // before the leftovers behind the distinct neighbours.
            for (std::int64_t i = graph.offsets[static_cast<std::size_t>(v)], j = from;
                 i < graph.offsets[static_cast<std::size_t>(v) + 1]; ++i, ++j) {
                const std::int32_t n = listed.values[static_cast<std::size_t>(j)];
                // The cast makes the subtraction itself run in double. Seen from the edge's other
                // end only the signs of the differences change, so both directions store the same
                // length.
                const double dx = static_cast<double>(vtx_pos[3 * n]) - vtx_pos[3 * v];
                const double dy = static_cast<double>(vtx_pos[3 * n + 1]) - vtx_pos[3 * v + 1];
                const double dz = static_cast<double>(vtx_pos[3 * n + 2]) - vtx_pos[3 * v + 2];
                graph.neighbours[static_cast<std::size_t>(i)] = n;
                graph.lengths[static_cast<std::size_t>(i)] = std::sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
    });
    return graph;
}

std::vector<double> edgeDistances(const EdgeGraph& graph, const std::uint8_t* source, std::int32_t vertex_count) {
    std::vector<double> distance(static_cast<std::size_t>(vertex_count), std::numeric_limits<double>::infinity());
    for (std::int32_t v = 0; v < vertex_count; ++v)
        if (source[v] != 0) distance[static_cast<std::size_t>(v)] = 0.0;
    // A source whose neighbours are all sources can bring none of them closer.
    DistanceQueue queue;
    for (std::int32_t v = 0; v < vertex_count; ++v) {
        if (source[v] == 0) continue;
        const bool borders = std::any_of(graph.neighbours.begin() + graph.offsets[static_cast<std::size_t>(v)],
                                         graph.neighbours.begin() + graph.offsets[static_cast<std::size_t>(v) + 1],
                                         [&](std::int32_t n) { return source[n] == 0; });
        // With no sources, or nothing but sources, no vertex is pushed and the search ends at
        // once.
        if (borders) queue.push(DistanceQueue::keyOf(0.0), v);
    }
    while (!queue.empty()) {
        const auto [v, key] = queue.pop();
        // The current distance is read, not the one at push time, which may have been higher under
        // the same coarse key. A second entry with that key then passes the test below too, but
        // merely repeats comparisons.
        const double at = distance[static_cast<std::size_t>(v)];
        if (DistanceQueue::keyOf(at) != key) continue; // pushed again, closer, since: taken from there
        for (std::int64_t i = graph.offsets[static_cast<std::size_t>(v)];
             i < graph.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
            const std::int32_t n = graph.neighbours[static_cast<std::size_t>(i)];
            const double through = at + graph.lengths[static_cast<std::size_t>(i)];
            // Strictly less, so ties and zero-length edges push nothing and the loop ends. If n is
            // first reached at 3.0 and later at 2.0, it is queued twice, and the entry keyed for
            // 3.0 is skipped when popped. Lengths are not negative, so the new key is never below
            // the popped one, as the queue demands.
            if (through < distance[static_cast<std::size_t>(n)]) {
                distance[static_cast<std::size_t>(n)] = through;
                queue.push(DistanceQueue::keyOf(through), n);
            }
        }
    }
    return distance;
}

double boxDiagonal(const float* vtx_pos, std::int32_t vertex_count) {
    // Vertex 0 seeds the box below, so an empty mesh has to leave before it is read.
    if (vertex_count == 0) return 0.0;
    double low[3], high[3];
    for (int a = 0; a < 3; ++a) low[a] = high[a] = vtx_pos[a];
    for (std::int64_t v = 1; v < vertex_count; ++v)
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], static_cast<double>(vtx_pos[3 * v + a]));
            high[a] = std::max(high[a], static_cast<double>(vtx_pos[3 * v + a]));
        }
    // Every position counts, even one that no face uses. A box of sides 3, 4 and 12 gives 13.
    const double dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace vexlume::fill
