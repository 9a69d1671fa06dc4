/*
 * Strips the padding from the colour rows and narrows the integer weights to state bytes.
 */
#include "results/pack_vertex_colors.h"

#include <algorithm>

namespace vexlume {

void packVertexColors(const MeshTextureView& view, const LargeVector<std::int32_t>& vertex_weight,
                      const VertexColors& vertex_color, ResultStorage& results) {
    const ColorStorage out = results.allocateColors(view.vertex_count, view.channels);
    const std::size_t channels = static_cast<std::size_t>(view.channels);
    // Copied row by row because strides differ: with 3 channels, 4 floats are stepped over and 3
    // written.
    for (std::int32_t v = 0; v < view.vertex_count; ++v)
        std::copy_n(vertex_color.row(v), channels, out.colors + static_cast<std::size_t>(v) * channels);
    // Expects one weight per vertex, as states has vertex_count bytes.
    for (std::size_t v = 0; v < vertex_weight.size(); ++v) out.states[v] = static_cast<std::uint8_t>(vertex_weight[v]);
}

} // namespace vexlume
