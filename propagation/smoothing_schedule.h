#pragma once

#include <cstdint>
#include <vector>

#include "propagation/vertex_ring.h"

namespace vexlume {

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
bool incrementalSmoothingFits(const VertexRing& ring, const std::vector<std::int32_t>& pending_vertices);

// Groups the list positions by vertex and transposes the rings of the
// listed vertices.
SmoothingReaders buildSmoothingReaders(const VertexRing& ring, const std::vector<std::int32_t>& pending_vertices);

// List positions to evaluate in one pass, taken in increasing order, each
// at most once.
struct PassQueue {
    std::vector<std::uint32_t> heap;  // min-heap of queued positions
    std::vector<std::uint8_t> queued; // per list position: 1 while in the heap
};

void pushPosition(PassQueue& queue, std::uint32_t position);
std::uint32_t popPosition(PassQueue& queue);
void clearQueue(PassQueue& queue);

// After `vertex` changed while position `position` was evaluated: queues the
// positions of its readers up to `position`, itself included, in `next`, and
// the later ones in `current`. Without `current` (after a pass that
// evaluated every position, so the later ones have seen the change already)
// only `next` receives any.
void queueReaders(const SmoothingReaders& readers, std::int32_t vertex, std::uint32_t position, PassQueue* current,
                  PassQueue& next);

} // namespace vexlume
