/*
 * Builds, for each vertex, the list of edges its faces lead out along, and tells seams from the
 * runs in such a list. Corners are scattered in parallel into one bucket per start vertex, then
 * each bucket is sorted, which puts the entries for one neighbour side by side. seamEdge relies on
 * that grouping: it takes one such run and compares UV pairs within it.
 */
#include "fill/vertex_edges.h"

#include <algorithm>
#include <utility>

#include "fill/buckets.h"
#include "parallel/parallel_parts.h"

namespace vexlume::fill {

VertexEdges vertexEdges(const std::int32_t* pos_idx, const std::int32_t* uv_idx, std::int64_t face_count,
                        std::int32_t vertex_count, int threads) {
    const std::int64_t corner_count = 3 * face_count;
    const std::int64_t corner_parts = partsFor(corner_count, threads);
    Buckets<EdgeEnd> buckets = scatterIntoBuckets<EdgeEnd>(
        vertex_count, corner_parts, threads, [&](std::int64_t part, auto&& emit) {
            for (std::int64_t c = partStart(corner_count, corner_parts, part);
                 c < partStart(corner_count, corner_parts, part + 1); ++c) {
                const std::int64_t face = c / 3, k = c % 3;
                for (const std::int64_t step : {1, 2}) {
                    // Corner c = 7 is face 2, k = 1, so the steps reach corners 8 and 6; each edge
                    // is thus emitted from both its ends.
                    const std::int64_t o = 3 * face + (k + step) % 3;
                    if (pos_idx[o] == pos_idx[c]) continue;
                    emit(pos_idx[c], EdgeEnd{pos_idx[o], uv_idx ? uv_idx[c] : 0, uv_idx ? uv_idx[o] : 0});
                }
            }
        });
    VertexEdges edges{std::move(buckets.offsets), std::move(buckets.values)};
    const std::int64_t vertex_parts = partsFor(vertex_count, threads);
    runParts(vertex_parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(vertex_count, vertex_parts, part);
             v < partStart(vertex_count, vertex_parts, part + 1); ++v)
            std::sort(edges.ends.begin() + edges.offsets[static_cast<std::size_t>(v)],
                      edges.ends.begin() + edges.offsets[static_cast<std::size_t>(v) + 1],
                      [](const EdgeEnd& a, const EdgeEnd& b) {
                          // All three fields take part, so entries that tie are identical and the
                          // unstable sort still gives one result.
                          if (a.neighbour != b.neighbour) return a.neighbour < b.neighbour;
                          if (a.own_uv != b.own_uv) return a.own_uv < b.own_uv;
                          return a.other_uv < b.other_uv;
                      });
    });
    return edges;
}

bool seamEdge(const EdgeEnd* first, const EdgeEnd* end) {
    // The run must not be empty; a single entry leaves nothing to compare and gives false.
    return std::any_of(first + 1, end, [&](const EdgeEnd& e) {
        return e.own_uv != first->own_uv || e.other_uv != first->other_uv;
    });
}

} // namespace vexlume::fill
