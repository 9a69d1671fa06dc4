#pragma once

#include <cstdint>
#include <vector>

#include "fill/axis_wrap.h"
#include "propagation/large_page_allocator.h"
#include "module/mesh_texture_view.h"
#include "fill/uv_raster.h"

namespace vexlume::fill {

// The texture's rows cut into bands, with the faces whose UV triangles may
// cover texel centres in each: faces[offsets[b] .. offsets[b + 1]) belong to
// bands[b], in face order. A face reaching into two bands is in both.
struct FaceBands {
    std::vector<RowBand> bands;
    std::vector<std::int64_t> offsets;
    LargeVector<std::int32_t> faces;
};

// Cuts the view's rows into band_count bands (at most one per row) and
// sorts the faces into them, by count, prefix sum and scatter over runs of
// faces on `threads` threads. Throws what faceTriangle throws for the first
// face it refuses.
FaceBands faceBands(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows, std::int64_t band_count,
                    int threads);

} // namespace vexlume::fill
