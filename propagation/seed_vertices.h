#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/float_lanes.h"
#include "propagation/large_page_allocator.h"
#include "propagation/vertex_colors.h"

namespace vexlume {

// seedVertices with the channel count fixed at compile time (0: taken from
// the view); see there.
template <int kChannels, typename Weight>
void seedCorners(const MeshTextureView& view, const std::int64_t* uv_texel, Weight* weights, VertexColors& vertex_color,
                 LargeVector<std::int32_t>* pending_vertices) {
    const std::size_t channels = kChannels > 0 ? kChannels : static_cast<std::size_t>(view.channels);
    const std::int64_t corner_count = 3 * view.face_count;
    // Locals, which the stores below cannot change.
    const std::int32_t* const corner_vertex = view.pos_idx_data;
    const std::int32_t* const corner_uv = view.uv_idx_data;
    const std::uint8_t* const mask = view.mask_data;
    const float* const texture = view.texture_data;
    float* const rows = vertex_color.values.data();
    const std::size_t stride = vertex_color.strideFor<kChannels>();
    // The masked-out corners' vertices gather in a local run, appended
    // without a branch and moved to the list a run at a time, so that the
    // list's end is not loaded and stored at every corner.
    constexpr std::int64_t kRun = 256;
    std::int32_t masked[kRun];
    for (std::int64_t run_start = 0; run_start < corner_count; run_start += kRun) {
        const std::int64_t run_end = std::min(run_start + kRun, corner_count);
        std::int64_t masked_count = 0;
        for (std::int64_t corner = run_start; corner < run_end; ++corner) {
            const std::int32_t v = corner_vertex[corner];
            const std::int64_t texel = uv_texel[corner_uv[corner]];
            const bool valid = mask[texel] != 0;
            if (valid) {
                weights[v] = Weight(1);
                const float* source = texture + texel * static_cast<std::int64_t>(channels);
                float* row = rows + static_cast<std::size_t>(v) * stride;
                // The whole row in one store, built in a register (smaller
                // stores to the stack would not forward to the load of it),
                // the known lane set where there is one.
                if constexpr (kChannels == 1) {
                    storeLanes(row, FloatLanes{source[0], 0.0f, 0.0f, 1.0f});
                } else if constexpr (kChannels == 2) {
                    storeLanes(row, FloatLanes{source[0], source[1], 0.0f, 1.0f});
                } else if constexpr (kChannels == 3) {
                    storeLanes(row, FloatLanes{source[0], source[1], source[2], 1.0f});
                } else if constexpr (kChannels == 4) {
                    std::memcpy(row, source, 4 * sizeof(float));
                } else {
                    std::memcpy(row, source, channels * sizeof(float));
                    if (VertexColors::hasKnownLane(view.channels)) row[VertexColors::kLanes - 1] = 1.0f;
                }
            }
            masked[masked_count] = v;
            masked_count += !valid;
        }
        if (pending_vertices) pending_vertices->insert(pending_vertices->end(), masked, masked + masked_count);
    }
}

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
void seedVertices(const MeshTextureView& view, const LargeVector<std::int64_t>& uv_texel,
                  LargeVector<Weight>& vertex_weight, VertexColors& vertex_color,
                  LargeVector<std::int32_t>* pending_vertices) {
    vertex_weight.assign(static_cast<std::size_t>(view.vertex_count), Weight(0));
    vertex_color.assignZeros(view.vertex_count, view.channels);
    if (pending_vertices) {
        // Room for every corner; only the pages of the entries written are
        // ever touched.
        pending_vertices->clear();
        pending_vertices->reserve(static_cast<std::size_t>(3 * view.face_count));
    }
    const std::int64_t* texels = uv_texel.data();
    Weight* weights = vertex_weight.data();
    switch (view.channels) {
    case 1: return seedCorners<1>(view, texels, weights, vertex_color, pending_vertices);
    case 2: return seedCorners<2>(view, texels, weights, vertex_color, pending_vertices);
    case 3: return seedCorners<3>(view, texels, weights, vertex_color, pending_vertices);
    case 4: return seedCorners<4>(view, texels, weights, vertex_color, pending_vertices);
    default: return seedCorners<0>(view, texels, weights, vertex_color, pending_vertices);
    }
}

} // namespace vexlume
