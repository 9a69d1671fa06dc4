#include "propagation/vertex_ring.h"

namespace vexlume {

void buildVertexRing(const MeshTextureView& view, VertexRing& ring) {
    const std::size_t vertex_count = static_cast<std::size_t>(view.vertex_count);
    const std::size_t corner_count = static_cast<std::size_t>(3 * faceCount(view));
    const std::int32_t* corners = view.pos_idx_data;
    std::vector<std::size_t>& offsets = ring.offsets;

    // offsets[v + 1] counts the entries of v (one per corner of v); after the
    // prefix sum offsets[v] is where the ring of v starts.
    offsets.assign(vertex_count + 1, 0);
    for (std::size_t corner = 0; corner < corner_count; ++corner)
        ++offsets[static_cast<std::size_t>(corners[corner]) + 1];
    for (std::size_t v = 0; v < vertex_count; ++v) offsets[v + 1] += offsets[v];

    // Scatter with offsets[v] as the write cursor of v, which leaves it at the
    // start of the ring of v + 1; shifting by one restores the starts.
    ring.neighbors.resize(corner_count);
    for (std::size_t corner = 0; corner < corner_count; corner += 3) {
        const std::int32_t a = corners[corner];
        const std::int32_t b = corners[corner + 1];
        const std::int32_t c = corners[corner + 2];
        ring.neighbors[offsets[static_cast<std::size_t>(a)]++] = b;
        ring.neighbors[offsets[static_cast<std::size_t>(b)]++] = c;
        ring.neighbors[offsets[static_cast<std::size_t>(c)]++] = a;
    }
    for (std::size_t v = vertex_count; v > 0; --v) offsets[v] = offsets[v - 1];
    offsets[0] = 0;
}

} // namespace vexlume
