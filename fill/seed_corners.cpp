#include "fill/seed_corners.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fill/uv_raster.h"
#include "propagation/texel.h"

namespace vexlume::fill {
namespace {

constexpr std::int64_t kNoTexel = -1;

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

// The faces around each UV vertex: faces[offsets[t] .. offsets[t + 1]) use
// UV vertex t, in face order.
struct UvFans {
    std::vector<std::int64_t> offsets;
    std::vector<std::int32_t> faces;
};

UvFans uvFans(const FillView& view, std::int64_t uv_count) {
    UvFans fans;
    fans.offsets.assign(static_cast<std::size_t>(uv_count) + 1, 0);
    const std::int64_t corner_count = 3 * view.face_count;
    for (std::int64_t corner = 0; corner < corner_count; ++corner) ++fans.offsets[view.uv_idx[corner] + 1];
    for (std::size_t t = 0; t < static_cast<std::size_t>(uv_count); ++t) fans.offsets[t + 1] += fans.offsets[t];
    std::vector<std::int64_t> next(fans.offsets.begin(), fans.offsets.end() - 1);
    fans.faces.resize(static_cast<std::size_t>(corner_count));
    for (std::int64_t corner = 0; corner < corner_count; ++corner)
        fans.faces[static_cast<std::size_t>(next[view.uv_idx[corner]]++)] = static_cast<std::int32_t>(corner / 3);
    return fans;
}

// Where the corners of one UV vertex take their colour from.
struct UvSource {
    std::int64_t texel = kNoTexel;  // the module's texel of the UV
    std::int64_t source = kNoTexel; // the texel its colour comes from, if any
};

// Finds a masked gutter texel's padding source among the valid texels
// under the triangles of fan t.
class FanPadding {
  public:
    FanPadding(const FillView& view, const AxisWrap& columns, const AxisWrap& rows, std::int64_t uv_count,
               std::int32_t radius)
        : view_(view), columns_(columns), rows_(rows), fans_(uvFans(view, uv_count)),
          offsets_(paddingOffsets(radius)) {}

    std::int64_t source(std::int64_t t, Texel texel) {
        // Most masked corners lie deep in a hole, with nothing valid in reach.
        if (std::none_of(offsets_.begin(), offsets_.end(), [&](Offset offset) { return valid(texel, offset); }))
            return kNoTexel;
        // Inside its own triangles the texel is surface the mask did not
        // see: left to the propagation. Most are, so the triangles are set
        // up one by one until one covers it.
        triangles_.clear();
        TexelTriangle triangle;
        for (std::int64_t i = fans_.offsets[t]; i < fans_.offsets[t + 1]; ++i) {
            if (!faceTriangle(view_, fans_.faces[static_cast<std::size_t>(i)], columns_, rows_, triangle)) continue;
            if (coversTexel(triangle, columns_, rows_, texel.x, texel.y)) return kNoTexel;
            triangles_.push_back(triangle);
        }
        for (const Offset offset : offsets_) {
            const std::int32_t y = texel.y + offset.dy, x = texel.x + offset.dx;
            if (valid(texel, offset) && covered(x, y)) return static_cast<std::int64_t>(y) * view_.width + x;
        }
        return kNoTexel;
    }

  private:
    bool valid(Texel texel, Offset offset) const {
        const std::int32_t y = texel.y + offset.dy, x = texel.x + offset.dx;
        return y >= 0 && y < view_.height && x >= 0 && x < view_.width &&
               view_.mask[static_cast<std::int64_t>(y) * view_.width + x] != 0;
    }

    bool covered(std::int32_t x, std::int32_t y) const {
        return std::any_of(triangles_.begin(), triangles_.end(),
                           [&](const TexelTriangle& triangle) { return coversTexel(triangle, columns_, rows_, x, y); });
    }

    const FillView& view_;
    const AxisWrap& columns_;
    const AxisWrap& rows_;
    UvFans fans_;
    std::vector<Offset> offsets_;
    std::vector<TexelTriangle> triangles_;
};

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
    const std::int64_t corner_count = 3 * view.face_count;
    std::int64_t uv_count = 0;
    for (std::int64_t corner = 0; corner < corner_count; ++corner)
        uv_count = std::max<std::int64_t>(uv_count, view.uv_idx[corner] + 1);

    // Each used UV vertex's texel and colour source, once.
    std::vector<UvSource> uv_sources(static_cast<std::size_t>(uv_count));
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
        const std::int64_t t = view.uv_idx[corner];
        UvSource& uv = uv_sources[static_cast<std::size_t>(t)];
        if (uv.texel != kNoTexel) continue;
        const Texel texel = texelOf(seed_uv[2 * t], seed_uv[2 * t + 1], view.width, view.height);
        uv.texel = texelIndex(texel, view.width);
        if (view.mask[uv.texel] != 0) uv.source = uv.texel;
    }
    if (padding_radius > 0) {
        FanPadding padding(view, columns, rows, uv_count, padding_radius);
        for (std::int64_t t = 0; t < uv_count; ++t) {
            UvSource& uv = uv_sources[static_cast<std::size_t>(t)];
            if (uv.texel == kNoTexel || uv.source != kNoTexel) continue;
            const Texel texel = {static_cast<std::int32_t>(uv.texel % view.width),
                                 static_cast<std::int32_t>(uv.texel / view.width)};
            uv.source = padding.source(t, texel);
        }
    }

    // Each vertex takes its seed from its last corner with a colour.
    SeedCounts counts;
    std::vector<std::int64_t> seed_texel(static_cast<std::size_t>(view.vertex_count), kNoTexel);
    for (std::int64_t corner = 0; corner < corner_count; ++corner) {
        const std::int32_t v = view.pos_idx[corner];
        const UvSource& uv = uv_sources[static_cast<std::size_t>(view.uv_idx[corner])];
        if (uv.source != kNoTexel) {
            seed_texel[static_cast<std::size_t>(v)] = uv.source;
            ++(uv.source == uv.texel ? counts.valid_corners : counts.padded_corners);
        }
        uv_idx[corner] = 2 * v + (uv.source == kNoTexel ? 1 : 0);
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
