#include "fill/seed_corners.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fill/interior_fill.h"
#include "propagation/texel.h"

namespace vexlume::fill {
namespace {

struct Offset {
    std::int32_t dy, dx;
};

// The texel offsets within `radius` per axis, nearest first, then by row
// and column.
std::vector<Offset> paddingOffsets(std::int32_t radius) {
    std::vector<Offset> offsets;
    for (std::int32_t dy = -radius; dy <= radius; ++dy)
        for (std::int32_t dx = -radius; dx <= radius; ++dx)
            if (dy != 0 || dx != 0) offsets.push_back({dy, dx});
    std::stable_sort(offsets.begin(), offsets.end(), [](Offset a, Offset b) {
        return a.dy * a.dy + a.dx * a.dx < b.dy * b.dy + b.dx * b.dx;
    });
    return offsets;
}

constexpr std::int64_t kNoTexel = -1;

} // namespace

SeedLayout seedLayout(std::int32_t vertex_count) {
    const std::int64_t count = std::max<std::int64_t>(vertex_count, 1);
    std::int64_t side = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    while (side * side < count) ++side;
    return {static_cast<std::int32_t>((count + side - 1) / side), static_cast<std::int32_t>(2 * side)};
}

SeedCounts seedModuleInputs(const FillView& view, const float* seed_uv, const AxisWrap& columns,
                            const AxisWrap& rows, std::int32_t padding_radius, SeedLayout layout, float* texture,
                            std::uint8_t* mask, float* vtx_uv, std::int32_t* uv_idx) {
    const std::int32_t channels = view.channels;
    std::vector<std::uint8_t> covered;
    std::vector<Offset> offsets;
    if (padding_radius > 0 && view.face_count > 0) {
        covered.assign(static_cast<std::size_t>(view.texelCount()), 0);
        markCovered(view, columns, rows, covered.data());
        offsets = paddingOffsets(padding_radius);
    }

    // The texel each vertex takes its seed from: that of its last corner with a colour.
    SeedCounts counts;
    std::vector<std::int64_t> seed_texel(static_cast<std::size_t>(view.vertex_count), kNoTexel);
    for (std::int64_t corner = 0; corner < 3 * view.face_count; ++corner) {
        const std::int32_t v = view.pos_idx[corner];
        const std::int64_t t = view.uv_idx[corner];
        const Texel texel = texelOf(seed_uv[2 * t], seed_uv[2 * t + 1], view.width, view.height);
        std::int64_t source = texelIndex(texel, view.width);
        if (view.mask[source] != 0) {
            ++counts.valid_corners;
        } else if (!covered.empty() && !covered[static_cast<std::size_t>(source)]) {
            source = kNoTexel;
            for (const Offset offset : offsets) {
                const std::int32_t y = texel.y + offset.dy, x = texel.x + offset.dx;
                if (y < 0 || y >= view.height || x < 0 || x >= view.width) continue;
                const std::int64_t candidate = static_cast<std::int64_t>(y) * view.width + x;
                if (view.mask[candidate] != 0 && covered[static_cast<std::size_t>(candidate)]) {
                    source = candidate;
                    ++counts.padded_corners;
                    break;
                }
            }
        } else {
            source = kNoTexel;
        }
        if (source != kNoTexel) seed_texel[static_cast<std::size_t>(v)] = source;
        uv_idx[corner] = 2 * v + (source == kNoTexel ? 1 : 0);
    }

    const std::int64_t layout_texels = static_cast<std::int64_t>(layout.height) * layout.width;
    std::fill_n(texture, layout_texels * channels, 0.0f);
    std::fill_n(mask, layout_texels, std::uint8_t{0});
    for (std::int64_t v = 0; v < view.vertex_count; ++v) {
        const std::int64_t source = seed_texel[static_cast<std::size_t>(v)];
        if (source == kNoTexel) continue;
        std::copy_n(view.texture + source * channels, channels, texture + 2 * v * channels);
        mask[2 * v] = 255;
        ++counts.seeded_vertices;
    }

    // UV j at the centre of texel j, by the inverse of the texel rule.
    const double last_column = static_cast<double>(layout.width - 1);
    const double last_row = static_cast<double>(layout.height - 1);
    for (std::int64_t j = 0; j < 2 * static_cast<std::int64_t>(view.vertex_count); ++j) {
        const std::int64_t row = j / layout.width, column = j % layout.width;
        vtx_uv[2 * j] = static_cast<float>(static_cast<double>(column) / last_column);
        vtx_uv[2 * j + 1] = layout.height > 1 ? static_cast<float>(1.0 - static_cast<double>(row) / last_row) : 1.0f;
    }
    return counts;
}

} // namespace vexlume::fill
