#include "propagation/uv_texels.h"

#include "propagation/texel.h"

namespace vexlume {

std::vector<std::int64_t> uvTexels(const MeshTextureView& view) {
    std::vector<std::int64_t> texels(static_cast<std::size_t>(view.uv_count));
    const float* uv = view.vtx_uv_data;
    for (std::size_t t = 0; t < texels.size(); ++t)
        texels[t] = texelIndex(texelOf(uv[2 * t], uv[2 * t + 1], view.width, view.height), view.width);
    return texels;
}

} // namespace vexlume
