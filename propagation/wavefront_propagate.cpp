#include "propagation/wavefront_propagate.h"

#include "propagation/distance_weight.h"

namespace vexlume {
namespace {

// wavefrontPropagate for kChannels channels, or for vertex_color.channels
// when kChannels is 0.
template <int kChannels>
void propagateWaves(const MeshTextureView& view, const VertexRing& ring, std::vector<float>& vertex_weight,
                    VertexColors& vertex_color, std::vector<std::int32_t>& active_queue) {
    const std::int32_t channels = kChannels > 0 ? kChannels : vertex_color.channels;
    // Each vertex is reached at most once while weights are positive, so
    // neither queue outgrows the vertex count then.
    std::vector<std::int32_t> next_queue;
    next_queue.reserve(vertex_weight.size());
    active_queue.reserve(vertex_weight.size());
    while (!active_queue.empty()) {
        next_queue.clear();
        for (const std::int32_t v : active_queue) {
            const float* source = vertex_color.row(v);
            const std::size_t end = ring.offsets[static_cast<std::size_t>(v) + 1];
            for (std::size_t entry = ring.offsets[static_cast<std::size_t>(v)]; entry < end; ++entry) {
                const std::int32_t u = ring.neighbors[entry];
                float& weight = vertex_weight[static_cast<std::size_t>(u)];
                if (weight > 0.0f) continue;
                const float w = distanceWeight(view.vtx_pos_data, v, u);
                float* target = vertex_color.row(u);
                for (std::int32_t c = 0; c < channels; ++c) target[c] = w * source[c] + target[c];
                // A zero weight receiving zero stays zero and is queued again:
                // each queued copy is finalised on its own.
                if (weight == 0.0f) next_queue.push_back(u);
                weight -= w;
            }
        }
        for (const std::int32_t u : next_queue) {
            float& weight = vertex_weight[static_cast<std::size_t>(u)];
            const float sum = -weight;
            float* target = vertex_color.row(u);
            for (std::int32_t c = 0; c < channels; ++c) target[c] = target[c] / sum;
            weight = 1.0f;
        }
        active_queue.swap(next_queue);
    }
}

} // namespace

void wavefrontPropagate(const MeshTextureView& view, const VertexRing& ring, std::vector<float>& vertex_weight,
                        VertexColors& vertex_color, std::vector<std::int32_t>& active_queue) {
    switch (vertex_color.channels) {
    case 1: return propagateWaves<1>(view, ring, vertex_weight, vertex_color, active_queue);
    case 3: return propagateWaves<3>(view, ring, vertex_weight, vertex_color, active_queue);
    case 4: return propagateWaves<4>(view, ring, vertex_weight, vertex_color, active_queue);
    default: return propagateWaves<0>(view, ring, vertex_weight, vertex_color, active_queue);
    }
}

} // namespace vexlume
