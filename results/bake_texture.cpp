#include "results/bake_texture.h"

#include <algorithm>

namespace vexlume {

void bakeTexture(const MeshTextureView& view, const std::vector<std::int64_t>& uv_texel,
                 const std::vector<float>& vertex_weight, const VertexColors& vertex_color, ResultStorage& results) {
    const std::int32_t channels = view.channels;
    const TextureStorage out = results.allocateTexture(view.height, view.width, channels);
    const std::int64_t texel_count = static_cast<std::int64_t>(view.height) * view.width;
    std::copy_n(view.texture_data, texel_count * channels, out.texture);
    std::copy_n(view.mask_data, texel_count, out.mask);

    const std::int64_t corner_count = 3 * view.face_count;
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
        const std::int32_t v = view.pos_idx_data[corner];
        if (vertex_weight[static_cast<std::size_t>(v)] != 1.0f) continue;
        const std::int64_t texel = uv_texel[static_cast<std::size_t>(view.uv_idx_data[corner])];
        const float* color = vertex_color.row(v);
        float* target = out.texture + texel * channels;
        for (std::int32_t c = 0; c < channels; ++c) target[c] = color[c];
        out.mask[texel] = 255;
    }
}

} // namespace vexlume
