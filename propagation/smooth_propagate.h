#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/distance_weight.h"
#include "propagation/vertex_colors.h"
#include "propagation/vertex_ring.h"

namespace vexlume {

// Sets vertex v to the distance-weighted mean of the colours of its known
// ring members, read as they are now, and marks it known. Returns false and
// changes nothing when no known member gives a positive total weight.
// accumulator: channels floats of scratch space.
template <typename Weight, typename IsKnown, typename MarkKnown>
bool smoothVertex(const float* vtx_pos, const VertexRing& ring, std::vector<Weight>& vertex_weight,
                  VertexColors& vertex_color, std::int32_t v, float* accumulator, IsKnown& is_known,
                  MarkKnown& mark_known) {
    const std::int32_t channels = vertex_color.channels;
    for (std::int32_t c = 0; c < channels; ++c) accumulator[c] = 0.0f;
    float total = 0.0f;
    const std::size_t end = ring.offsets[static_cast<std::size_t>(v) + 1];
    for (std::size_t entry = ring.offsets[static_cast<std::size_t>(v)]; entry < end; ++entry) {
        const std::int32_t u = ring.neighbors[entry];
        if (!is_known(vertex_weight[static_cast<std::size_t>(u)])) continue;
        const float w = distanceWeight(vtx_pos, v, u);
        const float* color = vertex_color.row(u);
        for (std::int32_t c = 0; c < channels; ++c) accumulator[c] = w * color[c] + accumulator[c];
        total += w;
    }
    if (!(total > 0.0f)) return false;
    float* color = vertex_color.row(v);
    for (std::int32_t c = 0; c < channels; ++c) color[c] = accumulator[c] / total;
    mark_known(vertex_weight[static_cast<std::size_t>(v)]);
    return true;
}

// Fills the vertices of pending_vertices by repeated in-place passes over the
// list: every entry, duplicates included, takes the weighted mean of its known
// ring members. Passes stop once the count of unfilled entries has stayed
// the same often enough: patience starts at 2, drops by one after a pass
// whose count equals the previous pass's (0 before the first) and grows by
// one otherwise, and the passes end when it reaches 0.
// is_known(Weight) -> bool tells whether a member contributes;
// mark_known(Weight&) updates the weight of a vertex that got a colour.
template <typename Weight, typename IsKnown, typename MarkKnown>
void smoothPropagate(const MeshTextureView& view, const VertexRing& ring,
                     std::vector<Weight>& vertex_weight, VertexColors& vertex_color,
                     const std::vector<std::int32_t>& pending_vertices, IsKnown is_known,
                     MarkKnown mark_known) {
    std::vector<float> accumulator(static_cast<std::size_t>(vertex_color.channels));
    std::int64_t previous_unfilled_count = 0;
    std::int32_t patience = 2;
    do {
        std::int64_t unfilled_count = 0;
        for (const std::int32_t v : pending_vertices) {
            if (!smoothVertex(view.vtx_pos_data, ring, vertex_weight, vertex_color, v,
                              accumulator.data(), is_known, mark_known))
                ++unfilled_count;
        }
        patience += unfilled_count == previous_unfilled_count ? -1 : 1;
        previous_unfilled_count = unfilled_count;
    } while (patience > 0);
}

} // namespace vexlume
