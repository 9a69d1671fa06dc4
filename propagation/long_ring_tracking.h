#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "propagation/smoothing_ring.h"

namespace vexlume {

// What lets an entry of a long ring (kLongRing members or more, a pole's
// fan or a vertex that many faces repeat) take over the outcome of the last
// evaluation of its vertex, wherever on the list that was, when none of its
// ring members changed since: an evaluation of such a ring costs as much as
// its members, and a vertex with many members is listed about as many
// times, so evaluating each of its entries would cost the square.
//
// vertex_state: #V bytes. kHasLongRing and kFeedsLongRing (whether the
// vertex is in some long ring) have the values of the entry bits
// kEntryLongRing and kEntryFeedsLongRing; for a vertex with a long ring,
// kRingChanged while a member changed since its last evaluation (and before
// the first), kLastFilled when that evaluation gave it a colour, and
// kReadsItself when it is in its own ring.
// readers: (member, listed vertex with a long ring that holds it), sorted,
// each pair once; there are as many as the long rings have members at most.
struct LongRingTracking {
    std::vector<std::uint8_t> vertex_state;
    std::vector<std::pair<std::int32_t, std::int32_t>> readers;
};

constexpr std::uint8_t kRingChanged = 1;
constexpr std::uint8_t kLastFilled = 2;
constexpr std::uint8_t kHasLongRing = 4;
constexpr std::uint8_t kFeedsLongRing = 8;
constexpr std::uint8_t kReadsItself = 16; // a vertex with a long ring that is in its own ring
constexpr std::uint8_t kVertexMarks = kHasLongRing | kFeedsLongRing; // the entry bits the rings fix

// The tracking of the long rings of `ring` (ring.long_ring_vertices); every
// vertex with a long ring starts out changed.
LongRingTracking buildLongRingTracking(const SmoothingRing& ring);

// After vertex v, which is in some long ring, changed: marks those rings changed.
void markLongRingsChanged(LongRingTracking& tracking, std::int32_t v);

} // namespace vexlume
