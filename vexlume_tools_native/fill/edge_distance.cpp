#include "fill/edge_distance.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "fill/parallel_parts.h"

namespace vexlume::fill {

std::vector<double> edgeDistances(const VertexEdges& edges, const float* vtx_pos, const std::uint8_t* source,
                                  std::int32_t vertex_count, int threads) {
    std::vector<double> lengths(edges.ends.size());
    const std::int64_t vertex_parts = partsFor(vertex_count, threads);
    runParts(vertex_parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(vertex_count, vertex_parts, part);
             v < partStart(vertex_count, vertex_parts, part + 1); ++v) {
            for (std::int64_t i = edges.offsets[static_cast<std::size_t>(v)];
                 i < edges.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
                const std::int64_t n = edges.ends[static_cast<std::size_t>(i)].neighbour;
                const double dx = static_cast<double>(vtx_pos[3 * n]) - vtx_pos[3 * v];
                const double dy = static_cast<double>(vtx_pos[3 * n + 1]) - vtx_pos[3 * v + 1];
                const double dz = static_cast<double>(vtx_pos[3 * n + 2]) - vtx_pos[3 * v + 2];
                lengths[static_cast<std::size_t>(i)] = std::sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
    });

    std::vector<double> distance(static_cast<std::size_t>(vertex_count), std::numeric_limits<double>::infinity());
    using Entry = std::pair<double, std::int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (std::int32_t v = 0; v < vertex_count; ++v) {
        if (source[v] == 0) continue;
        distance[static_cast<std::size_t>(v)] = 0.0;
        queue.push({0.0, v});
    }
    while (!queue.empty()) {
        const auto [at, v] = queue.top();
        queue.pop();
        if (at > distance[static_cast<std::size_t>(v)]) continue; // reached more closely since it was queued
        for (std::int64_t i = edges.offsets[static_cast<std::size_t>(v)];
             i < edges.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
            const std::int32_t n = edges.ends[static_cast<std::size_t>(i)].neighbour;
            const double through = at + lengths[static_cast<std::size_t>(i)];
            if (through < distance[static_cast<std::size_t>(n)]) {
                distance[static_cast<std::size_t>(n)] = through;
                queue.push({through, n});
            }
        }
    }
    return distance;
}

double boxDiagonal(const float* vtx_pos, std::int32_t vertex_count) {
    if (vertex_count == 0) return 0.0;
    double low[3], high[3];
    for (int a = 0; a < 3; ++a) low[a] = high[a] = vtx_pos[a];
    for (std::int64_t v = 1; v < vertex_count; ++v)
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], static_cast<double>(vtx_pos[3 * v + a]));
            high[a] = std::max(high[a], static_cast<double>(vtx_pos[3 * v + a]));
        }
    const double dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace vexlume::fill
