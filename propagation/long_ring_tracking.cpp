/*
 * Records which vertices feed which long rings, so that a change to one vertex can flag the
 * affected rings by a search in sorted pairs.
 */
#include "propagation/long_ring_tracking.h"

#include <algorithm>

namespace vexlume {

LongRingTracking buildLongRingTracking(const SmoothingRing& ring) {
    LongRingTracking tracking;
    tracking.vertex_state.assign(ring.offsets.size() - 1, 0);
    for (const std::int32_t v : ring.long_ring_vertices) {
        const std::size_t vertex = static_cast<std::size_t>(v);
        // OR keeps a kFeedsLongRing bit that an earlier ring may have set on this vertex.
        tracking.vertex_state[vertex] |= kHasLongRing | kRingChanged;
        for (std::size_t entry = ring.offsets[vertex]; entry < ring.offsets[vertex + 1]; ++entry) {
            const std::int32_t member = ring.members[entry].vertex;
            tracking.vertex_state[static_cast<std::size_t>(member)] |= kFeedsLongRing;
            if (member == v) tracking.vertex_state[vertex] |= kReadsItself;
            tracking.readers.emplace_back(member, v);
        }
    }
    // Sorting groups the readers of a member for the binary search and puts repeated pairs side by
    // side for unique.
    std::sort(tracking.readers.begin(), tracking.readers.end());
    tracking.readers.erase(std::unique(tracking.readers.begin(), tracking.readers.end()), tracking.readers.end());
    return tracking;
}

void markLongRingsChanged(LongRingTracking& tracking, std::int32_t v) {
    // Vertex numbers are non-negative, so (v, -1) sorts before the pairs of v: with (3, 7), (3,
    // 9), (5, 7) and v = 3, vertices 7 and 9 are marked.
    const std::pair<std::int32_t, std::int32_t> first_of_v(v, -1);
    auto reader = std::lower_bound(tracking.readers.begin(), tracking.readers.end(), first_of_v);
    for (; reader != tracking.readers.end() && reader->first == v; ++reader)
        tracking.vertex_state[static_cast<std::size_t>(reader->second)] |= kRingChanged;
}

} // namespace vexlume
