#pragma once

#include <cstdint>
#include <vector>

#include "fill/axis_wrap.h"
#include "fill/seam_offset.h"
#include "propagation/large_page_allocator.h"
#include "module/mesh_texture_view.h"

namespace vexlume::fill {

// A mesh with its seams split where the colour jumps: pos_idx with the
// corners of each split-off UV copy on a new vertex of its own. New vertex
// vertex_count + i sits where vertex origin[i] does.
struct SeamSplit {
    LargeVector<std::int32_t> pos_idx; // face_count x 3
    std::vector<std::int32_t> origin;  // one per new vertex, in ascending order of the vertex split
    std::int64_t split_vertices = 0;   // seam vertices that were split
    SeamGroups groups;                 // the split vertices with their copies' measurements
};

// How far from its UV point a copy's colour is measured, in texels.
constexpr double kMeasureRadius = 2.5;

// Splits the seam vertices whose seen sides differ in colour.
//   The UV copies of a vertex are the UV indices its corners use, in the
//   order of their first corner; a seam vertex has two or more. A copy's
//   region is the set of texels covered (rasterised with the given wraps)
//   by the UV triangles of the faces with a corner on that vertex and that
//   UV index; its measured colour is the mean of the valid texels of the
//   region whose centres lie within kMeasureRadius texels of the copy's UV
//   point in seed_uv (#UV x 2, the wrapped UVs), if there is one.
//   A seam vertex with two or more measured copies is split when two of
//   them differ by more than `threshold` (the mean over the channels of
//   the absolute difference); any other seam vertex takes the verdict of
//   the nearest such vertex along seam edges (edges whose faces give them
//   more than one pair of UV indices; 3-D lengths, the lower vertex index
//   between equally near ones), and is not split if none is reached.
//   A split vertex keeps its first copy in a seen UV chart and every copy
//   in a chart that saw nothing (no corner of the chart on a valid texel
//   and no copy in it measured), so that such charts stay joined to the
//   rest; each of its other copies moves to a new vertex.
//   The split vertices come back in `groups` with their copies' measured
//   colours and wrapped UVs gathered by the vertex each copy is on, for the
//   seam offset (see SeamGroups); nothing is measured again.
// Throws std::invalid_argument if the vertices would outgrow int32 indices.
// Runs on up to `threads` threads; the result does not depend on how many.
SeamSplit splitSeams(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns, const AxisWrap& rows,
                     double threshold, int threads);

} // namespace vexlume::fill
