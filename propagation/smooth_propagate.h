#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "propagation/long_ring_tracking.h"
#include "propagation/smoothing_kernels.h"
#include "propagation/smoothing_ring.h"
#include "propagation/smoothing_schedule.h"
#include "propagation/vertex_colors.h"

namespace vexlume {

// Counts of one smoothing run.
struct SmoothingStats {
    std::int64_t passes = 0;
    std::int64_t evaluations = 0; // list entries evaluated, over all passes (repeats taken over included)
    std::int64_t list_length = 0; // entries of the pending list
};

// evaluatePosition for an entry of a long ring or of a vertex in one, out
// of the loops over the other entries. An entry of a long ring takes over
// the outcome of its vertex's last evaluation while none of the ring's
// members changed since; an entry whose vertex feeds a long ring works out
// whether it changed, and marks those rings changed when it did.
template <typename Kernel>
[[gnu::noinline]] SmoothingOutcome evaluateLongRingPosition(Kernel& kernel, const std::int32_t* list,
                                                            std::uint8_t* __restrict entry_state,
                                                            std::size_t position, bool after_previous,
                                                            LongRingTracking& tracking) {
    const std::uint8_t state = entry_state[position];
    const std::int32_t v = list[position];
    SmoothingOutcome outcome;
    if (state & kEntryLongRing) {
        std::uint8_t& vertex = tracking.vertex_state[static_cast<std::size_t>(v)];
        if (vertex & kRingChanged) {
            outcome = kernel.template evaluate<true>(v);
            // Set before the marks below, which reach v again when it is in its own ring.
            const std::uint8_t marks = vertex & static_cast<std::uint8_t>(~(kRingChanged | kLastFilled));
            vertex = static_cast<std::uint8_t>(marks | (outcome.filled ? kLastFilled : 0));
        } else {
            outcome = {(vertex & kLastFilled) != 0, false};
        }
    } else if (state & kEntryRepeats && after_previous) {
        outcome = {(entry_state[position - 1] & kEntryFilled) != 0, false};
    } else {
        outcome = kernel.template evaluate<true>(v);
    }
    if (outcome.changed && state & kEntryFeedsLongRing) markLongRingsChanged(tracking, v);
    entry_state[position] = static_cast<std::uint8_t>((state & kEntryMarks) | outcome.filled);
    return outcome;
}

// Evaluates a list position, or takes over the outcome of an earlier
// evaluation of its vertex when nothing the entry reads has changed since:
// that of the position before it when the entry repeats its vertex and
// after_previous says that the position before it was the last evaluated
// in the same pass; with kLongRings, that of the last evaluation of the
// vertex of a long ring (see evaluateLongRingPosition, and tracking).
// Records in entry_state whether the entry was filled. The outcome tells
// whether the vertex changed with kChanges, and may with kLongRings.
template <bool kChanges, bool kLongRings, typename Kernel>
[[gnu::always_inline]] inline SmoothingOutcome evaluatePosition(Kernel& kernel, const std::int32_t* list,
                                                                std::uint8_t* __restrict entry_state,
                                                                std::size_t position, bool after_previous,
                                                                LongRingTracking* tracking) {
    const std::uint8_t state = entry_state[position];
    if constexpr (kLongRings)
        if (state >= kEntryLongRing) [[unlikely]]
            return evaluateLongRingPosition(kernel, list, entry_state, position, after_previous, *tracking);
    const SmoothingOutcome outcome = state & kEntryRepeats && after_previous
                                         ? SmoothingOutcome{(entry_state[position - 1] & kEntryFilled) != 0, false}
                                         : kernel.template evaluate<kChanges>(list[position]);
    entry_state[position] = static_cast<std::uint8_t>((state & kEntryMarks) | outcome.filled);
    return outcome;
}

// Marks the entries of entry_state that repeat the entry before them and,
// with kLongRings, those of vertices with a long ring and those of vertices
// in one, in one walk over the list. Whether a vertex of a long ring is in
// its own ring comes from tracking (such a ring can be as long as the list,
// and its vertex repeat as often); other rings are short.
template <bool kLongRings>
void markTakeOvers(const SmoothingRing& ring, const std::int32_t* list, std::uint8_t* __restrict entry_state,
                   std::size_t list_length, const LongRingTracking* tracking) {
    static_assert(kHasLongRing == kEntryLongRing && kFeedsLongRing == kEntryFeedsLongRing);
    const std::uint8_t* const vertex_state = kLongRings ? tracking->vertex_state.data() : nullptr;
    std::int32_t previous = -1;
    for (std::size_t position = 0; position < list_length; ++position) {
        const std::int32_t v = list[position];
        const std::uint8_t marks = kLongRings ? vertex_state[static_cast<std::size_t>(v)] : 0;
        std::uint8_t state = marks & kVertexMarks;
        if (v == previous && !(marks & kHasLongRing ? (marks & kReadsItself) != 0 : readsItself(ring, v)))
            state |= kEntryRepeats;
        entry_state[position] = state;
        previous = v;
    }
}

// The changes a full pass makes, kept while few enough to switch to queued
// passes after it.
struct PassChanges {
    std::vector<std::pair<std::int32_t, std::uint32_t>> changes; // (vertex, list position)
    std::size_t limit = 0;
    bool many = false; // more than `limit` changed
};

// The most full passes run as one group, and the most of them on the list
// at once (the loop over them is unrolled).
constexpr int kMaxGroupPasses = 16;
constexpr int kMaxPassesOnList = 3;

// Up to `passes` (at most kPasses) full passes over the list, each at least
// `lag` positions behind the one before it (exactPipelineLag, or
// SmoothingRing::pipeline_lag's bound on it), at most kMaxPassesOnList at
// once, so that their chains of dependent evaluations overlap. A pass begins
// only once the pass before it has changed more entries than queued passes
// keep: the passes that run are the full passes that would run one after
// the other. Counts the unfilled entries of each pass in
// unfilled[0 .. kPasses), keeps the changes of the last one in last_pass and
// returns how many passes ran.
template <int kPasses, bool kLongRings, typename Kernel>
int fullPasses(Kernel kernel, const std::int32_t* list, std::uint8_t* __restrict entry_state,
               std::size_t list_length, std::size_t lag, int passes, PassChanges& last_pass,
               std::int64_t* unfilled, LongRingTracking* tracking) {
    constexpr std::size_t kNever = ~std::size_t(0);
    std::size_t start[kPasses] = {}; // the step at which each pass began
    std::int64_t counts[kPasses] = {};
    int first = 0;                   // passes [first, begun) are on the list
    int begun = 1;
    std::size_t next_start = kNever; // the step at which pass `begun` begins
    last_pass.changes.clear();
    bool many = false;               // about the last pass begun

    // Steps [step, end) with passes [first, first + kActive) on the list;
    // with kTrack the last of them keeps its changes, until it has many.
    std::size_t step = 0;
    auto run = [&](auto active, auto track, std::size_t end) {
        constexpr int kActive = decltype(active)::value;
        constexpr bool kTrack = decltype(track)::value;
        // Per pass on the list, in locals: where it began, and its count.
        std::size_t began[kActive];
        std::int64_t unfilled_here[kActive] = {};
        for (int k = 0; k < kActive; ++k) began[k] = start[first + k];
        std::size_t at = step;
        for (; at < end && !(kTrack && many); ++at) {
#pragma GCC unroll 3
            for (int k = 0; k < kActive; ++k) {
                const std::size_t position = at - began[k];
                const bool tracked = kTrack && k == kActive - 1;
                const SmoothingOutcome outcome =
                    tracked ? evaluatePosition<true, kLongRings>(kernel, list, entry_state, position, true, tracking)
                            : evaluatePosition<false, kLongRings>(kernel, list, entry_state, position, true, tracking);
                unfilled_here[k] += !outcome.filled;
                if (!tracked || !outcome.changed) continue;
                if (last_pass.changes.size() < last_pass.limit)
                    last_pass.changes.emplace_back(list[position], static_cast<std::uint32_t>(position));
                else
                    many = true;
            }
        }
        for (int k = 0; k < kActive; ++k) counts[first + k] += unfilled_here[k];
        step = at;
    };
    auto run_active = [&](auto track, std::size_t end) {
        switch (begun - first) {
        case 1: return run(std::integral_constant<int, 1>{}, track, end);
        case 2: return run(std::integral_constant<int, std::min(2, kPasses)>{}, track, end);
        default: return run(std::integral_constant<int, std::min(kMaxPassesOnList, kPasses)>{}, track, end);
        }
    };
    while (first < begun) {
        // Up to the next event: the first pass leaves the list, or the next one begins.
        const std::size_t end = std::min(start[first] + list_length, next_start);
        if (!many) run_active(std::true_type{}, end);
        // The next pass waits for the lag, and for a place on the list.
        if constexpr (kPasses > 1)
            if (many && begun < passes && next_start == kNever) {
                next_start = std::max(step + 1, start[begun - 1] + lag);
                if (kPasses > kMaxPassesOnList && begun - first == kMaxPassesOnList)
                    next_start = std::max(next_start, start[first] + list_length);
            }
        run_active(std::false_type{}, std::min(start[first] + list_length, next_start));
        if (step == next_start) {
            start[begun++] = step;
            next_start = kNever;
            last_pass.changes.clear();
            many = false;
        }
        if (step == start[first] + list_length) ++first;
    }
    for (int pass = 0; pass < kPasses; ++pass) unfilled[pass] = counts[pass];
    last_pass.many = many;
    return begun;
}

// fullPasses with the take-overs of long rings (tracking given, and marked
// in entry_state) or without.
template <int kPasses, typename Kernel>
int fullPasses(LongRingTracking* tracking, Kernel kernel, const std::int32_t* list,
               std::uint8_t* __restrict entry_state, std::size_t list_length, std::size_t lag, int passes,
               PassChanges& last_pass, std::int64_t* unfilled) {
    if (tracking)
        return fullPasses<kPasses, true>(kernel, list, entry_state, list_length, lag, passes, last_pass, unfilled,
                                         tracking);
    return fullPasses<kPasses, false>(kernel, list, entry_state, list_length, lag, passes, last_pass, unfilled,
                                      nullptr);
}

// The passes of smoothPropagate over the list, with evaluate(v) ->
// SmoothingOutcome evaluating the entry of vertex v; see there.
template <typename Evaluate>
SmoothingStats runSmoothingPasses(const SmoothingRing& ring, const LargeVector<std::int32_t>& pending_vertices,
                                  Evaluate evaluate) {
    const std::size_t list_length = pending_vertices.size();
    const std::int32_t* const list = pending_vertices.data();
    // Each entry's state: the outcome of its last evaluation, and the entry
    // before it whose outcome it may take over.
    std::vector<std::uint8_t> entry_states(list_length, 0);
    std::uint8_t* const entry_state = entry_states.data();
    LongRingTracking long_ring_tracking;
    LongRingTracking* const tracking = ring.long_rings ? &long_ring_tracking : nullptr;
    if (tracking) long_ring_tracking = buildLongRingTracking(ring);
    if (tracking)
        markTakeOvers<true>(ring, list, entry_state, list_length, tracking);
    else
        markTakeOvers<false>(ring, list, entry_state, list_length, nullptr);
    const bool fits = incrementalSmoothingFits(ring, pending_vertices);
    SmoothingStats stats;
    stats.list_length = static_cast<std::int64_t>(list_length);

    // Full passes follow each other a lag apart, when the lag leaves some of
    // the list to overlap. The bound from the corner spans is cheap and near
    // the exact lag when a vertex's faces are listed close together; when it
    // leaves little to overlap, the exact lag may leave much more (faces
    // listed in two halves: all first triangles of the quads, then all
    // second ones, meet every vertex about half a list apart, which the bound
    // makes twice the list).
    // Groups of more than kMaxPassesOnList passes only with the exact lag:
    // with the bound, groups of 3 passes have measured the fastest.
    std::size_t lag = ring.pipeline_lag;
    std::int32_t passes_in_flight = kMaxPassesOnList;
    if (lag >= list_length / 4) {
        lag = exactPipelineLag(ring, pending_vertices);
        passes_in_flight = lag < list_length ? kMaxGroupPasses : 1;
    }

    PassChanges last_pass;
    last_pass.limit = fits ? list_length / 32 : 0;
    SmoothingReaders readers;
    PassQueue current, next;
    bool queued_passes = false;
    std::size_t last_position = list_length;

    std::int64_t unfilled_count = static_cast<std::int64_t>(list_length);
    std::int64_t previous_unfilled_count = 0;
    std::int32_t patience = 2;
    while (true) {
        bool settled = false; // no entry needs evaluating in the next pass
        std::int64_t unfilled[kMaxGroupPasses] = {};
        std::int32_t passes = 1;
        if (!queued_passes) {
            // Passes in one group are begun only while patience cannot run
            // out before the last of them.
            const std::int32_t group = std::min(patience, passes_in_flight);
            if (group > 3)
                passes = fullPasses<kMaxGroupPasses>(tracking, evaluate, list, entry_state, list_length, lag, group,
                                                     last_pass, unfilled);
            else if (group == 3)
                passes = fullPasses<3>(tracking, evaluate, list, entry_state, list_length, lag, 3, last_pass, unfilled);
            else if (group == 2)
                passes = fullPasses<2>(tracking, evaluate, list, entry_state, list_length, lag, 2, last_pass, unfilled);
            else
                passes = fullPasses<1>(tracking, evaluate, list, entry_state, list_length, lag, 1, last_pass, unfilled);
            last_position = list_length - 1;
            stats.evaluations += passes * static_cast<std::int64_t>(list_length);
            if (!last_pass.many && last_pass.changes.empty()) {
                settled = true;
            } else if (!last_pass.many) {
                if (readers.positions.empty()) {
                    readers = buildSmoothingReaders(ring, pending_vertices);
                    current = emptyPassQueue(list_length);
                    next = emptyPassQueue(list_length);
                }
                for (const auto& [vertex, position] : last_pass.changes)
                    queueReaders(readers, vertex, position, nullptr, next, tracking != nullptr);
                queued_passes = true;
                settled = next.count == 0;
            }
        } else {
            std::swap(current, next);
            std::int64_t unfilled_change = 0;
            for (std::uint64_t queued = popPosition(current, 0); queued != kNoPosition;
                 queued = popPosition(current, queued + 1)) {
                const std::size_t position = static_cast<std::size_t>(queued);
                ++stats.evaluations;
                const std::int32_t v = list[position];
                const bool was_filled = (entry_state[position] & kEntryFilled) != 0;
                const bool after_previous = last_position + 1 == position;
                SmoothingOutcome outcome;
                if (tracking) {
                    // The entries of a long ring that were not queued keep the
                    // outcome of their vertex's last evaluation, until it goes
                    // from filled to unfilled or back (at most twice: a NaN
                    // weight ends the filling for good).
                    const std::uint8_t* const vertex_state = tracking->vertex_state.data();
                    const bool long_ring = entry_state[position] & kEntryLongRing;
                    const std::uint8_t filled_before = vertex_state[v] & kLastFilled;
                    outcome =
                        evaluatePosition<true, true>(evaluate, list, entry_state, position, after_previous, tracking);
                    if (long_ring && (vertex_state[v] & kLastFilled) != filled_before)
                        queueEntries(readers, v, static_cast<std::uint32_t>(position), current, next);
                } else {
                    outcome =
                        evaluatePosition<true, false>(evaluate, list, entry_state, position, after_previous, nullptr);
                }
                last_position = position;
                unfilled_change += was_filled - static_cast<std::int64_t>(outcome.filled);
                if (outcome.changed)
                    queueReaders(readers, v, static_cast<std::uint32_t>(position), &current, next, tracking != nullptr);
            }
            unfilled[0] = unfilled_count + unfilled_change;
            settled = next.count == 0;
            // An entry of a queued pass costs several times one of a full
            // pass (every change queues the positions of its readers), so
            // past a sixteenth of the list a full pass is the cheaper.
            if (next.count > list_length / 16) {
                clearQueue(next);
                queued_passes = false;
            }
        }
        for (std::int32_t pass = 0; pass < passes; ++pass) {
            unfilled_count = unfilled[pass];
            ++stats.passes;
            patience += unfilled_count == previous_unfilled_count ? -1 : 1;
            previous_unfilled_count = unfilled_count;
        }
        if (patience <= 0) break;
        if (settled) {
            // Every further pass repeats this count, so patience runs out
            // one pass at a time with nothing changing.
            stats.passes += patience;
            break;
        }
    }
    evaluate.markFilled(list, entry_state, list_length);
    return stats;
}

// Fills the vertices of pending_vertices by repeated in-place passes over the
// list: every entry, duplicates included, takes the weighted mean of its known
// ring members. Passes stop once the count of unfilled entries has stayed the
// same often enough: patience starts at 2, drops by one after a pass whose
// count equals the previous pass's (0 before the first) and grows by one
// otherwise, and the passes end when it reaches 0.
//
// An entry whose ring members did not change since its last evaluation
// would repeat its outcome, so once few entries change per pass, a pass
// evaluates only the entries that read a vertex changed since they last
// ran (changes made at or before an entry's position reach it in the next
// pass), and keeps the other entries' outcomes; an entry that repeats the
// vertex of the entry just evaluated takes over its outcome, and so does an
// entry of a long ring (a pole's fan, a vertex of many repeated faces) from
// the last evaluation of its vertex, anywhere before it, while none of its
// ring members changed since. Full passes
// that are sure to run, up to sixteen, run as a group, up to three at once,
// each a lag behind the one before it, past which no entry writes what an earlier one reads or
// the other way round: every entry sees what it would see with the passes
// one after the other, and the chains of dependent entries of the passes
// overlap. Results and pass counts are those of evaluating every entry in
// every pass, one pass after the other.
//
// is_known(Weight) -> bool tells whether a member contributes;
// mark_known(Weight&) updates the weight of a vertex that got a colour.
// ring: the rings of the listed vertices with their weights; vertex_weight:
// #V; vertex_color: #V rows, with the known lane set where it has one.
template <typename Weight, typename IsKnown, typename MarkKnown>
SmoothingStats smoothPropagate(const SmoothingRing& ring, LargeVector<Weight>& vertex_weight,
                               VertexColors& vertex_color, const LargeVector<std::int32_t>& pending_vertices,
                               IsKnown is_known, MarkKnown mark_known) {
    const SmoothingData<Weight> data{ring.offsets.data(), ring.members.data(), vertex_color.values.data(),
                                     vertex_weight.data()};
    if (VertexColors::hasKnownLane(vertex_color.channels)) {
        if (ring.finite_weights)
            return runSmoothingPasses(ring, pending_vertices, KnownLaneKernel<true, Weight, MarkKnown>{data, mark_known});
        return runSmoothingPasses(ring, pending_vertices, KnownLaneKernel<false, Weight, MarkKnown>{data, mark_known});
    }
    if (vertex_color.channels == VertexColors::kLanes)
        return runSmoothingPasses(ring, pending_vertices,
                                  FourLaneKernel<Weight, IsKnown, MarkKnown>{data, is_known, mark_known});
    std::vector<float> scratch(static_cast<std::size_t>(vertex_color.channels));
    return runSmoothingPasses(ring, pending_vertices,
                              ChannelRowKernel<Weight, IsKnown, MarkKnown>{data, is_known, mark_known,
                                                                           vertex_color.channels, scratch.data()});
}

} // namespace vexlume
