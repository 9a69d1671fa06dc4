#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <utility>
#include <vector>

namespace vexlume::fill {

// The nearest source of each of `count` nodes along a graph's edges: the
// least (distance, source index) over the paths from a source, a path's
// distance its edge lengths added one after the other from the source, in
// doubles. One Dijkstra search from all sources at once, on one thread.
// Returns count source indices, -1 for a node no source reaches.
//   is_source(n): whether node n is a source; each_edge(n, visit) calls
//   visit(neighbour, length) for every edge leaving node n.
template <typename IsSource, typename EachEdge>
std::vector<std::int32_t> nearestSources(std::size_t count, const IsSource& is_source, const EachEdge& each_edge) {
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    std::vector<double> distance(count, std::numeric_limits<double>::infinity());
    std::vector<std::int32_t> source(count, kNone);
    using Entry = std::tuple<double, std::int32_t, std::int32_t>; // distance, source, node
    // The sources, all at distance 0, are taken in order from their list
    // and the nodes reached from the queue, whichever entry is first.
    std::vector<Entry> sources;
    for (std::size_t n = 0; n < count; ++n) {
        if (!is_source(n)) continue;
        distance[n] = 0.0;
        source[n] = static_cast<std::int32_t>(n);
        sources.push_back({0.0, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n)});
    }
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    std::size_t next_source = 0;
    while (next_source < sources.size() || !queue.empty()) {
        Entry entry;
        if (next_source < sources.size() && (queue.empty() || sources[next_source] < queue.top())) {
            entry = sources[next_source++];
        } else {
            entry = queue.top();
            queue.pop();
        }
        const auto [at, from, n] = entry;
        if (at != distance[static_cast<std::size_t>(n)] || from != source[static_cast<std::size_t>(n)])
            continue; // reached more closely since it was queued
        each_edge(static_cast<std::size_t>(n), [&](std::size_t to, double length) {
            const double through = at + length;
            if (std::make_pair(through, from) < std::make_pair(distance[to], source[to])) {
                distance[to] = through;
                source[to] = from;
                queue.push({through, from, static_cast<std::int32_t>(to)});
            }
        });
    }
    for (std::int32_t& s : source)
        if (s == kNone) s = -1;
    return source;
}

} // namespace vexlume::fill
