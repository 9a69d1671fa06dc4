#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/large_page_allocator.h"

namespace vexlume {

// Rings of at least this many members, a pole's fan, cost enough to
// evaluate that the smoothing passes look for ways around it.
constexpr std::size_t kLongRing = 32;

// A ring member of a listed vertex v and the distance weight of their edge.
struct RingMember {
    std::int32_t vertex;
    float weight; // distanceWeight(v, vertex)
};

// The rings that smoothing reads: those of the vertices in the pending list,
// each member with its weight, so that an evaluation streams through one
// array. The ring of v is members[offsets[v] .. offsets[v + 1]), the same
// members in the same order as in the vertex ring; it is empty for a vertex
// that is not listed.
struct SmoothingRing {
    LargeVector<std::size_t> offsets; // #V + 1
    LargeVector<RingMember> members; // written by the scatter that builds them
    bool finite_weights = true; // no member weight is NaN (none touches a NaN position)
    bool long_rings = false;    // some ring has kLongRing members or more
    std::vector<std::int32_t> long_ring_vertices; // the listed vertices whose ring is that long, ascending
    // A bound on the distance between two positions of the pending list
    // whose entries interact (one writes a vertex the other reads or
    // writes): past it a full pass can follow the one before it on the list.
    // Such vertices are equal or share a face, so twice the widest span of
    // corner indices a listed vertex is met in, plus 2, bounds it. The
    // list's length when corner indices pass 32 bits.
    std::size_t pipeline_lag = 0;
};

// Whether vertex v is in its own ring (a face names it twice).
inline bool readsItself(const SmoothingRing& ring, std::int32_t v) {
    const std::size_t vertex = static_cast<std::size_t>(v);
    for (std::size_t entry = ring.offsets[vertex]; entry < ring.offsets[vertex + 1]; ++entry)
        if (ring.members[entry].vertex == v) return true;
    return false;
}

// Builds the rings of the vertices of pending_vertices from the face_count
// x 3 rows of pos_idx by count, prefix sum and scatter, weighing each member
// as it is placed.
SmoothingRing buildSmoothingRing(const MeshTextureView& view, const LargeVector<std::int32_t>& pending_vertices);

} // namespace vexlume
