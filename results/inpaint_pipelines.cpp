/*
 * Both pipelines address the texels once, give vertices colours and stamp them with bakeTexture;
 * they differ in how colours reach the unseeded vertices. What joins the stages is the weight,
 * which must be exactly 1.0 for a vertex to be stamped.
 */
#include "results/inpaint_pipelines.h"

#include "propagation/seed_and_smooth.h"
#include "propagation/seed_vertices.h"
#include "propagation/uv_texels.h"
#include "propagation/vertex_ring.h"
#include "propagation/wavefront_propagate.h"
#include "results/bake_texture.h"

namespace vexlume {

void inpaintSmooth(const MeshTextureView& view, ResultStorage& results) {
    const LargeVector<std::int64_t> uv_texel = uvTexels(view);
    LargeVector<float> vertex_weight;
    VertexColors vertex_color;
    // The first callback tells whether a vertex has a colour, the second marks one that smoothing
    // has filled.
    seedAndSmooth(
        view, uv_texel, vertex_weight, vertex_color, [](float weight) { return weight > 0.0f; },
        [](float& weight) { weight = 1.0f; });
    bakeTexture(view, uv_texel, vertex_weight, vertex_color, results);
}

void inpaintWavefront(const MeshTextureView& view, ResultStorage& results) {
    const LargeVector<std::int64_t> uv_texel = uvTexels(view);
    LargeVector<float> vertex_weight;
    VertexColors vertex_color;
    VertexRing vertex_ring;
    std::vector<std::int32_t> active_queue;

    seedVertices(view, uv_texel, vertex_weight, vertex_color, nullptr);
    buildVertexRing(view, vertex_ring);
    active_queue.reserve(static_cast<std::size_t>(view.vertex_count));
    // The first wave lists its sources by ascending vertex number, which fixes the order in which
    // floats are summed and makes the result repeatable.
    for (std::int32_t v = 0; v < view.vertex_count; ++v)
        if (vertex_weight[static_cast<std::size_t>(v)] == 1.0f) active_queue.push_back(v);
    wavefrontPropagate(view, vertex_ring, vertex_weight, vertex_color, active_queue);
    bakeTexture(view, uv_texel, vertex_weight, vertex_color, results);
}

} // namespace vexlume
