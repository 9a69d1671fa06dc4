#pragma once

#include <cstdint>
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

// The passes of smoothPropagate over the list, with evaluate(v) ->
// SmoothingOutcome evaluating the entry of vertex v; see there.
template <typename Evaluate>
SmoothingStats runSmoothingPasses(const SmoothingRing& ring, const std::vector<std::int32_t>& pending_vertices,
                                  Evaluate evaluate) {
    const std::size_t list_length = pending_vertices.size();
    const std::int32_t* const list = pending_vertices.data();
    std::vector<std::uint8_t> position_flags = repeatFlags(ring, pending_vertices);
    std::uint8_t* const flags = position_flags.data();
    std::int64_t unfilled_count = static_cast<std::int64_t>(list_length);
    SmoothingStats stats;
    stats.list_length = static_cast<std::int64_t>(list_length);

    // The outcome of a position; a repeat takes over the one of the position
    // before it when that was the last evaluated (take_over).
    bool last_filled = false;
    auto record = [&](std::size_t position, bool take_over) {
        const std::uint8_t flag = flags[position];
        const SmoothingOutcome outcome =
            take_over && (flag & kRepeat) ? SmoothingOutcome{last_filled, false} : evaluate(list[position]);
        unfilled_count += (flag & kFilled) - static_cast<std::int64_t>(outcome.filled);
        flags[position] = static_cast<std::uint8_t>((flag & kRepeat) | (outcome.filled ? kFilled : 0));
        last_filled = outcome.filled;
        return outcome.changed;
    };
    std::size_t last_position = list_length;

    // Changes of a full pass, kept while few enough to switch to queued passes.
    const std::size_t change_limit = incrementalSmoothingFits(ring, pending_vertices) ? list_length / 32 : 0;
    std::vector<std::pair<std::int32_t, std::uint32_t>> changes; // (vertex, list position)
    SmoothingReaders readers;
    PassQueue current, next;
    bool queued_passes = false;

    std::int64_t previous_unfilled_count = 0;
    std::int32_t patience = 2;
    while (true) {
        bool settled = false; // no entry needs evaluating in the next pass
        if (!queued_passes) {
            changes.clear();
            bool many_changes = false;
            for (std::size_t position = 0; position < list_length; ++position) {
                if (!record(position, true)) continue;
                if (changes.size() < change_limit)
                    changes.emplace_back(list[position], static_cast<std::uint32_t>(position));
                else
                    many_changes = true;
            }
            last_position = list_length - 1;
            stats.evaluations += static_cast<std::int64_t>(list_length);
            if (!many_changes && changes.empty()) {
                settled = true;
            } else if (!many_changes) {
                if (readers.positions.empty()) {
                    readers = buildSmoothingReaders(ring, pending_vertices);
                    current = emptyPassQueue(list_length);
                    next = emptyPassQueue(list_length);
                }
                for (const auto& [vertex, position] : changes) queueReaders(readers, vertex, position, nullptr, next);
                queued_passes = true;
                settled = next.count == 0;
            }
        } else {
            std::swap(current, next);
            for (std::uint64_t queued = popPosition(current, 0); queued != kNoPosition;
                 queued = popPosition(current, queued + 1)) {
                const std::uint32_t position = static_cast<std::uint32_t>(queued);
                ++stats.evaluations;
                const bool take_over = last_position + 1 == position;
                last_position = position;
                if (record(position, take_over)) queueReaders(readers, list[position], position, &current, next);
            }
            settled = next.count == 0;
            if (next.count > list_length / 4) {
                clearQueue(next);
                queued_passes = false;
            }
        }
        ++stats.passes;
        patience += unfilled_count == previous_unfilled_count ? -1 : 1;
        previous_unfilled_count = unfilled_count;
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
