/*
 * Fills the masked-out texels of a texture in steps that hand on one state byte per texel and the
 * output texture. Bands of rows first copy the input and fill the texels that faces cover; then,
 * over the whole image, come the optional edge band, the margin padding and the optional seam
 * padding. The output mask is derived from the final state, so it has to come last. The entry
 * point only prepares the island ids and picks the integer type that stores them per texel.
 */
#include "fill/fill_texture.h"

#include <algorithm>
#include <vector>

#include "fill/face_bands.h"
#include "fill/interior_fill.h"
#include "fill/margin_padding.h"
#include "parallel/parallel_parts.h"
#include "fill/seam_margin.h"
#include "fill/seen_edge_band.h"
#include "fill/texel_state.h"
#include "propagation/large_page_allocator.h"
#include "fill/uv_islands.h"

namespace vexlume::fill {
namespace {

// fillTexture, the texels' island ids held in Island (see fillInterior);
// face_island: the faces' islands where the edge band is on, else null.
template <typename Island>
FillCounts fillWith(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows,
                    const float* vertex_colors, const std::uint8_t* vertex_known, std::int64_t margin,
                    const TexelSteps& steps, const std::int32_t* face_island, int threads, float* texture_out,
                    std::uint8_t* mask_out) {
    // One band of rows per thread would leave threads idle beside dense
    // islands; four each balance the work at a few faces listed twice.
    FaceBands bands;
    if (threads > 1) {
        bands = faceBands(view, columns, rows, 4 * static_cast<std::int64_t>(threads), threads);
    } else {
        // A single thread takes the whole image as one band; its last row is inclusive, as in the
        // bands faceBands returns.
        bands.bands.push_back({0, static_cast<std::int64_t>(view.height) - 1});
    }
    const std::int64_t band_count = static_cast<std::int64_t>(bands.bands.size());

    // Each band copies its rows of the input, then fills them.
    LargeVector<std::uint8_t> state(static_cast<std::size_t>(view.height) *
                                            static_cast<std::size_t>(view.width));
    // One slot per band, written only by that band's part and summed after the parallel run.
    std::vector<InteriorCounts> interior(static_cast<std::size_t>(band_count));
    std::vector<std::int64_t> masked(static_cast<std::size_t>(band_count), 0);
    // The edge band keeps apart the islands, which the interior fill marks
    // on the texels it covers (the only ones the band reads).
    LargeVector<Island> texel_island;
    // Left empty when the edge band is off; fillInterior then gets null for both the face and the
    // texel ids.
    if (face_island) texel_island.resize(state.size());
    runParts(band_count, threads, [&](std::int64_t b) {
        const RowBand band = bands.bands[static_cast<std::size_t>(b)];
        // Rows are inclusive but texel indices end exclusively: rows 4 to 7 of a texture 100 wide
        // are texels 400 to 799.
        const std::int64_t first = band.first * view.width, end = (band.last + 1) * view.width;
        std::copy(view.texture_data + first * view.channels, view.texture_data + end * view.channels,
                  texture_out + first * view.channels);
        // Locals, which the byte stores cannot alias: the loop vectorises.
        const std::uint8_t* const mask = view.mask_data;
        std::uint8_t* const band_state = state.data();
        std::int64_t band_masked = 0;
        for (std::int64_t i = first; i < end; ++i) {
            const bool valid = mask[i] != 0;
            // This sets every state byte afresh, dropping whatever it held, so it must precede
            // fillInterior, which works on the same array.
            band_state[i] = valid ? kValid : 0;
            band_masked += !valid;
        }
        masked[static_cast<std::size_t>(b)] = band_masked;
        // Without faceBands the offsets are empty and must not be indexed, so the single band gets
        // a null list with the count of all faces.
        const FaceList faces = threads > 1
                                   ? FaceList{bands.faces.data() + bands.offsets[static_cast<std::size_t>(b)],
                                              bands.offsets[static_cast<std::size_t>(b) + 1] -
                                                  bands.offsets[static_cast<std::size_t>(b)]}
                                   : FaceList{nullptr, view.face_count};
        interior[static_cast<std::size_t>(b)] =
            fillInterior(view, columns, rows, band, faces, vertex_colors, vertex_known,
                         face_island, state.data(), face_island ? texel_island.data() : nullptr, texture_out);
    });
    // Waits until all bands are done, since it works across the whole image, and precedes the
    // margin so that padMargin starts from the texture this step leaves. A positive edge_band also
    // means texel_island was sized above.
    if (steps.edge_band > 0)
        seenEdgeBand(view.height, view.width, view.channels, state.data(), texel_island.data(), steps.edge_band,
                     threads, texture_out);
    // The ids have no later use; letting go of them here keeps them from adding to the memory held
    // during padding.
    texel_island = LargeVector<Island>();

    FillCounts counts;
    std::int64_t covered_masked = 0, masked_total = 0;
    for (std::int64_t b = 0; b < band_count; ++b) {
        counts.interior += interior[static_cast<std::size_t>(b)].filled;
        covered_masked += interior[static_cast<std::size_t>(b)].covered_masked;
        masked_total += masked[static_cast<std::size_t>(b)];
    }
    // With 100 masked texels, 70 of them covered and 65 of those filled, unfilled is 5. The 30
    // that no face covers are what makes the margin step run.
    counts.unfilled = covered_masked - counts.interior;
    if (masked_total > covered_masked)
        counts.margin = padMargin(view.height, view.width, view.channels, state.data(), margin, threads, texture_out);
    // Seams are padded only if the margin step filled something, and seamSides is not computed
    // otherwise. A seam_view, when given, supplies the seams in place of the view being filled.
    if (steps.seam_margin && counts.margin > 0)
        padSeams(view.height, view.width, view.channels, seamSides(steps.seam_view ? *steps.seam_view : view, threads),
                 state.data(), threads, texture_out);

    runParts(band_count, threads, [&](std::int64_t b) {
        const RowBand band = bands.bands[static_cast<std::size_t>(b)];
        const std::uint8_t* const mask = view.mask_data;
        const std::uint8_t* const final_state = state.data();
        // Filled texels become 255 while the others keep their input byte, so a valid 1 stays 1
        // and a texel left unfilled stays 0.
        for (std::int64_t i = band.first * view.width; i < (band.last + 1) * view.width; ++i)
            mask_out[i] = (final_state[i] & kFilled) ? 255 : mask[i];
    });
    return counts;
}

} // namespace

FillCounts fillTexture(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows,
                       const float* vertex_colors, const std::uint8_t* vertex_known, std::int64_t margin,
                       const TexelSteps& steps, int threads, float* texture_out, std::uint8_t* mask_out) {
    // The texels' island ids take the fewest bytes that hold them all.
    FaceIslands islands;
    if (steps.edge_band > 0) islands = faceIslands(view, threads);
    // Points into islands, which therefore has to live until fillWith returns.
    const std::int32_t* face_island = steps.edge_band > 0 ? islands.island.data() : nullptr;
    // The limits suit ids counted from 0: 256 islands use 0 to 255. For 4096 x 4096 texels the ids
    // take 16 MiB as bytes and 64 MiB as 32-bit integers. With the edge band off no ids are
    // stored, so the choice costs nothing.
    if (islands.count <= 256)
        return fillWith<std::uint8_t>(view, columns, rows, vertex_colors, vertex_known, margin, steps, face_island,
                                      threads, texture_out, mask_out);
    if (islands.count <= 65536)
        return fillWith<std::uint16_t>(view, columns, rows, vertex_colors, vertex_known, margin, steps, face_island,
                                       threads, texture_out, mask_out);
    return fillWith<std::int32_t>(view, columns, rows, vertex_colors, vertex_known, margin, steps, face_island,
                                  threads, texture_out, mask_out);
}

} // namespace vexlume::fill
