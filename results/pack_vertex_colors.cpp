#include "results/pack_vertex_colors.h"

#include <algorithm>

namespace vexlume {

ResultPair packVertexColors(const MeshTextureView& view, const std::vector<std::int32_t>& vertex_weight,
                            const VertexColors& vertex_color) {
    FloatArray colors({view.vertex_count, view.channels});
    ByteArray states(view.vertex_count);
    std::copy_n(vertex_color.values.begin(), vertex_color.valueCount(), colors.mutable_data());
    std::uint8_t* state_out = states.mutable_data();
    for (std::size_t v = 0; v < vertex_weight.size(); ++v)
        state_out[v] = static_cast<std::uint8_t>(vertex_weight[v]);
    return {std::move(colors), std::move(states)};
}

} // namespace vexlume
