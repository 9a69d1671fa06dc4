/*
 * Walks the pending list and computes distance weights for the ring of each distinct vertex, into
 * an array zeroed beforehand.
 */
#include "propagation/edge_weights.h"

#include "propagation/distance_weight.h"

namespace vexlume {

std::vector<float> edgeWeights(const MeshTextureView& view, const VertexRing& ring,
                               const std::vector<std::int32_t>& pending_vertices) {
    std::vector<float> weights(ring.neighbors.size(), 0.0f);
    std::vector<bool> weighed(static_cast<std::size_t>(view.vertex_count), false);
    for (const std::int32_t v : pending_vertices) {
        const std::size_t vertex = static_cast<std::size_t>(v);
        // For a list 5, 5, 2 the second 5 is skipped, as it would store the same weights again.
        if (weighed[vertex]) continue;
        weighed[vertex] = true;
        // The last vertex reads offsets[vertex_count], so offsets needs one entry more than there
        // are vertices.
        for (std::size_t entry = ring.offsets[vertex]; entry < ring.offsets[vertex + 1]; ++entry)
            weights[entry] = distanceWeight(view.vtx_pos_data, v, ring.neighbors[entry]);
    }
    return weights;
}

} // namespace vexlume
