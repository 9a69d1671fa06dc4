#include "module/corner_check.h"

#include <cmath>
#include <cstring>

namespace vexlume {
namespace {

// Whether every one of `count` float32 values is finite. Integer arithmetic
// on the bits, so that the loop runs in vector lanes: an exponent field of
// all ones, plus one in its lowest bit, carries into the sign bit.
bool allFinite(const float* values, std::int64_t count) {
    std::uint32_t carries = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, values + i, sizeof(bits));
        carries |= (bits & 0x7f800000u) + 0x00800000u;
    }
    return (carries & 0x80000000u) == 0;
}

// Whether every corner's pos_idx value lies in [0, vertex_count) and its
// uv_idx value in [0, uv_count). In 32-bit unsigned arithmetic an index
// below 0 has the top bit set, and so has count - 1 - index for an index at
// or above count.
bool allInRange(const MeshTextureView& view) {
    const std::int64_t corner_count = 3 * view.face_count;
    const std::uint32_t last_position = static_cast<std::uint32_t>(view.vertex_count) - 1u;
    const std::uint32_t last_uv = static_cast<std::uint32_t>(view.uv_count) - 1u;
    std::uint32_t bits = 0;
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
        const std::uint32_t position = static_cast<std::uint32_t>(view.pos_idx_data[corner]);
        const std::uint32_t uv = static_cast<std::uint32_t>(view.uv_idx_data[corner]);
        bits |= position | (last_position - position) | uv | (last_uv - uv);
    }
    return (bits & 0x80000000u) == 0;
}

} // namespace

std::int64_t firstInvalidCorner(const MeshTextureView& view) {
    const std::int64_t corner_count = 3 * view.face_count;
    const std::int32_t* positions = view.pos_idx_data;
    const std::int32_t* uvs = view.uv_idx_data;
    // Valid input passes two streams; only when one of them finds a bad
    // index or a non-finite UV (which may be one no corner uses) are the
    // corners walked in order for the first that is invalid.
    if (allInRange(view) && allFinite(view.vtx_uv_data, 2 * view.uv_count))
        return -1;
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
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
