#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/smoothing_schedule.h"
#include "propagation/vertex_colors.h"
#include "propagation/vertex_ring.h"

namespace vexlume {

// What one evaluation of a list entry did.
struct SmoothingOutcome {
    bool filled;  // the entry received a colour
    bool changed; // the vertex's colour bits or its known-state differ now
};

// Counts of one smoothing run.
struct SmoothingStats {
    std::int64_t passes = 0;
    std::int64_t evaluations = 0; // list entries evaluated, over all passes
    std::int64_t list_length = 0; // entries of the pending list
};

// Four float32 lanes. Arithmetic on them is lane by lane in IEEE single
// precision, the same operations and roundings as on each float alone.
typedef float FloatLanes __attribute__((vector_size(16)));

// Sets vertex v to the distance-weighted mean of the colours of its known
// ring members, read as they are now, and marks it known. Changes nothing
// when no known member gives a positive total weight.
// kChannels: the channel count when fixed at compile time (the sums then
// live in registers: for 3 and 4 channels in the lanes of one vector, each
// product and sum the one of the scalar loop), 0 to take it from
// vertex_color.
// edge_weight: one weight per ring entry; scratch: channels floats, used
// when kChannels is 0.
template <int kChannels, typename Weight, typename IsKnown, typename MarkKnown>
SmoothingOutcome smoothVertex(const VertexRing& ring, const std::vector<float>& edge_weight,
                              std::vector<Weight>& vertex_weight, VertexColors& vertex_color, std::int32_t v,
                              float* scratch, IsKnown& is_known, MarkKnown& mark_known) {
    constexpr bool kLanes = kChannels == 3 || kChannels == 4;
    const std::int32_t channels = kChannels > 0 ? kChannels : vertex_color.channels;
    const std::size_t stride = static_cast<std::size_t>(channels);
    FloatLanes lane_sum = {0.0f, 0.0f, 0.0f, 0.0f};
    float fixed_accumulator[kChannels > 0 ? kChannels : 1];
    float* accumulator = kChannels > 0 ? fixed_accumulator : scratch;
    if constexpr (!kLanes)
        for (std::int32_t c = 0; c < channels; ++c) accumulator[c] = 0.0f;
    float total = 0.0f;
    float* colors = vertex_color.values.data();
    const std::int32_t* neighbors = ring.neighbors.data();
    const float* weights = edge_weight.data();
    const Weight* known = vertex_weight.data();
    const std::size_t end = ring.offsets[static_cast<std::size_t>(v) + 1];
    for (std::size_t entry = ring.offsets[static_cast<std::size_t>(v)]; entry < end; ++entry) {
        const std::int32_t u = neighbors[entry];
        if (!is_known(known[u])) continue;
        const float w = weights[entry];
        const float* color = colors + static_cast<std::size_t>(u) * stride;
        if constexpr (kLanes) {
            // With 3 channels the fourth lane holds the next row's first
            // value (or the padding after the last row) and is never read.
            FloatLanes lanes;
            std::memcpy(&lanes, color, sizeof(lanes));
            lane_sum = w * lanes + lane_sum;
        } else {
            for (std::int32_t c = 0; c < channels; ++c) accumulator[c] = w * color[c] + accumulator[c];
        }
        total += w;
    }
    if (!(total > 0.0f)) return {false, false};

    float lane_mean[4];
    float* mean = accumulator;
    if constexpr (kLanes) {
        const FloatLanes quotient = lane_sum / total;
        std::memcpy(lane_mean, &quotient, sizeof(lane_mean));
        mean = lane_mean;
    } else {
        for (std::int32_t c = 0; c < channels; ++c) accumulator[c] = accumulator[c] / total;
    }
    Weight& weight = vertex_weight[static_cast<std::size_t>(v)];
    float* color = colors + static_cast<std::size_t>(v) * stride;
    // Bits, not values: an unchanged NaN is no change. Compared as one block
    // when the channel count is fixed; with none, there is nothing to compare.
    bool changed = !is_known(weight);
    if constexpr (kChannels > 0) {
        changed = changed || std::memcmp(mean, color, kChannels * sizeof(float)) != 0;
        std::memcpy(color, mean, kChannels * sizeof(float));
    } else {
        for (std::int32_t c = 0; c < channels; ++c) {
            changed = changed || std::memcmp(&mean[c], &color[c], sizeof(float)) != 0;
            color[c] = mean[c];
        }
    }
    mark_known(weight);
    return {true, changed};
}

// smoothPropagate for one channel count; see there.
template <int kChannels, typename Weight, typename IsKnown, typename MarkKnown>
SmoothingStats smoothPropagateChannels(const VertexRing& ring, const std::vector<float>& edge_weight,
                                       std::vector<Weight>& vertex_weight, VertexColors& vertex_color,
                                       const std::vector<std::int32_t>& pending_vertices, IsKnown& is_known,
                                       MarkKnown& mark_known) {
    const std::size_t list_length = pending_vertices.size();
    std::vector<float> scratch(kChannels > 0 ? 0 : static_cast<std::size_t>(vertex_color.channels));
    std::vector<std::uint8_t> filled(list_length, 0); // outcome of each entry's last evaluation
    std::int64_t unfilled_count = static_cast<std::int64_t>(list_length);
    SmoothingStats stats;
    stats.list_length = static_cast<std::int64_t>(list_length);

    auto evaluate = [&](std::size_t position) {
        const SmoothingOutcome outcome =
            smoothVertex<kChannels>(ring, edge_weight, vertex_weight, vertex_color, pending_vertices[position],
                                    scratch.data(), is_known, mark_known);
        unfilled_count += filled[position] - static_cast<std::int64_t>(outcome.filled);
        filled[position] = outcome.filled;
        ++stats.evaluations;
        return outcome.changed;
    };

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
                if (!evaluate(position)) continue;
                if (changes.size() < change_limit)
                    changes.emplace_back(pending_vertices[position], static_cast<std::uint32_t>(position));
                else
                    many_changes = true;
            }
            if (!many_changes && changes.empty()) {
                settled = true;
            } else if (!many_changes) {
                if (readers.positions.empty()) {
                    readers = buildSmoothingReaders(ring, pending_vertices);
                    current.queued.assign(list_length, 0);
                    next.queued.assign(list_length, 0);
                }
                for (const auto& [vertex, position] : changes) queueReaders(readers, vertex, position, nullptr, next);
                queued_passes = true;
                settled = next.heap.empty();
            }
        } else {
            std::swap(current, next);
            while (!current.heap.empty()) {
                const std::uint32_t position = popPosition(current);
                if (evaluate(position)) queueReaders(readers, pending_vertices[position], position, &current, next);
            }
            settled = next.heap.empty();
            if (next.heap.size() > list_length / 4) {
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
// ring members (smoothVertex). Passes stop once the count of unfilled entries
// has stayed the same often enough: patience starts at 2, drops by one after
// a pass whose count equals the previous pass's (0 before the first) and
// grows by one otherwise, and the passes end when it reaches 0.
//
// An entry whose ring members did not change since its last evaluation
// would repeat its outcome, so once few entries change per pass, a pass
// evaluates only the entries that read a vertex changed since they last
// ran (changes made at or before an entry's position reach it in the next
// pass), and keeps the other entries' outcomes. Results and pass counts are
// those of evaluating every entry in every pass.
//
// is_known(Weight) -> bool tells whether a member contributes;
// mark_known(Weight&) updates the weight of a vertex that got a colour.
// edge_weight: one weight per ring entry of every listed vertex.
template <typename Weight, typename IsKnown, typename MarkKnown>
SmoothingStats smoothPropagate(const VertexRing& ring, const std::vector<float>& edge_weight,
                               std::vector<Weight>& vertex_weight, VertexColors& vertex_color,
                               const std::vector<std::int32_t>& pending_vertices, IsKnown is_known,
                               MarkKnown mark_known) {
    switch (vertex_color.channels) {
    case 1:
        return smoothPropagateChannels<1>(ring, edge_weight, vertex_weight, vertex_color, pending_vertices, is_known,
                                          mark_known);
    case 3:
        return smoothPropagateChannels<3>(ring, edge_weight, vertex_weight, vertex_color, pending_vertices, is_known,
                                          mark_known);
    case 4:
        return smoothPropagateChannels<4>(ring, edge_weight, vertex_weight, vertex_color, pending_vertices, is_known,
                                          mark_known);
    default:
        return smoothPropagateChannels<0>(ring, edge_weight, vertex_weight, vertex_color, pending_vertices, is_known,
                                          mark_known);
    }
}

} // namespace vexlume
