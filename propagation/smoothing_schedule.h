#pragma once

#include <cstdint>
#include <vector>

#include "propagation/smoothing_ring.h"

namespace vexlume {

// The widest distance between two positions of the pending list whose
// entries interact: one writes a vertex that the other reads or writes, so
// their vertices are equal or one is in the other's ring. A full pass can
// follow the one before it that far behind and see what it would see with
// the passes one after the other. Works it out from the first and last
// position of every listed vertex and the rings: what ring.pipeline_lag
// bounds from the corner spans, exactly, for lists whose vertices are met
// far apart (faces listed in two halves). At most ring.pipeline_lag.
std::size_t exactPipelineLag(const SmoothingRing& ring, const LargeVector<std::int32_t>& pending_vertices);

// Who reads whom during smoothing, for evaluating only the list positions
// whose inputs changed. Positions index pending_vertices; every count fits
// in 32 bits (see incrementalSmoothingFits).
struct SmoothingReaders {
    std::vector<std::uint32_t> position_offsets; // #V + 1
    std::vector<std::uint32_t> positions;        // list positions of each vertex, ascending
    std::vector<std::uint32_t> reader_offsets;   // #V + 1
    std::vector<std::int32_t> readers;           // listed vertices whose ring holds the vertex
};

// Whether the list and the ring are small enough for 32-bit positions.
bool incrementalSmoothingFits(const SmoothingRing& ring, const LargeVector<std::int32_t>& pending_vertices);

// Groups the list positions by vertex and transposes the rings of the
// listed vertices.
SmoothingReaders buildSmoothingReaders(const SmoothingRing& ring, const LargeVector<std::int32_t>& pending_vertices);

// List positions to evaluate in one pass, taken in increasing order, each
// at most once: a bit per position, and a bit per word of them that says
// whether it has any set, so that a sparse queue is walked in few steps.
struct PassQueue {
    std::vector<std::uint64_t> positions; // bit p % 64 of word p / 64: p is queued
    std::vector<std::uint64_t> words;     // bit w % 64 of word w / 64: positions[w] != 0
    std::size_t count = 0;                // positions queued
    std::uint64_t lowest = ~std::uint64_t(0); // no queued position lies below it
};

// An empty queue for positions below list_length.
PassQueue emptyPassQueue(std::size_t list_length);

void pushPosition(PassQueue& queue, std::uint32_t position);

// Removes and returns the smallest queued position at or after `from` (and
// at or after queue.lowest), or kNoPosition when there is none.
constexpr std::uint64_t kNoPosition = ~std::uint64_t(0);
std::uint64_t popPosition(PassQueue& queue, std::uint64_t from);

void clearQueue(PassQueue& queue);

// After `vertex` changed while position `position` was evaluated: queues the
// positions of its readers up to `position`, itself included, in `next`, and
// the later ones in `current`. Without `current` (after a pass that
// evaluated every position, so the later ones have seen the change already)
// only `next` receives any. With long_ring_take_overs (the entries of long
// rings take over the outcome of their vertex's last evaluation while no
// member changed), a reader listed kLongRing times or more has only its
// first position after `position` queued in `current`, or without one its
// first position in `next`: its other entries would take over, which
// changes nothing unless the reader's outcome goes from filled to unfilled
// or back (see queueEntries). Queuing them all would cost as many pushes as
// the reader has entries for every member that changes.
void queueReaders(const SmoothingReaders& readers, std::int32_t vertex, std::uint32_t position, PassQueue* current,
                  PassQueue& next, bool long_ring_take_overs);

// Queues every position of `vertex` but `position`: the later ones in
// `current`, the others in `next`; for when the outcome of a vertex whose
// entries take over from each other went from filled to unfilled or back.
void queueEntries(const SmoothingReaders& readers, std::int32_t vertex, std::uint32_t position, PassQueue& current,
                  PassQueue& next);

} // namespace vexlume
