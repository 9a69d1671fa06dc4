#pragma once

#include <cstdint>

#include "fill/axis_wrap.h"
#include "module/mesh_texture_view.h"

namespace vexlume::fill {

struct FillCounts {
    std::int64_t interior = 0; // masked texels under a UV triangle that got a colour
    std::int64_t margin = 0;   // masked texels under no triangle padded from the islands
    std::int64_t unfilled = 0; // masked texels under a UV triangle left masked (no vertex colour)
};

// The texture-space steps beside the interior fill and the margin.
struct TexelSteps {
    std::int32_t edge_band = 0; // see seenEdgeBand; 0: off
    bool seam_margin = false;   // see padSeams
    // The mesh whose edges the seams are found on, when the fill's own has
    // its seam vertices split (the same faces and UVs); null: the fill's.
    const MeshTextureView* seam_view = nullptr;
};

// The finished texture: the input with its masked texels under the UV
// triangles interpolated from the vertex colours (see fillInterior) and the
// gutter within `margin` texels of the islands padded (see padMargin), with
// the steps: the filled texels near the valid ones blended after the
// interior fill (seenEdgeBand), and the padding beside the seams taken
// from across them after the margin (padSeams).
//   vertex_colors: vertex_count x channels; vertex_known: vertex_count.
//   texture_out: height x width x channels, mask_out: height x width; both
//   are written in full: the input, and 255 wherever a colour was filled in.
// Runs on up to `threads` threads; the result does not depend on how many.
FillCounts fillTexture(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows,
                       const float* vertex_colors, const std::uint8_t* vertex_known, std::int64_t margin,
                       const TexelSteps& steps, int threads, float* texture_out, std::uint8_t* mask_out);

} // namespace vexlume::fill
