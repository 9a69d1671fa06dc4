/*
 * Colours the masked texels that a band's rows share with the UV triangles of the listed faces.
 * fillInterior picks a fillFaces instance by channel count; that loops over the faces, gathers the
 * corner colours of one in FaceColors and has visitCoveredTexels hand over groups of texels with
 * one set of weights, for which interpolate computes a single colour. The state bytes are shared
 * memory: kValid is only read, while kCovered and kFilled are added and also keep a texel under
 * two faces from being counted twice. They are updated without locks, so calls running at the same
 * time need bands with no row in common.
 */
#include "fill/interior_fill.h"

#include <algorithm>
#include <vector>

#include "fill/texel_state.h"
#include "fill/uv_raster.h"

namespace vexlume::fill {
namespace {

// The colours of one face's corners and which of them are known.
struct FaceColors {
    // Points into vertex_colors, and is set for unknown corners too; interpolate reads it only
    // where known is true.
    const float* corner[3];
    bool known[3];
    int known_count;
    double inverse_area; // 1 / twice the triangle's area
    float equal_share;   // each known corner's share where their weights are all 0
};

// The colour at edge functions w: the barycentric weights of the known
// corners, normalised in double (by twice the area when all three are
// known, else by their sum) and rounded to float32, then the float32
// weighted sum in corner order. Channels is fixed for the common counts
// (kChannels > 0) so that the inner loops unroll.
template <int kChannels>
inline void interpolate(const FaceColors& face, const double (&weight)[3], std::int32_t channels, float* out) {
    const std::int32_t count = kChannels > 0 ? kChannels : channels;
    float share[3];
    double inverse = face.inverse_area;
    if (face.known_count < 3) {
        // With weights 2, 3 and 5 and the third corner unknown, the total is 5 and the known
        // corners get shares 0.4 and 0.6.
        double total = 0.0;
        for (int k = 0; k < 3; ++k)
            if (face.known[k]) total += weight[k];
        // The total is 0 where the unknown corners hold all the weight, as at the one unknown
        // corner of a triangle. An inverse of 0 then selects equal_share below instead of dividing
        // by zero.
        inverse = total > 0.0 ? 1.0 / total : 0.0;
    }
    for (int k = 0; k < 3; ++k) share[k] = inverse > 0.0 ? static_cast<float>(weight[k] * inverse) : face.equal_share;
    // The first known corner assigns and later ones add, so the reused output buffer needs no
    // clearing.
    bool first = true;
    for (int k = 0; k < 3; ++k) {
        if (!face.known[k]) continue;
        const float* color = face.corner[k];
        if (first) {
            for (std::int32_t c = 0; c < count; ++c) out[c] = share[k] * color[c];
            first = false;
        } else {
            for (std::int32_t c = 0; c < count; ++c) out[c] = out[c] + share[k] * color[c];
        }
    }
}

template <int kChannels, typename Island>
InteriorCounts fillFaces(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows, RowBand band,
                         FaceList faces, const float* vertex_colors, const std::uint8_t* vertex_known,
                         const std::int32_t* face_island, std::uint8_t* state, Island* texel_island,
                         float* texture_out) {
    const std::int32_t channels = kChannels > 0 ? kChannels : view.channels;
    std::vector<float> color(static_cast<std::size_t>(channels));
    RowScratch scratch;
    TexelTriangle triangle;
    FaceColors face;
    InteriorCounts counts;
    Island island = 0;
    // Marks a texel as covered by the current face. The island is stored before the early return
    // so that a later face replaces it on a texel already covered; the count must precede setting
    // kCovered, which ends further counting.
    auto cover = [&](std::int64_t texel) {
        if (texel_island) texel_island[texel] = island;
        if (state[texel] & kCovered) return;
        counts.covered_masked += !(state[texel] & kValid);
        state[texel] |= kCovered;
    };
    for (std::int64_t i = 0; i < faces.count; ++i) {
        const std::int64_t f = faces[i];
        if (!faceTriangle(view, f, columns, rows, triangle)) continue;
        // Set before the visit, as cover reads it by reference. face_island must be non-null
        // whenever texel_island is.
        if (texel_island) island = static_cast<Island>(face_island[f]);
        face.known_count = 0;
        for (int k = 0; k < 3; ++k) {
            // Colours belong to position vertices, so corners that share a position index share a
            // colour whatever their UVs.
            const std::int64_t v = view.pos_idx_data[3 * f + k];
            face.corner[k] = vertex_colors + v * channels;
            face.known[k] = vertex_known[v] != 0;
            face.known_count += face.known[k];
        }
        // Still visited without a colour: its texels must become covered, and take its island,
        // though an earlier face's colour stays in place.
        if (face.known_count == 0) {
            visitCoveredTexels(triangle, columns, rows, view.width, band, scratch,
                               [&](const std::int64_t* texels, int count, double, double, double) {
                                   for (int i = 0; i < count; ++i) cover(texels[i]);
                               });
            continue;
        }
        face.equal_share = 1.0f / static_cast<float>(face.known_count);
        face.inverse_area = 1.0 / triangle.twice_area;
        visitCoveredTexels(triangle, columns, rows, view.width, band, scratch,
                           [&](const std::int64_t* texels, int count, double w0, double w1, double w2) {
                               // The whole group is marked covered first; when all its texels are
                               // valid, the interpolation is skipped.
                               bool masked = false;
                               for (int i = 0; i < count; ++i) {
                                   cover(texels[i]);
                                   masked |= !(state[texels[i]] & kValid);
                               }
                               if (!masked) return;
                               const double weight[3] = {w0, w1, w2};
                               interpolate<kChannels>(face, weight, channels, color.data());
                               for (int i = 0; i < count; ++i) {
                                   const std::int64_t texel = texels[i];
                                   if (state[texel] & kValid) continue;
                                   std::copy_n(color.data(), channels, texture_out + texel * channels);
                                   // Tested before kFilled is set: a texel written by two
                                   // overlapping faces keeps the second colour but counts once.
                                   counts.filled += !(state[texel] & kFilled);
                                   state[texel] |= kFilled;
                               }
                           });
    }
    return counts;
}

} // namespace

template <typename Island>
InteriorCounts fillInterior(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows, RowBand band,
                            FaceList faces, const float* vertex_colors, const std::uint8_t* vertex_known,
                            const std::int32_t* face_island, std::uint8_t* state, Island* texel_island,
                            float* texture_out) {
    switch (view.channels) {
    case 1: return fillFaces<1>(view, columns, rows, band, faces, vertex_colors, vertex_known, face_island, state,
                                      texel_island, texture_out);
    case 3: return fillFaces<3>(view, columns, rows, band, faces, vertex_colors, vertex_known, face_island, state,
                                      texel_island, texture_out);
    case 4: return fillFaces<4>(view, columns, rows, band, faces, vertex_colors, vertex_known, face_island, state,
                                      texel_island, texture_out);
    // Other counts, such as 2, take the instance that reads view.channels at run time.
    default: return fillFaces<0>(view, columns, rows, band, faces, vertex_colors, vertex_known, face_island, state,
                                      texel_island, texture_out);
    }
}

// The template's body is in this source file, so other files can link only against the Island
// types instantiated here; a further type needs its own line.
template InteriorCounts fillInterior<std::uint8_t>(const MeshTextureView&, const AxisWrap&, const AxisWrap&, RowBand,
                                             FaceList, const float*, const std::uint8_t*, const std::int32_t*,
                                             std::uint8_t*, std::uint8_t*, float*);
template InteriorCounts fillInterior<std::uint16_t>(const MeshTextureView&, const AxisWrap&, const AxisWrap&, RowBand,
                                             FaceList, const float*, const std::uint8_t*, const std::int32_t*,
                                             std::uint8_t*, std::uint16_t*, float*);
template InteriorCounts fillInterior<std::int32_t>(const MeshTextureView&, const AxisWrap&, const AxisWrap&, RowBand,
                                             FaceList, const float*, const std::uint8_t*, const std::int32_t*,
                                             std::uint8_t*, std::int32_t*, float*);

} // namespace vexlume::fill
