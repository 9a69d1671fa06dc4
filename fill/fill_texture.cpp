/*
 * Copies the texture, colours masked texels under the UV triangles from the vertex colours, then
 * pads around the islands. One state byte per texel links the stages and finally decides the
 * output mask. The interior fill has to run before the padding, which takes its sources from the
 * state and colours left by then.
 */
#include "fill/fill_texture.h"

#include <algorithm>
#include <vector>

#include "fill/interior_fill.h"
#include "fill/margin_padding.h"
#include "fill/texel_state.h"

namespace vexlume::fill {

FillCounts fillTexture(const FillView& view, const AxisWrap& columns, const AxisWrap& rows,
                       const float* vertex_colors, const std::uint8_t* vertex_known, std::int64_t margin,
                       float* texture_out, std::uint8_t* mask_out) {
    const std::int64_t texel_count = view.texelCount();
    std::copy_n(view.texture, texel_count * view.channels, texture_out);
    std::vector<std::uint8_t> state(static_cast<std::size_t>(texel_count));
    std::int64_t masked = 0;
    for (std::int64_t i = 0; i < texel_count; ++i) {
        const bool valid = view.mask[i] != 0;
        state[static_cast<std::size_t>(i)] = valid ? kValid : 0;
        masked += !valid;
    }

    const InteriorCounts interior =
        fillInterior(view, columns, rows, vertex_colors, vertex_known, state.data(), texture_out);
    FillCounts counts;
    counts.interior = interior.filled;
    counts.unfilled = interior.covered_masked - interior.filled;
    // Padding is skipped when the triangles cover all masked texels: with 10 masked and 10 of them
    // covered, no gutter is left.
    if (masked > interior.covered_masked)
        counts.margin = padMargin(view.height, view.width, view.channels, state.data(), margin, texture_out);

    for (std::int64_t i = 0; i < texel_count; ++i)
        mask_out[i] = (state[static_cast<std::size_t>(i)] & kFilled) ? 255 : view.mask[i];
    return counts;
}

} // namespace vexlume::fill
