#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "propagation/large_page_allocator.h"
#include "propagation/smoothing_ring.h"

namespace vexlume {

// What lets an entry of a long ring (kLongRing members or more, a pole's
// fan or a vertex that many faces repeat) take over the outcome of the last
// evaluation of its vertex, wherever on the list that was, when none of its
// ring members changed since: an evaluation of such a ring costs as much as
// its members, and a vertex with many members is listed about as many
// times, so evaluating each of its entries would cost the square.
//
// readers: for each vertex u, readers[offsets[u] .. offsets[u + 1]) are the
// listed vertices with a long ring whose ring holds u, each once.
// vertex_state: #V bytes; for a vertex with a long ring, kRingChanged while
// a member changed since its last evaluation (and before the first) and
// kLastFilled when that evaluation gave it a colour.
struct LongRingTracking {
    LargeVector<std::size_t> offsets; // #V + 1
    LargeVector<std::int32_t> readers;
    std::vector<std::uint8_t> vertex_state;
};

constexpr std::uint8_t kRingChanged = 1;
constexpr std::uint8_t kLastFilled = 2;

// The readers of the long rings of `ring`, by count, prefix sum and
// scatter over those rings; every vertex with a long ring starts out
// changed.
LongRingTracking buildLongRingTracking(const SmoothingRing& ring);

// Whether vertex v is in some long ring.
inline bool feedsLongRing(const LongRingTracking& tracking, std::int32_t v) {
    const std::size_t vertex = static_cast<std::size_t>(v);
    return tracking.offsets[vertex] != tracking.offsets[vertex + 1];
}

// After vertex v changed: marks the long rings that hold it changed.
inline void markLongRingsChanged(LongRingTracking& tracking, std::int32_t v) {
    const std::size_t vertex = static_cast<std::size_t>(v);
    for (std::size_t r = tracking.offsets[vertex]; r < tracking.offsets[vertex + 1]; ++r)
        tracking.vertex_state[static_cast<std::size_t>(tracking.readers[r])] |= kRingChanged;
}

} // namespace vexlume
