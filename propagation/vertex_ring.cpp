/*
 * Builds the rings in two walks over the corners: the first sizes each vertex's slice of one flat
 * array, the second fills the slices, with the offsets serving as write cursors.
 */
#include "propagation/vertex_ring.h"

#include "propagation/group_offsets.h"

namespace vexlume {

void buildVertexRing(const MeshTextureView& view, VertexRing& ring) {
    const std::size_t vertex_count = static_cast<std::size_t>(view.vertex_count);
    const std::size_t corner_count = static_cast<std::size_t>(3 * view.face_count);
    const std::int32_t* corners = view.pos_idx_data;
    LargeVector<std::size_t>& offsets = ring.offsets;

    // The ring of v has one entry per corner of v.
    offsets.assign(vertex_count + 1, 0);
    // Counting one slot to the right leaves slot 0 at 0, so that the running sum turns counts into
    // starts.
    for (std::size_t corner = 0; corner < corner_count; ++corner)
        ++offsets[static_cast<std::size_t>(corners[corner]) + 1];
    prefixSum(offsets);

    ring.neighbors.resize(corner_count);
    for (std::size_t corner = 0; corner < corner_count; corner += 3) {
        const std::int32_t a = corners[corner];
        const std::int32_t b = corners[corner + 1];
        const std::int32_t c = corners[corner + 2];
        ring.neighbors[offsets[static_cast<std::size_t>(a)]++] = b;
        ring.neighbors[offsets[static_cast<std::size_t>(b)]++] = c;
        ring.neighbors[offsets[static_cast<std::size_t>(c)]++] = a;
    }
    // The scatter moved each start to its ring's end. For the single face (0, 1, 2) the offsets
    // went from 0, 1, 2, 3 to 1, 2, 3, 3, and this restores them.
    shiftBack(offsets);
}

} // namespace vexlume
