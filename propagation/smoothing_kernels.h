#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "propagation/float_lanes.h"
#include "propagation/smoothing_ring.h"
#include "propagation/vertex_colors.h"

namespace vexlume {

// What one evaluation of a list entry did.
struct SmoothingOutcome {
    bool filled;  // the entry received a colour
    bool changed; // the vertex's colour bits or its known-state differ now
};

// Bits of the state byte of a list entry.
constexpr std::uint8_t kEntryFilled = 1;        // its last evaluation gave it a colour
constexpr std::uint8_t kEntryRepeats = 2;       // its vertex is that of the entry before it and not in its own ring
constexpr std::uint8_t kEntryLongRing = 4;      // its vertex has a long ring (kLongRing members or more)
constexpr std::uint8_t kEntryFeedsLongRing = 8; // its vertex is in some long ring
// The bits the list fixes, as against those of the last outcome.
constexpr std::uint8_t kEntryMarks = static_cast<std::uint8_t>(~kEntryFilled);

// An evaluation of the entry of vertex v sets v to the distance-weighted
// mean of the colours of its known ring members, read as they are now, and
// marks it known; it changes nothing when no known member gives a positive
// total weight. The kernels differ in the row layout (VertexColors) they
// read; each holds plain pointers to the ring, rows and weights. Whether the
// vertex changed is worked out only with kChanges (else reported false).

// What the kernels read and write: the rings with their weights, the colour
// rows and the vertex weights.
template <typename Weight>
struct SmoothingData {
    const std::size_t* offsets;
    const RingMember* members;
    float* rows;
    Weight* weights;

    const RingMember* ringBegin(std::int32_t v) const { return members + offsets[static_cast<std::size_t>(v)]; }
    const RingMember* ringEnd(std::int32_t v) const { return members + offsets[static_cast<std::size_t>(v) + 1]; }
};

// Up to 3 channels in 16-byte rows whose last lane is the known lane (1.0
// or 0). The weighted sum of the rows carries the total weight in that
// lane, and the mean carries 1.0 there, since total / total is 1. The row of
// a vertex not known is all zero, so with finite weights it adds exactly +0
// to every lane: the same sums as skipping it, as no sum here is ever -0. A
// NaN weight must not reach the sums through a member that is not known, so
// without kFiniteWeights each weight is masked by the member's known lane.
// Whether a vertex is known is read from its row alone, so the weights are
// marked once, after the passes, for the vertex of every filled entry.
template <bool kFiniteWeights, typename Weight, typename MarkKnown>
struct KnownLaneKernel {
    SmoothingData<Weight> data;
    MarkKnown mark_known;

    template <bool kChanges>
    [[gnu::always_inline]] SmoothingOutcome evaluate(std::int32_t v) {
        const RingMember* member = data.ringBegin(v);
        const RingMember* const end = data.ringEnd(v);
        float* const rows = data.rows;
        FloatLanes sum = {};
        auto add = [&](const RingMember& ring_member) {
            const FloatLanes row = loadLanes(rows + static_cast<std::size_t>(ring_member.vertex) * VertexColors::kLanes);
            FloatLanes weight = broadcast(ring_member.weight);
            if constexpr (!kFiniteWeights)
                weight = selectLanes(broadcast(row[VertexColors::kLanes - 1]) > 0.0f, weight, FloatLanes{});
            sum = weight * row + sum;
        };
        // Six members, the ring of an inner vertex of a regular
        // triangulation, without a loop.
        if (end - member == 6) {
            add(member[0]);
            add(member[1]);
            add(member[2]);
            add(member[3]);
            add(member[4]);
            add(member[5]);
        } else {
            // Two members a step, in order: half the loop overhead.
            if ((end - member) & 1) add(*member++);
            for (; member != end; member += 2) {
                add(member[0]);
                add(member[1]);
            }
        }
        const float total = sum[VertexColors::kLanes - 1];
        if (!(total > 0.0f)) return {false, false};
        float* target = rows + static_cast<std::size_t>(v) * VertexColors::kLanes;
        const FloatLanes mean = sum / broadcast(total);
        const bool changed = kChanges && !sameBits(mean, loadLanes(target));
        storeLanes(target, mean);
        return {true, changed};
    }

    // Marks the weight of the vertex of every filled entry; list and
    // entry_state: list_length entries.
    void markFilled(const std::int32_t* list, const std::uint8_t* entry_state, std::size_t list_length) {
        for (std::size_t position = 0; position < list_length; ++position)
            if (entry_state[position] & kEntryFilled) mark_known(data.weights[static_cast<std::size_t>(list[position])]);
    }
};

// 4 channels in 16-byte rows; whether a member is known comes from its
// weight.
template <typename Weight, typename IsKnown, typename MarkKnown>
struct FourLaneKernel {
    SmoothingData<Weight> data;
    IsKnown is_known;
    MarkKnown mark_known;

    template <bool kChanges>
    [[gnu::always_inline]] SmoothingOutcome evaluate(std::int32_t v) {
        const RingMember* member = data.ringBegin(v);
        const RingMember* const end = data.ringEnd(v);
        float* const rows = data.rows;
        Weight* const weights = data.weights;
        FloatLanes sum = {};
        float total = 0.0f;
        for (; member != end; ++member) {
            const float weight = is_known(weights[static_cast<std::size_t>(member->vertex)]) ? member->weight : 0.0f;
            sum = weight * loadLanes(rows + static_cast<std::size_t>(member->vertex) * VertexColors::kLanes) + sum;
            total += weight;
        }
        if (!(total > 0.0f)) return {false, false};
        float* target = rows + static_cast<std::size_t>(v) * VertexColors::kLanes;
        const FloatLanes mean = sum / broadcast(total);
        Weight& weight = weights[static_cast<std::size_t>(v)];
        const bool changed = kChanges && (!is_known(weight) || !sameBits(mean, loadLanes(target)));
        storeLanes(target, mean);
        mark_known(weight);
        return {true, changed};
    }

    // The weights are marked as the entries are filled.
    void markFilled(const std::int32_t*, const std::uint8_t*, std::size_t) {}
};

// Rows of `channels` floats, for more than 4 channels; scratch holds
// channels floats.
template <typename Weight, typename IsKnown, typename MarkKnown>
struct ChannelRowKernel {
    SmoothingData<Weight> data;
    IsKnown is_known;
    MarkKnown mark_known;
    std::int32_t channels;
    float* scratch;

    template <bool kChanges>
    [[gnu::always_inline]] SmoothingOutcome evaluate(std::int32_t v) {
        const std::size_t stride = static_cast<std::size_t>(channels);
        float* const rows = data.rows;
        Weight* const weights = data.weights;
        for (std::int32_t c = 0; c < channels; ++c) scratch[c] = 0.0f;
        float total = 0.0f;
        const RingMember* member = data.ringBegin(v);
        const RingMember* const end = data.ringEnd(v);
        for (; member != end; ++member) {
            if (!is_known(weights[static_cast<std::size_t>(member->vertex)])) continue;
            const float* color = rows + static_cast<std::size_t>(member->vertex) * stride;
            for (std::int32_t c = 0; c < channels; ++c) scratch[c] = member->weight * color[c] + scratch[c];
            total += member->weight;
        }
        if (!(total > 0.0f)) return {false, false};
        Weight& weight = weights[static_cast<std::size_t>(v)];
        float* color = rows + static_cast<std::size_t>(v) * stride;
        // Bits, not values: an unchanged NaN is no change.
        bool changed = kChanges && !is_known(weight);
        for (std::int32_t c = 0; c < channels; ++c) {
            const float mean = scratch[c] / total;
            changed = changed || (kChanges && std::memcmp(&mean, &color[c], sizeof(float)) != 0);
            color[c] = mean;
        }
        mark_known(weight);
        return {true, changed};
    }

    // The weights are marked as the entries are filled.
    void markFilled(const std::int32_t*, const std::uint8_t*, std::size_t) {}
};

} // namespace vexlume
