#include "fill/fill_texture.h"

#include <algorithm>
#include <vector>

#include "fill/interior_fill.h"
#include "fill/margin_padding.h"

namespace vexlume::fill {

FillCounts fillTexture(const FillView& view, const AxisWrap& columns, const AxisWrap& rows,
                       const float* vertex_colors, const std::uint8_t* vertex_known, std::int64_t margin,
                       float* texture_out, std::uint8_t* mask_out) {
    const std::int64_t texel_count = view.texelCount();
    std::copy_n(view.texture, texel_count * view.channels, texture_out);
    std::copy_n(view.mask, texel_count, mask_out);

    // 1 under a triangle, then the texel's kind for the padding.
    std::vector<std::uint8_t> kinds(static_cast<std::size_t>(texel_count), 0);
    fillInterior(view, columns, rows, vertex_colors, vertex_known, texture_out, mask_out, kinds.data());

    FillCounts counts;
    for (std::int64_t i = 0; i < texel_count; ++i) {
        const bool masked = view.mask[i] == 0;
        const bool colored = mask_out[i] != 0;
        if (kinds[static_cast<std::size_t>(i)]) {
            kinds[static_cast<std::size_t>(i)] = colored ? kIsland : kOther;
            if (masked) ++(colored ? counts.interior : counts.unfilled);
        } else {
            kinds[static_cast<std::size_t>(i)] = masked ? kGutter : kOther;
        }
    }
    counts.margin = padMargin(view.height, view.width, view.channels, kinds.data(), margin, texture_out, mask_out);
    return counts;
}

} // namespace vexlume::fill
