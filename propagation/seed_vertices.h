#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/vertex_colors.h"

namespace vexlume {

// Gives every vertex the colour of the valid texel under its corners.
// Walks the face_count x 3 corners in face, then corner order; where the
// corner's mask byte is non-zero the vertex gets weight 1 and the texel's
// channels (a later valid corner overwrites an earlier one) and its known
// lane is set, otherwise the vertex is appended to pending_vertices when that
// list is given.
// uv_texel: #UV texel indices (uvTexels).
// Output: vertex_weight (#V), vertex_color (#V rows), pending_vertices
// (one entry per masked-out corner, duplicates kept).
template <typename Weight>
void seedVertices(const MeshTextureView& view, const std::vector<std::int64_t>& uv_texel,
                  std::vector<Weight>& vertex_weight, VertexColors& vertex_color,
                  std::vector<std::int32_t>* pending_vertices) {
    const std::int32_t channels = view.channels;
    vertex_weight.assign(static_cast<std::size_t>(view.vertex_count), Weight(0));
    vertex_color.assignZeros(view.vertex_count, channels);
    const bool known_lane = VertexColors::hasKnownLane(channels);
    if (pending_vertices) pending_vertices->clear();

    // Masked-out corners are marked in a first pass so that the pending list
    // is allocated once, at its final size.
    const std::size_t corner_count = static_cast<std::size_t>(3 * view.face_count);
    std::vector<bool> masked_corner(pending_vertices ? corner_count : 0, false);
    std::size_t masked_count = 0;
    for (std::size_t corner = 0; corner < corner_count; ++corner) {
        const std::int32_t v = view.pos_idx_data[corner];
        const std::int64_t texel = uv_texel[static_cast<std::size_t>(view.uv_idx_data[corner])];
        if (view.mask_data[texel] != 0) {
            vertex_weight[static_cast<std::size_t>(v)] = Weight(1);
            const float* source = view.texture_data + texel * channels;
            float* color = vertex_color.row(v);
            for (std::int32_t c = 0; c < channels; ++c) color[c] = source[c];
            if (known_lane) color[VertexColors::kLanes - 1] = 1.0f;
        } else if (pending_vertices) {
            masked_corner[corner] = true;
            ++masked_count;
        }
    }
    if (!pending_vertices) return;
    pending_vertices->reserve(masked_count);
    for (std::size_t corner = 0; corner < corner_count; ++corner)
        if (masked_corner[corner]) pending_vertices->push_back(view.pos_idx_data[corner]);
}

} // namespace vexlume
