/*
 * Starts from a copy of the input texture and mask, then overwrites the texels under the corners
 * of finished vertices. The channel count picks an instantiation of the stamping loop, so that the
 * common counts copy a size known at compile time.
 */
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
    // A row can be wider than its channels: with 3 channels the stride is 4, and the copy below
    // leaves the known lane behind.
    const std::size_t stride = vertex_color.strideFor<kChannels>();
    const std::int64_t corner_count = 3 * view.face_count;
    // Locals, which the stores below cannot change.
    const std::int32_t* const corner_vertex = view.pos_idx_data;
    const std::int32_t* const corner_uv = view.uv_idx_data;
    const float* const rows = vertex_color.values.data();
    float* const texture = out.texture;
    std::uint8_t* const mask = out.mask;
    // 1.0 has one encoding, so comparing bits is the same test without a
    // branch for NaN.
    constexpr std::uint32_t kOneBits = 0x3f800000u;
    // The walk must stay sequential, since corners sharing a texel overwrite each other and the
    // last one has to win.
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
        const std::int32_t v = corner_vertex[corner];
        std::uint32_t weight_bits;
        std::memcpy(&weight_bits, weights + v, sizeof(weight_bits));
        if (weight_bits != kOneBits) continue;
        const std::int64_t texel = uv_texel[corner_uv[corner]];
        // Texel 7 with 3 channels takes floats 21 to 23 of the texture and byte 7 of the mask.
        std::memcpy(texture + texel * channels, rows + static_cast<std::size_t>(v) * stride,
                    static_cast<std::size_t>(channels) * sizeof(float));
        mask[texel] = 255;
    }
}

} // namespace

void bakeTexture(const MeshTextureView& view, const LargeVector<std::int64_t>& uv_texel,
                 const LargeVector<float>& vertex_weight, const VertexColors& vertex_color, ResultStorage& results) {
    const TextureStorage out = results.allocateTexture(view.height, view.width, view.channels);
    // Widened before multiplying, so that a large image does not overflow 32 bits.
    const std::int64_t texel_count = static_cast<std::int64_t>(view.height) * view.width;
    // The storage arrives uninitialised, so both copies have to cover it fully, and before any
    // stamp.
    std::copy_n(view.texture_data, texel_count * view.channels, out.texture);
    std::copy_n(view.mask_data, texel_count, out.mask);
    switch (view.channels) {
    case 1: return stampCorners<1>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    case 3: return stampCorners<3>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    case 4: return stampCorners<4>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    // Other counts, such as 2, read the channel count at run time.
    default: return stampCorners<0>(view, uv_texel.data(), vertex_weight.data(), vertex_color, out);
    }
}

} // namespace vexlume
