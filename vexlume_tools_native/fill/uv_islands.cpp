#include "fill/uv_islands.h"

#include <numeric>

namespace vexlume::fill {
namespace {

// The root of UV vertex v, halving the path on the way.
std::int32_t rootOf(std::vector<std::int32_t>& parent, std::int32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

} // namespace

std::vector<std::int32_t> faceIslands(const MeshTextureView& view) {
    // The smaller root becomes the parent, so every root is the smallest
    // index of its set.
    std::vector<std::int32_t> parent(static_cast<std::size_t>(view.uv_count));
    std::iota(parent.begin(), parent.end(), 0);
    for (std::int64_t f = 0; f < view.face_count; ++f) {
        const std::int32_t* corners = view.uv_idx_data + 3 * f;
        for (int k = 1; k < 3; ++k) {
            const std::int32_t a = rootOf(parent, corners[0]), b = rootOf(parent, corners[k]);
            if (a < b) parent[b] = a;
            if (b < a) parent[a] = b;
        }
    }
    std::vector<std::int32_t> islands(static_cast<std::size_t>(view.face_count));
    for (std::int64_t f = 0; f < view.face_count; ++f)
        islands[static_cast<std::size_t>(f)] = rootOf(parent, view.uv_idx_data[3 * f]);
    return islands;
}

} // namespace vexlume::fill
