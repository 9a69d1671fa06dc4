/*
 * Rasterises the UV triangles in face order, either to record coverage alone or also to blend
 * vertex colours into the masked texels. Both paths skip a face that faceTriangle turns down and
 * handle the covered centres in a callback. That callback can get several texels for one centre,
 * because a repeating axis holds its seam twice, and they must all receive the same result.
 */
#include "fill/interior_fill.h"

#include <vector>

#include "fill/uv_raster.h"

namespace vexlume::fill {

void markCovered(const FillView& view, const AxisWrap& columns, const AxisWrap& rows, std::uint8_t* covered) {
    TexelTriangle triangle;
    for (std::int64_t face = 0; face < view.face_count; ++face) {
        if (!faceTriangle(view, face, columns, rows, triangle)) continue;
        visitCoveredTexels(triangle, columns, rows, view.width,
                           [&](const std::int64_t* texels, int count, double, double, double) {
                               for (int i = 0; i < count; ++i) covered[texels[i]] = 1;
                           });
    }
}

void fillInterior(const FillView& view, const AxisWrap& columns, const AxisWrap& rows, const float* vertex_colors,
                  const std::uint8_t* vertex_known, float* texture_out, std::uint8_t* mask_out,
                  std::uint8_t* covered) {
    const std::int32_t channels = view.channels;
    std::vector<float> color(static_cast<std::size_t>(channels));
    TexelTriangle triangle;
    for (std::int64_t face = 0; face < view.face_count; ++face) {
        if (!faceTriangle(view, face, columns, rows, triangle)) continue;
        const float* corner_color[3];
        bool known[3];
        int known_count = 0;
        for (int k = 0; k < 3; ++k) {
            const std::int64_t v = view.pos_idx[3 * face + k];
            corner_color[k] = vertex_colors + v * channels;
            known[k] = vertex_known[v] != 0;
            known_count += known[k];
        }
        // Fallback for centres where the known corners carry no weight. If corner 0 alone is known
        // and the centre lies on the opposite edge, w0 is 0 and the share becomes 1 instead of a
        // division by zero.
        const float equal_share = known_count ? 1.0f / static_cast<float>(known_count) : 0.0f;

        visitCoveredTexels(triangle, columns, rows, view.width, [&](const std::int64_t* texels, int count,
                                                                    double w0, double w1, double w2) {
            bool masked = false;
            for (int i = 0; i < count; ++i) {
                // Coverage is recorded before the early return, so texels under a face without any
                // known colour still count as covered.
                covered[texels[i]] = 1;
                masked |= view.mask[texels[i]] == 0;
            }
            if (!masked || known_count == 0) return;

            // Weights in double, normalised over the known corners, then the
            // colour as a float32 sum in corner order.
            const double weight[3] = {w0, w1, w2};
            double total = 0.0;
            for (int k = 0; k < 3; ++k)
                if (known[k]) total += weight[k];
            float share[3];
            // With weights 0.5, 0.3, 0.2 and corner 2 unknown, total is 0.8 and the shares are
            // 0.625 and 0.375. The share of an unknown corner is computed too but not used below.
            const double inverse = total > 0.0 ? 1.0 / total : 0.0;
            for (int k = 0; k < 3; ++k) share[k] = total > 0.0 ? static_cast<float>(weight[k] * inverse) : equal_share;
            for (std::int32_t c = 0; c < channels; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k)
                    if (known[k]) sum = sum + share[k] * corner_color[k][c];
                color[static_cast<std::size_t>(c)] = sum;
            }
            for (int i = 0; i < count; ++i) {
                const std::int64_t texel = texels[i];
                // Tests the input mask, not mask_out: a texel filled by an earlier face still
                // reads as masked here, which lets a later face overwrite it.
                if (view.mask[texel] != 0) continue;
                float* target = texture_out + texel * channels;
                for (std::int32_t c = 0; c < channels; ++c) target[c] = color[static_cast<std::size_t>(c)];
                mask_out[texel] = 255;
            }
        });
    }
}

} // namespace vexlume::fill
