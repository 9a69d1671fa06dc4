#include "fill/seed_corners.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "fill/buckets.h"
#include "parallel/parallel_parts.h"
#include "propagation/large_page_allocator.h"
#include "fill/uv_raster.h"
#include "propagation/texel.h"

namespace vexlume::fill {
namespace {

constexpr std::int64_t kNoTexel = -1;

struct Offset {
    std::int32_t dy, dx;
};

// The texel offsets within `radius` per axis, nearest first, then by row
// and column, less those that leave every texture of height x width: a
// table of at most (2 height - 1) x (2 width - 1), however large the
// radius, in the same order as the full one.
std::vector<Offset> paddingOffsets(std::int32_t radius, std::int32_t height, std::int32_t width) {
    const std::int32_t reach_y = std::min(radius, height - 1), reach_x = std::min(radius, width - 1);
    std::vector<Offset> offsets;
    for (std::int32_t dy = -reach_y; dy <= reach_y; ++dy)
        for (std::int32_t dx = -reach_x; dx <= reach_x; ++dx)
            if (dy != 0 || dx != 0) offsets.push_back({dy, dx});
    auto distance_sq = [](Offset o) { return std::int64_t{o.dy} * o.dy + std::int64_t{o.dx} * o.dx; };
    std::stable_sort(offsets.begin(), offsets.end(),
                     [&](Offset a, Offset b) { return distance_sq(a) < distance_sq(b); });
    return offsets;
}

// The faces around each UV vertex: faces[offsets[t] .. offsets[t + 1]) use
// UV vertex t, in no particular order (only whether one of them covers a
// texel matters).
struct UvFans {
    std::vector<std::int64_t> offsets;
    LargeVector<std::int32_t> faces;
};

// Count, prefix sum and scatter, the counting and scattering over runs of
// corners on `threads` threads.
UvFans uvFans(const MeshTextureView& view, int threads) {
    const std::int64_t corner_count = 3 * view.face_count;
    const std::int64_t runs = partsFor(corner_count, threads);
    Buckets<std::int32_t> buckets =
        scatterIntoBuckets<std::int32_t>(view.uv_count, runs, threads, [&](std::int64_t run, auto&& emit) {
            for (std::int64_t c = partStart(corner_count, runs, run); c < partStart(corner_count, runs, run + 1); ++c)
                emit(view.uv_idx_data[c], static_cast<std::int32_t>(c / 3));
        });
    UvFans fans{std::move(buckets.offsets), std::move(buckets.values)};
    return fans;
}

// Raises value to candidate if that is larger: the largest of all
// candidates, whatever the order in which threads offer them.
void raiseTo(std::atomic<std::int64_t>& value, std::int64_t candidate) {
    std::int64_t current = value.load(std::memory_order_relaxed);
    while (current < candidate && !value.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) {
    }
}

// Where the corners of one UV vertex take their colour from.
struct UvSource {
    std::int64_t texel = kNoTexel;  // the module's texel of the UV
    std::int64_t source = kNoTexel; // the texel its colour comes from, if any
};

// Finds the padding source of a corner in the gutter among the valid texels
// under the triangles of its fan. One per thread: it keeps the fan's
// triangles it sets up.
class FanPadding {
  public:
    FanPadding(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows, const UvFans& fans,
               const std::vector<Offset>& offsets)
        : view_(view), columns_(columns), rows_(rows), fans_(fans), offsets_(offsets) {}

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
               view_.mask_data[static_cast<std::int64_t>(y) * view_.width + x] != 0;
    }

    bool covered(std::int32_t x, std::int32_t y) const {
        return std::any_of(triangles_.begin(), triangles_.end(),
                           [&](const TexelTriangle& triangle) { return coversTexel(triangle, columns_, rows_, x, y); });
    }

    const MeshTextureView& view_;
    const AxisWrap& columns_;
    const AxisWrap& rows_;
    const UvFans& fans_;
    const std::vector<Offset>& offsets_;
    std::vector<TexelTriangle> triangles_;
};

} // namespace

SeedLayout seedLayout(std::int32_t vertex_count) {
    const std::int64_t count = std::max<std::int64_t>(vertex_count, 1);
    std::int64_t side = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    while (side * side < count) ++side;
    return {static_cast<std::int32_t>((count + side - 1) / side), static_cast<std::int32_t>(2 * side)};
}

SeedCounts seedModuleInputs(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns,
                            const AxisWrap& rows, std::int32_t padding_radius, int threads, SeedLayout layout,
                            float* texture, std::uint8_t* mask, float* vtx_uv, std::int32_t* uv_idx) {
    const std::int32_t channels = view.channels;
    const std::int64_t corner_count = 3 * view.face_count;
    auto parts_of = [&](std::int64_t count) { return std::max<std::int64_t>(1, std::min<std::int64_t>(count, 8 * threads)); };

    // Each UV vertex's texel and colour source, once (unused ones too: their
    // texels are never read).
    std::vector<UvSource> uv_sources(static_cast<std::size_t>(view.uv_count));
    UvFans fans;
    std::vector<Offset> offsets;
    if (padding_radius > 0) {
        fans = uvFans(view, threads);
        offsets = paddingOffsets(padding_radius, view.height, view.width);
    }
    const std::int64_t uv_parts = parts_of(view.uv_count);
    runParts(uv_parts, threads, [&](std::int64_t part) {
        FanPadding padding(view, columns, rows, fans, offsets);
        for (std::int64_t t = partStart(view.uv_count, uv_parts, part); t < partStart(view.uv_count, uv_parts, part + 1);
             ++t) {
            UvSource& uv = uv_sources[static_cast<std::size_t>(t)];
            const Texel texel = texelOf(seed_uv[2 * t], seed_uv[2 * t + 1], view.width, view.height);
            uv.texel = texelIndex(texel, view.width);
            if (view.mask_data[uv.texel] != 0)
                uv.source = uv.texel;
            else if (padding_radius > 0)
                uv.source = padding.source(t, texel);
        }
    });

    // Each vertex takes its seed from its last corner with a colour: the
    // largest such corner index.
    std::vector<std::atomic<std::int64_t>> last_corner(static_cast<std::size_t>(view.vertex_count));
    for (std::atomic<std::int64_t>& corner : last_corner) corner.store(-1, std::memory_order_relaxed);
    const std::int64_t corner_parts = parts_of(corner_count);
    std::vector<SeedCounts> part_counts(static_cast<std::size_t>(corner_parts));
    runParts(corner_parts, threads, [&](std::int64_t part) {
        SeedCounts& counts = part_counts[static_cast<std::size_t>(part)];
        for (std::int64_t c = partStart(corner_count, corner_parts, part); c < partStart(corner_count, corner_parts, part + 1);
             ++c) {
            const std::int32_t v = view.pos_idx_data[c];
            const UvSource& uv = uv_sources[static_cast<std::size_t>(view.uv_idx_data[c])];
            if (uv.source != kNoTexel) {
                raiseTo(last_corner[static_cast<std::size_t>(v)], c);
                ++(uv.source == uv.texel ? counts.valid_corners : counts.padded_corners);
            }
            uv_idx[c] = 2 * v + (uv.source == kNoTexel ? 1 : 0);
        }
    });

    // Texels 2v and 2v + 1 per vertex, and UV j at the centre of texel j,
    // by the inverse of the texel rule.
    const std::int64_t layout_texels = static_cast<std::int64_t>(layout.height) * layout.width;
    const double last_column = static_cast<double>(layout.width - 1);
    const double last_row = static_cast<double>(layout.height - 1);
    const std::int64_t vertex_parts = parts_of(view.vertex_count);
    std::vector<std::int64_t> seeded(static_cast<std::size_t>(vertex_parts), 0);
    runParts(vertex_parts, threads, [&](std::int64_t part) {
        const std::int64_t first = partStart(view.vertex_count, vertex_parts, part);
        const std::int64_t end = partStart(view.vertex_count, vertex_parts, part + 1);
        std::fill(texture + 2 * first * channels, texture + 2 * end * channels, 0.0f);
        std::fill(mask + 2 * first, mask + 2 * end, std::uint8_t{0});
        for (std::int64_t v = first; v < end; ++v) {
            const std::int64_t corner = last_corner[static_cast<std::size_t>(v)].load(std::memory_order_relaxed);
            if (corner >= 0) {
                const std::int64_t source = uv_sources[static_cast<std::size_t>(view.uv_idx_data[corner])].source;
                std::copy_n(view.texture_data + source * channels, channels, texture + 2 * v * channels);
                mask[2 * v] = 255;
                ++seeded[static_cast<std::size_t>(part)];
            }
            for (std::int64_t j = 2 * v; j < 2 * v + 2; ++j) {
                const std::int64_t row = j / layout.width, column = j % layout.width;
                vtx_uv[2 * j] = static_cast<float>(static_cast<double>(column) / last_column);
                vtx_uv[2 * j + 1] =
                    layout.height > 1 ? static_cast<float>(1.0 - static_cast<double>(row) / last_row) : 1.0f;
            }
        }
    });
    std::fill(texture + 2 * static_cast<std::int64_t>(view.vertex_count) * channels, texture + layout_texels * channels,
              0.0f);
    std::fill(mask + 2 * static_cast<std::int64_t>(view.vertex_count), mask + layout_texels, std::uint8_t{0});

    SeedCounts counts;
    for (const SeedCounts& part : part_counts) {
        counts.valid_corners += part.valid_corners;
        counts.padded_corners += part.padded_corners;
    }
    for (const std::int64_t count : seeded) counts.seeded_vertices += count;
    return counts;
}

void readStampedColors(const float* stamped_texture, const std::uint8_t* stamped_mask, std::int32_t vertex_count,
                       std::int32_t channels, int threads, float* colors_out, std::uint8_t* known_out) {
    const std::int64_t parts = partsFor(vertex_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(vertex_count, parts, part); v < partStart(vertex_count, parts, part + 1); ++v) {
            const std::int64_t texel = stamped_mask[2 * v + 1] != 0 ? 2 * v + 1 : 2 * v;
            const bool known = stamped_mask[texel] != 0;
            known_out[v] = known ? 1 : 0;
            for (std::int32_t c = 0; c < channels; ++c)
                colors_out[v * channels + c] = known ? stamped_texture[texel * channels + c] : 0.0f;
        }
    });
}

} // namespace vexlume::fill
