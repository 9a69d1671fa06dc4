#include "fill/vertex_edges.h"

#include <algorithm>
#include <atomic>

#include "fill/parallel_parts.h"

namespace vexlume::fill {

std::int64_t partsFor(std::int64_t count, int threads) {
    return std::max<std::int64_t>(1, std::min<std::int64_t>(count, 8 * static_cast<std::int64_t>(threads)));
}

VertexEdges vertexEdges(const std::int32_t* pos_idx, const std::int32_t* uv_idx, std::int64_t face_count,
                        std::int32_t vertex_count, int threads) {
    const std::int64_t corner_count = 3 * face_count;
    std::vector<std::atomic<std::int64_t>> next(static_cast<std::size_t>(vertex_count));
    for (std::atomic<std::int64_t>& count : next) count.store(0, std::memory_order_relaxed);
    const std::int64_t corner_parts = partsFor(corner_count, threads);
    auto each_end = [&](std::int64_t part, auto&& visit) {
        for (std::int64_t c = partStart(corner_count, corner_parts, part);
             c < partStart(corner_count, corner_parts, part + 1); ++c) {
            const std::int64_t face = c / 3, k = c % 3;
            for (const std::int64_t step : {1, 2}) {
                const std::int64_t o = 3 * face + (k + step) % 3;
                if (pos_idx[o] == pos_idx[c]) continue;
                visit(pos_idx[c], EdgeEnd{pos_idx[o], uv_idx ? uv_idx[c] : 0, uv_idx ? uv_idx[o] : 0});
            }
        }
    };
    runParts(corner_parts, threads, [&](std::int64_t part) {
        each_end(part, [&](std::int32_t v, EdgeEnd) {
            next[static_cast<std::size_t>(v)].fetch_add(1, std::memory_order_relaxed);
        });
    });
    VertexEdges edges;
    edges.offsets.resize(static_cast<std::size_t>(vertex_count) + 1);
    std::int64_t total = 0;
    for (std::size_t v = 0; v < next.size(); ++v) {
        edges.offsets[v] = total;
        total += next[v].load(std::memory_order_relaxed);
        next[v].store(edges.offsets[v], std::memory_order_relaxed);
    }
    edges.offsets.back() = total;
    edges.ends.resize(static_cast<std::size_t>(total));
    runParts(corner_parts, threads, [&](std::int64_t part) {
        each_end(part, [&](std::int32_t v, EdgeEnd end) {
            const std::int64_t slot = next[static_cast<std::size_t>(v)].fetch_add(1, std::memory_order_relaxed);
            edges.ends[static_cast<std::size_t>(slot)] = end;
        });
    });
    const std::int64_t vertex_parts = partsFor(vertex_count, threads);
    runParts(vertex_parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(vertex_count, vertex_parts, part);
             v < partStart(vertex_count, vertex_parts, part + 1); ++v)
            std::sort(edges.ends.begin() + edges.offsets[static_cast<std::size_t>(v)],
                      edges.ends.begin() + edges.offsets[static_cast<std::size_t>(v) + 1],
                      [](const EdgeEnd& a, const EdgeEnd& b) {
                          if (a.neighbour != b.neighbour) return a.neighbour < b.neighbour;
                          if (a.own_uv != b.own_uv) return a.own_uv < b.own_uv;
                          return a.other_uv < b.other_uv;
                      });
    });
    return edges;
}

bool seamEdge(const EdgeEnd* first, const EdgeEnd* end) {
    return std::any_of(first + 1, end, [&](const EdgeEnd& e) {
        return e.own_uv != first->own_uv || e.other_uv != first->other_uv;
    });
}

} // namespace vexlume::fill
