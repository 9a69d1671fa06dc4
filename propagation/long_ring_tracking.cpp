#include "propagation/long_ring_tracking.h"

#include "propagation/group_offsets.h"

namespace vexlume {

LongRingTracking buildLongRingTracking(const SmoothingRing& ring) {
    const std::size_t vertex_count = ring.offsets.size() - 1;
    LongRingTracking tracking;
    tracking.offsets.assign(vertex_count + 1, 0);
    // The long ring that last met each vertex, so that a member repeated in
    // a ring counts once.
    std::vector<std::int32_t> met_by(vertex_count, -1);
    auto long_ring = [&](std::size_t v) { return ring.offsets[v + 1] - ring.offsets[v] >= kLongRing; };
    for (std::size_t v = 0; v < vertex_count; ++v) {
        if (!long_ring(v)) continue;
        for (std::size_t entry = ring.offsets[v]; entry < ring.offsets[v + 1]; ++entry) {
            const std::size_t member = static_cast<std::size_t>(ring.members[entry].vertex);
            if (met_by[member] == static_cast<std::int32_t>(v)) continue;
            met_by[member] = static_cast<std::int32_t>(v);
            ++tracking.offsets[member + 1];
        }
    }
    prefixSum(tracking.offsets);
    tracking.readers.resize(tracking.offsets.back());
    met_by.assign(vertex_count, -1);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        if (!long_ring(v)) continue;
        for (std::size_t entry = ring.offsets[v]; entry < ring.offsets[v + 1]; ++entry) {
            const std::size_t member = static_cast<std::size_t>(ring.members[entry].vertex);
            if (met_by[member] == static_cast<std::int32_t>(v)) continue;
            met_by[member] = static_cast<std::int32_t>(v);
            tracking.readers[tracking.offsets[member]++] = static_cast<std::int32_t>(v);
        }
    }
    shiftBack(tracking.offsets);
    tracking.vertex_state.assign(vertex_count, kRingChanged);
    return tracking;
}

} // namespace vexlume
