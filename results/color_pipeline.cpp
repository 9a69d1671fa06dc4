#include "results/color_pipeline.h"

#include "propagation/seed_and_smooth.h"
#include "propagation/uv_texels.h"
#include "results/pack_vertex_colors.h"

namespace vexlume {

ResultPair colorSmooth(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                       IndexArray pos_idx, IndexArray uv_idx) {
    const MeshTextureView view = buildMeshTextureView(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    std::vector<std::int32_t> vertex_weight; // 0 no colour, 1 sampled, 2 smoothed
    VertexColors vertex_color;
    seedAndSmooth(
        view, uvTexels(view), vertex_weight, vertex_color, [](std::int32_t weight) { return weight > 0; },
        [](std::int32_t& weight) { weight = 2; });
    return packVertexColors(view, vertex_weight, vertex_color);
}

} // namespace vexlume
