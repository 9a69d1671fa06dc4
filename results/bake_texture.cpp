#include "results/bake_texture.h"

#include <algorithm>


namespace vexlume {

ResultPair bakeTexture(const MeshTextureView& view, const std::vector<std::int64_t>& uv_texel,
                       const std::vector<float>& vertex_weight, const VertexColors& vertex_color) {
    const std::int32_t channels = view.channels;
    FloatArray texture({view.height, view.width, channels});
    ByteArray mask({view.height, view.width});
    float* texture_out = texture.mutable_data();
    std::uint8_t* mask_out = mask.mutable_data();
    std::copy_n(view.texture_data, texture.size(), texture_out);
    std::copy_n(view.mask_data, mask.size(), mask_out);

    const std::int64_t corner_count = 3 * faceCount(view);
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
        const std::int32_t v = view.pos_idx_data[corner];
        if (vertex_weight[static_cast<std::size_t>(v)] != 1.0f) continue;
        const std::int64_t texel = uv_texel[static_cast<std::size_t>(view.uv_idx_data[corner])];
        const float* color = vertex_color.row(v);
        float* target = texture_out + texel * channels;
        for (std::int32_t c = 0; c < channels; ++c) target[c] = color[c];
        mask_out[texel] = 255;
    }
    return {std::move(texture), std::move(mask)};
}

} // namespace vexlume
