#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "propagation/float_lanes.h"
#include "propagation/smoothing_ring.h"

namespace vexlume {

// The running sums of the longest rings, kept from one evaluation of such a
// ring to the next. A sum is a chain of additions in ring order, so a ring
// of thousands of members (a pole) costs thousands of addition latencies;
// between two evaluations of it only the few members evaluated in between
// change, so the next evaluation starts from the sum over the longest
// prefix of members whose rows still have the bits they were summed with:
// the same additions of the same values, so the same bits.
struct LongRingSums {
    std::vector<std::int32_t> vertices; // ascending
    std::vector<std::size_t> starts;    // #vertices + 1, into rows and sums
    std::vector<std::size_t> kept;      // #vertices: members whose row and sum are kept
    std::vector<FloatLanes> rows;       // per member: its row as last summed
    std::vector<FloatLanes> sums;       // per member: the sum up to and including it

    static constexpr std::size_t kLongRing = 64; // fewer members are summed faster than compared

    // The slot of vertex v, or vertices.size() when its sums are not kept.
    std::size_t slot(std::int32_t v) const {
        return static_cast<std::size_t>(std::lower_bound(vertices.begin(), vertices.end(), v) - vertices.begin());
    }
};

// The long rings of `ring` whose sums are kept: those of at least
// kLongRing members, up to one sixteenth of all members in total, so that
// the kept rows and sums (32 bytes a member) stay within 2 bytes a member.
inline LongRingSums longRingSums(const SmoothingRing& ring) {
    LongRingSums sums;
    const std::size_t budget = ring.members.size() / 16;
    std::size_t total = 0;
    sums.starts.push_back(0);
    for (const std::int32_t v : ring.long_rings) {
        const std::size_t vertex = static_cast<std::size_t>(v);
        const std::size_t count = ring.offsets[vertex + 1] - ring.offsets[vertex];
        if (total + count > budget) break;
        total += count;
        sums.vertices.push_back(v);
        sums.starts.push_back(total);
    }
    sums.kept.assign(sums.vertices.size(), 0);
    sums.rows.resize(total);
    sums.sums.resize(total);
    return sums;
}

} // namespace vexlume
