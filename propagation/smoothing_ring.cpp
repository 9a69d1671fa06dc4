#include "propagation/smoothing_ring.h"

#include <algorithm>
#include <limits>

#include "propagation/distance_weight.h"
#include "propagation/group_offsets.h"

namespace vexlume {

SmoothingRing buildSmoothingRing(const MeshTextureView& view, const LargeVector<std::int32_t>& pending_vertices) {
    const std::size_t vertex_count = static_cast<std::size_t>(view.vertex_count);
    const std::size_t corner_count = static_cast<std::size_t>(3 * view.face_count);
    const std::int32_t* corners = view.pos_idx_data;
    SmoothingRing ring;
    LargeVector<std::size_t>& offsets = ring.offsets;

    std::vector<std::uint8_t> listed(vertex_count, 0);
    for (const std::int32_t v : pending_vertices) listed[static_cast<std::size_t>(v)] = 1;

    // The ring of v has one member per corner of v. The last corner of each
    // vertex, with its first met in the scatter below, gives the span of
    // corners the vertex is met in.
    offsets.assign(vertex_count + 1, 0);
    const bool spans = corner_count < std::numeric_limits<std::uint32_t>::max();
    LargeVector<std::uint32_t> last_corner(spans ? vertex_count : 0); // written at every corner
    // Without a branch: the last corner is kept for every vertex, and only
    // those of listed ones are read.
    if (spans) {
        for (std::size_t corner = 0; corner < corner_count; ++corner) {
            const std::size_t v = static_cast<std::size_t>(corners[corner]);
            offsets[v + 1] += listed[v];
            last_corner[v] = static_cast<std::uint32_t>(corner);
        }
    } else {
        for (std::size_t corner = 0; corner < corner_count; ++corner) {
            const std::size_t v = static_cast<std::size_t>(corners[corner]);
            offsets[v + 1] += listed[v];
        }
    }
    prefixSum(offsets);

    ring.members.resize(offsets.back());
    std::uint8_t* const is_listed = listed.data(); // 1 listed, 2 listed and met in the scatter
    const float* const positions = view.vtx_pos_data;
    std::size_t* const cursor = offsets.data();
    RingMember* const members = ring.members.data();
    std::size_t widest_span = 0; // over the listed vertices
    for (std::size_t corner = 0; corner < corner_count; corner += 3) {
        const std::int32_t face[3] = {corners[corner], corners[corner + 1], corners[corner + 2]};
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = face[k];
            if (!is_listed[v]) continue;
            members[cursor[v]++].vertex = face[(k + 1) % 3];
            if (spans) {
                const std::size_t span = is_listed[v] == 1 ? last_corner[v] - (corner + k) : 0;
                widest_span = std::max(widest_span, span);
                is_listed[v] = 2;
            }
        }
    }
    shiftBack(offsets);

    // The weights ring by ring, two members at a time.
    bool finite = true;
    bool long_rings = false;
    for (std::size_t v = 0; v < vertex_count; ++v) {
        RingMember* member = members + offsets[v];
        RingMember* const end = members + offsets[v + 1];
        const std::int32_t owner = static_cast<std::int32_t>(v);
        if (static_cast<std::size_t>(end - member) >= kLongRing) {
            long_rings = true;
            ring.long_ring_vertices.push_back(owner);
        }
        for (; end - member >= 2; member += 2) {
            distanceWeightPair(positions, owner, member[0].vertex, member[1].vertex, member[0].weight,
                               member[1].weight);
            finite = finite && member[0].weight == member[0].weight && member[1].weight == member[1].weight;
        }
        if (member != end) {
            member->weight = distanceWeight(positions, owner, member->vertex);
            finite = finite && member->weight == member->weight;
        }
    }
    ring.finite_weights = finite;
    ring.long_rings = long_rings;
    // Entries at positions p < q interact only through listed vertices x
    // (at p) and y (at q) that are equal or share a face f, whose corners are
    // 3f to 3f + 2. The positions being a subsequence of the corners,
    // q - p <= last(y) - first(x) = (last(y) - 3f) + (3f - first(x)), at most
    // (span(y) + 2) + span(x).
    ring.pipeline_lag = spans ? 2 * widest_span + 2 : pending_vertices.size();
    return ring;
}

} // namespace vexlume
