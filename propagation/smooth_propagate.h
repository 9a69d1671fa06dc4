#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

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

// Evaluates a list position, or takes over the outcome of the position
// before it when take_over says that was the last evaluated in the same
// pass and it is an entry of the same vertex: between the two nothing the
// entry reads has changed, unless the vertex is in its own ring. Records
// whether the entry was filled.
template <bool kChanges, typename Kernel>
[[gnu::always_inline]] inline SmoothingOutcome evaluatePosition(Kernel& kernel, const SmoothingRing& ring,
                                                                const std::int32_t* list,
                                                                std::uint8_t* __restrict filled,
                                                                std::size_t position, bool take_over) {
    const std::int32_t v = list[position];
    const SmoothingOutcome outcome = take_over && v == list[position - 1] && !readsItself(ring, v)
                                         ? SmoothingOutcome{filled[position - 1] != 0, false}
                                         : kernel.template evaluate<kChanges>(v);
    filled[position] = outcome.filled;
    return outcome;
}

// The changes a full pass makes, kept while few enough to switch to queued
// passes after it.
struct PassChanges {
    std::vector<std::pair<std::int32_t, std::uint32_t>> changes; // (vertex, list position)
    std::size_t limit = 0;
    bool many = false; // more than `limit` changed

};

// kPasses full passes over the list, each `lag` positions behind the one
// before it (SmoothingRing::pipeline_lag), so that their chains of dependent evaluations
// overlap. Counts the unfilled entries of each pass in unfilled and keeps
// the changes of the last one.
template <int kPasses, typename Kernel>
void fullPasses(Kernel kernel, const SmoothingRing& ring, const std::int32_t* list, std::uint8_t* __restrict filled,
                std::size_t list_length, std::size_t lag, PassChanges& last_pass, std::int64_t (&unfilled)[kPasses]) {
    last_pass.changes.clear();
    bool many_changes = false;
    std::int64_t counts[kPasses] = {};
    // Changes are worked out only while they may still be kept.
    auto entry = [&](auto track_changes, int pass, std::size_t position) {
        constexpr bool kTrack = decltype(track_changes)::value;
        const SmoothingOutcome outcome =
            evaluatePosition<kTrack>(kernel, ring, list, filled, position, position > 0);
        counts[pass] += !outcome.filled;
        if (!kTrack || pass != kPasses - 1 || !outcome.changed) return;
        if (last_pass.changes.size() < last_pass.limit)
            last_pass.changes.emplace_back(list[position], static_cast<std::uint32_t>(position));
        else
            many_changes = true;
    };
    const std::size_t spread = static_cast<std::size_t>(kPasses - 1) * lag;
    const std::size_t steps = list_length + spread;
    // Steps [step, end): where only some of the passes are on the list
    // (partial), each is checked.
    std::size_t step = 0;
    auto run = [&](auto track_changes, std::size_t end, bool partial) {
        for (; step < end && (!decltype(track_changes)::value || !many_changes); ++step) {
            if (partial) {
                for (int pass = 0; pass < kPasses; ++pass) {
                    const std::size_t behind = static_cast<std::size_t>(pass) * lag;
                    if (step >= behind && step - behind < list_length) entry(track_changes, pass, step - behind);
                }
            } else {
#pragma GCC unroll 3
                for (int pass = 0; pass < kPasses; ++pass)
                    entry(track_changes, pass, step - static_cast<std::size_t>(pass) * lag);
            }
        }
    };
    const std::size_t ends[3] = {std::min(spread, steps), std::max(list_length, std::min(spread, steps)), steps};
    for (int range = 0; range < 3; ++range) {
        const bool partial = range != 1;
        run(std::true_type{}, ends[range], partial);
        run(std::false_type{}, ends[range], partial);
    }
    for (int pass = 0; pass < kPasses; ++pass) unfilled[pass] = counts[pass];
    last_pass.many = many_changes;
}

// The passes of smoothPropagate over the list, with evaluate(v) ->
// SmoothingOutcome evaluating the entry of vertex v; see there.
template <typename Evaluate>
SmoothingStats runSmoothingPasses(const SmoothingRing& ring, const std::vector<std::int32_t>& pending_vertices,
                                  Evaluate evaluate) {
    const std::size_t list_length = pending_vertices.size();
    const std::int32_t* const list = pending_vertices.data();
    std::vector<std::uint8_t> position_filled(list_length, 0); // outcome of each entry's last evaluation
    std::uint8_t* const filled = position_filled.data();
    const bool fits = incrementalSmoothingFits(ring, pending_vertices);
    SmoothingStats stats;
    stats.list_length = static_cast<std::int64_t>(list_length);

    // Full passes that are sure to run follow each other a lag apart, when
    // the lag leaves most of the list to overlap.
    constexpr std::int32_t kMaxPassesInFlight = 3;
    const std::size_t lag = ring.pipeline_lag;
    const std::int32_t passes_in_flight = lag < list_length / 4 ? kMaxPassesInFlight : 1;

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
        std::int64_t unfilled[kMaxPassesInFlight] = {};
        std::int32_t passes = 1;
        if (!queued_passes) {
            // Passes in flight together are begun only while patience cannot
            // run out before the last of them.
            passes = std::min(patience, passes_in_flight);
            if (passes == 3) {
                fullPasses<3>(evaluate, ring, list, filled, list_length, lag, last_pass, unfilled);
            } else if (passes == 2) {
                std::int64_t counts[2];
                fullPasses<2>(evaluate, ring, list, filled, list_length, lag, last_pass, counts);
                std::copy_n(counts, 2, unfilled);
            } else {
                std::int64_t counts[1];
                fullPasses<1>(evaluate, ring, list, filled, list_length, lag, last_pass, counts);
                unfilled[0] = counts[0];
            }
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
                    queueReaders(readers, vertex, position, nullptr, next);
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
                const bool was_filled = filled[position] != 0;
                const SmoothingOutcome outcome =
                    evaluatePosition<true>(evaluate, ring, list, filled, position, last_position + 1 == position);
                last_position = position;
                unfilled_change += was_filled - static_cast<std::int64_t>(outcome.filled);
                if (outcome.changed)
                    queueReaders(readers, list[position], static_cast<std::uint32_t>(position), &current, next);
            }
            unfilled[0] = unfilled_count + unfilled_change;
            settled = next.count == 0;
            if (next.count > list_length / 4) {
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
// vertex of the entry just evaluated takes over its outcome. Results and
// pass counts are those of evaluating every entry in every pass.
//
// is_known(Weight) -> bool tells whether a member contributes;
// mark_known(Weight&) updates the weight of a vertex that got a colour.
// ring: the rings of the listed vertices with their weights; vertex_weight:
// #V; vertex_color: #V rows, with the known lane set where it has one.
template <typename Weight, typename IsKnown, typename MarkKnown>
SmoothingStats smoothPropagate(const SmoothingRing& ring, std::vector<Weight>& vertex_weight,
                               VertexColors& vertex_color, const std::vector<std::int32_t>& pending_vertices,
                               IsKnown is_known, MarkKnown mark_known) {
    const std::size_t* offsets = ring.offsets.data();
    const RingMember* members = ring.members.data();
    float* rows = vertex_color.values.data();
    Weight* weights = vertex_weight.data();
    if (VertexColors::hasKnownLane(vertex_color.channels)) {
        if (ring.finite_weights)
            return runSmoothingPasses(ring, pending_vertices,
                                      KnownLaneKernel<true, Weight, MarkKnown>{offsets, members, rows, weights, mark_known});
        return runSmoothingPasses(ring, pending_vertices,
                                  KnownLaneKernel<false, Weight, MarkKnown>{offsets, members, rows, weights, mark_known});
    }
    if (vertex_color.channels == VertexColors::kLanes)
        return runSmoothingPasses(ring, pending_vertices,
                                  FourLaneKernel<Weight, IsKnown, MarkKnown>{offsets, members, rows, weights, is_known,
                                                                             mark_known});
    std::vector<float> scratch(static_cast<std::size_t>(vertex_color.channels));
    return runSmoothingPasses(ring, pending_vertices,
                              ChannelRowKernel<Weight, IsKnown, MarkKnown>{offsets, members, rows, weights, is_known,
                                                                           mark_known, vertex_color.channels,
                                                                           scratch.data()});
}

} // namespace vexlume
