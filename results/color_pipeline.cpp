/*
 * Runs seeding and smoothing with integer weights, whose final values double as the vertex states.
 */
#include "results/color_pipeline.h"

#include "propagation/seed_and_smooth.h"
#include "propagation/uv_texels.h"
#include "results/pack_vertex_colors.h"

namespace vexlume {

void colorSmooth(const MeshTextureView& view, ResultStorage& results) {
    LargeVector<std::int32_t> vertex_weight; // 0 no colour, 1 sampled, 2 smoothed
    VertexColors vertex_color;
    // The texel list is a temporary, freed before packVertexColors asks for result storage.
    seedAndSmooth(
        view, uvTexels(view), vertex_weight, vertex_color, [](std::int32_t weight) { return weight > 0; },
        [](std::int32_t& weight) { weight = 2; });
    packVertexColors(view, vertex_weight, vertex_color, results);
}

} // namespace vexlume
