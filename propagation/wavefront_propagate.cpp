#include "propagation/wavefront_propagate.h"

#include "propagation/distance_weight.h"
#include "propagation/float_lanes.h"

namespace vexlume {
namespace {

// wavefrontPropagate with rows of 4 lanes (kLanes) or of
// vertex_color.channels floats.
template <bool kLanes>
void propagateWaves(const MeshTextureView& view, const VertexRing& ring, LargeVector<float>& vertex_weight,
                    VertexColors& vertex_color, std::vector<std::int32_t>& active_queue) {
    const std::int32_t channels = vertex_color.channels;
    const std::size_t stride = static_cast<std::size_t>(vertex_color.stride);
    const std::size_t* const offsets = ring.offsets.data();
    const std::int32_t* const neighbors = ring.neighbors.data();
    const float* const positions = view.vtx_pos_data;
    float* const weights = vertex_weight.data();
    float* const rows = vertex_color.values.data();
    // Each vertex is reached at most once while weights are positive, so
    // neither queue outgrows the vertex count then.
    std::vector<std::int32_t> next_queue;
    next_queue.reserve(vertex_weight.size());
    active_queue.reserve(vertex_weight.size());
    while (!active_queue.empty()) {
        next_queue.clear();
        const std::size_t source_count = active_queue.size();
        for (std::size_t index = 0; index < source_count; ++index) {
            // The queue holds a wave's sources in the order they were
            // reached, scattered over the mesh: their rings, and the members'
            // weights, positions and rows, are fetched a few sources ahead.
            if (index + 16 < source_count) __builtin_prefetch(offsets + active_queue[index + 16]);
            if (index + 8 < source_count) {
                const std::size_t ahead = static_cast<std::size_t>(active_queue[index + 8]);
                __builtin_prefetch(neighbors + offsets[ahead]);
                __builtin_prefetch(positions + 3 * ahead);
                __builtin_prefetch(rows + ahead * stride);
            }
            if (index + 4 < source_count) {
                const std::size_t ahead = static_cast<std::size_t>(active_queue[index + 4]);
                for (std::size_t entry = offsets[ahead]; entry < offsets[ahead + 1]; ++entry) {
                    const std::size_t u = static_cast<std::size_t>(neighbors[entry]);
                    __builtin_prefetch(weights + u);
                    __builtin_prefetch(positions + 3 * u);
                    __builtin_prefetch(rows + u * stride, 1);
                }
            }
            const std::int32_t v = active_queue[index];
            const float* source = rows + static_cast<std::size_t>(v) * stride;
            const std::size_t end = offsets[static_cast<std::size_t>(v) + 1];
            for (std::size_t entry = offsets[static_cast<std::size_t>(v)]; entry < end; ++entry) {
                const std::int32_t u = neighbors[entry];
                float& weight = weights[u];
                if (weight > 0.0f) continue;
                const float w = distanceWeight(positions, v, u);
                float* target = rows + static_cast<std::size_t>(u) * stride;
                if constexpr (kLanes) {
                    storeLanes(target, broadcast(w) * loadLanes(source) + loadLanes(target));
                } else {
                    for (std::int32_t c = 0; c < channels; ++c) target[c] = w * source[c] + target[c];
                }
                // A zero weight receiving zero stays zero and is queued again:
                // each queued copy is finalised on its own.
                if (weight == 0.0f) next_queue.push_back(u);
                weight -= w;
            }
        }
        for (const std::int32_t u : next_queue) {
            float& weight = weights[u];
            const float sum = -weight;
            float* target = rows + static_cast<std::size_t>(u) * stride;
            if constexpr (kLanes) {
                storeLanes(target, loadLanes(target) / broadcast(sum));
            } else {
                for (std::int32_t c = 0; c < channels; ++c) target[c] = target[c] / sum;
            }
            weight = 1.0f;
        }
        active_queue.swap(next_queue);
    }
}

} // namespace

void wavefrontPropagate(const MeshTextureView& view, const VertexRing& ring, LargeVector<float>& vertex_weight,
                        VertexColors& vertex_color, std::vector<std::int32_t>& active_queue) {
    if (vertex_color.stride == VertexColors::kLanes)
        return propagateWaves<true>(view, ring, vertex_weight, vertex_color, active_queue);
    return propagateWaves<false>(view, ring, vertex_weight, vertex_color, active_queue);
}

} // namespace vexlume
