#include "propagation/smoothing_schedule.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "propagation/group_offsets.h"

namespace vexlume {

bool incrementalSmoothingFits(const VertexRing& ring, const std::vector<std::int32_t>& pending_vertices) {
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    return pending_vertices.size() < limit && ring.neighbors.size() < limit;
}

SmoothingReaders buildSmoothingReaders(const VertexRing& ring, const std::vector<std::int32_t>& pending_vertices) {
    const std::size_t vertex_count = ring.offsets.size() - 1;
    SmoothingReaders readers;

    readers.position_offsets.assign(vertex_count + 1, 0);
    for (const std::int32_t v : pending_vertices) ++readers.position_offsets[static_cast<std::size_t>(v) + 1];
    prefixSum(readers.position_offsets);
    readers.positions.resize(pending_vertices.size());
    for (std::size_t position = 0; position < pending_vertices.size(); ++position) {
        const std::size_t v = static_cast<std::size_t>(pending_vertices[position]);
        readers.positions[readers.position_offsets[v]++] = static_cast<std::uint32_t>(position);
    }
    shiftBack(readers.position_offsets);

    auto listed = [&](std::size_t v) { return readers.position_offsets[v] != readers.position_offsets[v + 1]; };
    readers.reader_offsets.assign(vertex_count + 1, 0);
    for (std::size_t v = 0; v < vertex_count; ++v)
        if (listed(v))
            for (std::size_t entry = ring.offsets[v]; entry < ring.offsets[v + 1]; ++entry)
                ++readers.reader_offsets[static_cast<std::size_t>(ring.neighbors[entry]) + 1];
    prefixSum(readers.reader_offsets);
    readers.readers.resize(readers.reader_offsets.back());
    for (std::size_t v = 0; v < vertex_count; ++v)
        if (listed(v))
            for (std::size_t entry = ring.offsets[v]; entry < ring.offsets[v + 1]; ++entry)
                readers.readers[readers.reader_offsets[static_cast<std::size_t>(ring.neighbors[entry])]++] =
                    static_cast<std::int32_t>(v);
    shiftBack(readers.reader_offsets);
    return readers;
}

void pushPosition(PassQueue& queue, std::uint32_t position) {
    if (queue.queued[position]) return;
    queue.queued[position] = 1;
    queue.heap.push_back(position);
    std::push_heap(queue.heap.begin(), queue.heap.end(), std::greater<>());
}

std::uint32_t popPosition(PassQueue& queue) {
    std::pop_heap(queue.heap.begin(), queue.heap.end(), std::greater<>());
    const std::uint32_t position = queue.heap.back();
    queue.heap.pop_back();
    queue.queued[position] = 0;
    return position;
}

void clearQueue(PassQueue& queue) {
    for (const std::uint32_t position : queue.heap) queue.queued[position] = 0;
    queue.heap.clear();
}

void queueReaders(const SmoothingReaders& readers, std::int32_t vertex, std::uint32_t position, PassQueue* current,
                  PassQueue& next) {
    const std::size_t changed = static_cast<std::size_t>(vertex);
    for (std::uint32_t r = readers.reader_offsets[changed]; r < readers.reader_offsets[changed + 1]; ++r) {
        const std::size_t reader = static_cast<std::size_t>(readers.readers[r]);
        for (std::uint32_t p = readers.position_offsets[reader]; p < readers.position_offsets[reader + 1]; ++p) {
            const std::uint32_t reading = readers.positions[p];
            if (reading <= position)
                pushPosition(next, reading);
            else if (current)
                pushPosition(*current, reading);
            else
                break; // a reader's positions ascend
        }
    }
}

} // namespace vexlume
