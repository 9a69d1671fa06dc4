#pragma once

#include <cstdint>

#include "fill/axis_wrap.h"
#include "module/mesh_texture_view.h"

namespace vexlume::fill {

// The vertex colours of a fill come from the module, called on a texture of
// two texels per vertex instead of the real one: texel 2v holds vertex v's
// seed colour and is valid where v has one, texel 2v + 1 is masked. A corner
// addresses 2v where its real texel gives a colour and 2v + 1 where it does
// not, so the module seeds each vertex with the colour of its last valid
// corner and lists the masked corners exactly as on the real texture, and
// its result holds every vertex's final colour at the vertex's own texels.
struct SeedLayout {
    std::int32_t height = 1;
    std::int32_t width = 2; // even: texel index j lies at row j / width, column j % width
};

SeedLayout seedLayout(std::int32_t vertex_count);

struct SeedCounts {
    std::int64_t valid_corners = 0;  // corners on a valid texel
    std::int64_t padded_corners = 0; // corners in the gutter that took a colour from the island beside them
    std::int64_t seeded_vertices = 0;
};

// Fills the module's inputs for the view's mesh. Each corner's texel is the
// module's own (texelOf) of its UV in seed_uv (#UV x 2, the wrapped UVs).
// With padding_radius > 0, a corner whose texel is masked and lies outside
// the UV triangles around its UV vertex (rounding to the nearest centre put
// it in the gutter beside its island) takes the colour of the nearest valid
// texel under those triangles within that many texels per axis (nearer
// first, then upper, then left; a radius beyond the texture's sides reaches
// no farther and costs no more); the triangles are rasterised with the
// given wraps.
//   texture: layout.height x layout.width x channels, mask: the same texels,
//   vtx_uv: 2 * vertex_count x 2 (UV j addresses texel j), uv_idx:
//   face_count x 3 into vtx_uv. All are written in full.
// Runs on up to `threads` threads; the result does not depend on how many.
SeedCounts seedModuleInputs(const MeshTextureView& view, const float* seed_uv, const AxisWrap& columns,
                            const AxisWrap& rows, std::int32_t padding_radius, int threads, SeedLayout layout,
                            float* texture, std::uint8_t* mask, float* vtx_uv, std::int32_t* uv_idx);

// The vertex colours in the module's "forward" result on those inputs:
// vertex v's colour is at texel 2v + 1 when a masked corner of it was
// stamped, else at its seed texel 2v; both are masked for a vertex without
// a colour, which gets zeros.
//   stamped_texture: at least 2 * vertex_count texels x channels, and
//   stamped_mask the same texels, as the module returned them;
//   colors_out: vertex_count x channels, known_out: vertex_count (0 or 1).
void readStampedColors(const float* stamped_texture, const std::uint8_t* stamped_mask, std::int32_t vertex_count,
                       std::int32_t channels, int threads, float* colors_out, std::uint8_t* known_out);

} // namespace vexlume::fill
