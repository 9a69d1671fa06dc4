#include "results/bake_texture.h"

#include <algorithm>
#include <cstring>

namespace vexlume {
namespace {

// Stamps the corners of the vertices of weight 1.0, kChannels values each
// (0: view.channels).
template <int kChannels>
void stampCorners(const MeshTextureView& view, const std::int64_t* uv_texel, const float* weights,
                  const VertexColors& vertex_color, TextureStorage out) {
    const std::int64_t channels = kChannels > 0 ? kChannels : view.channels;
    const std::int64_t corner_count = 3 * view.face_count;
    constexpr std::int64_t kAhead = 16;
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
        // The texels of a mesh's corners are scattered over the texture:
        // the one written a few corners on is fetched now.
        if (corner + kAhead < corner_count) {
            const std::int64_t ahead = uv_texel[view.uv_idx_data[corner + kAhead]];
            __builtin_prefetch(out.texture + ahead * channels, 1);
            __builtin_prefetch(out.mask + ahead, 1);
        }
        const std::int32_t v = view.pos_idx_data[corner];
        if (weights[v] != 1.0f) continue;
        const std::int64_t texel = uv_texel[view.uv_idx_data[corner]];
        std::memcpy(out.texture + texel * channels, vertex_color.row(v), static_cast<std::size_t>(channels) * sizeof(float));
        out.mask[texel] = 255;
    }
}

} // namespace

void bakeTexture(const MeshTextureView& view, const std::vector<std::int64_t>& uv_texel,
                 const std::vector<float>& vertex_weight, const VertexColors& vertex_color, ResultStorage& results) {
    const TextureStorage out = results.allocateTexture(view.height, view.width, view.channels);
    const std::int64_t texel_count = static_cast<std::int64_t>(view.height) * view.width;
    std::copy_n(view.texture_data, texel_count * view.channels, out.texture);
    std::copy_n(view.mask_data, texel_count, out.mask);
    switch (view.channels) {
    case 1: return stampCorners<1>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    case 3: return stampCorners<3>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    case 4: return stampCorners<4>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    default: return stampCorners<0>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    }
}

} // namespace vexlume
