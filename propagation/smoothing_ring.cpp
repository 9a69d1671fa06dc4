#include "propagation/smoothing_ring.h"

#include "propagation/distance_weight.h"
#include "propagation/group_offsets.h"

namespace vexlume {

SmoothingRing buildSmoothingRing(const MeshTextureView& view, const std::vector<std::int32_t>& pending_vertices) {
    const std::size_t vertex_count = static_cast<std::size_t>(view.vertex_count);
    const std::size_t corner_count = static_cast<std::size_t>(3 * view.face_count);
    const std::int32_t* corners = view.pos_idx_data;
    SmoothingRing ring;
    std::vector<std::size_t>& offsets = ring.offsets;

    std::vector<std::uint8_t> listed(vertex_count, 0);
    for (const std::int32_t v : pending_vertices) listed[static_cast<std::size_t>(v)] = 1;

    // The ring of v has one member per corner of v.
    offsets.assign(vertex_count + 1, 0);
    for (std::size_t corner = 0; corner < corner_count; ++corner) {
        const std::size_t v = static_cast<std::size_t>(corners[corner]);
        offsets[v + 1] += listed[v];
    }
    prefixSum(offsets);

    ring.members.resize(offsets.back());
    bool finite = true;
    auto place = [&](std::int32_t v, std::int32_t u) {
        const std::size_t owner = static_cast<std::size_t>(v);
        if (!listed[owner]) return;
        const float weight = distanceWeight(view.vtx_pos_data, v, u);
        finite = finite && weight == weight;
        ring.members[offsets[owner]++] = {u, weight};
    };
    for (std::size_t corner = 0; corner < corner_count; corner += 3) {
        const std::int32_t a = corners[corner];
        const std::int32_t b = corners[corner + 1];
        const std::int32_t c = corners[corner + 2];
        place(a, b);
        place(b, c);
        place(c, a);
    }
    shiftBack(offsets);
    ring.finite_weights = finite;
    return ring;
}

} // namespace vexlume
