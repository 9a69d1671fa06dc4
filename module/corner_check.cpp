#include "module/corner_check.h"

#include <cmath>

namespace vexlume {

std::int64_t firstInvalidCorner(const MeshTextureView& view) {
    const std::int32_t* positions = view.pos_idx_data;
    const std::int32_t* uvs = view.uv_idx_data;
    for (std::int64_t corner = 0; corner < 3 * view.face_count; ++corner) {
        if (positions[corner] < 0 || positions[corner] >= view.vertex_count) return corner;
        const std::int32_t t = uvs[corner];
        if (t < 0 || t >= view.uv_count) return corner;
        const float u = view.vtx_uv_data[2 * static_cast<std::int64_t>(t)];
        const float v = view.vtx_uv_data[2 * static_cast<std::int64_t>(t) + 1];
        if (!std::isfinite(u) || !std::isfinite(v)) return corner;
    }
    return -1;
}

} // namespace vexlume
