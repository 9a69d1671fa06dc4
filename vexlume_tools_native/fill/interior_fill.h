#pragma once

#include <cstdint>

#include "fill/axis_wrap.h"
#include "module/mesh_texture_view.h"
#include "fill/uv_raster.h"

namespace vexlume::fill {

// The faces one band fills, in face order: faces[0 .. count), or, without
// a list, faces 0 .. count - 1.
struct FaceList {
    const std::int32_t* faces = nullptr;
    std::int64_t count = 0;

    std::int64_t operator[](std::int64_t i) const { return faces ? faces[i] : i; }
};

// Fills the masked texels of the band's rows under the UV triangles of the
// listed faces, face by face, so that a later face wins where triangles
// overlap. A texel takes the barycentric interpolation of its face's vertex
// colours, renormalised over the corners whose vertex has a colour; a face
// without one writes nothing.
//   vertex_colors: vertex_count x channels; vertex_known: vertex_count,
//   non-zero where the vertex has a colour.
//   state: height x width TexelState, kValid set from the input mask; the
//   fill adds kCovered under every triangle and kFilled where it writes.
//   texture_out: height x width x channels, a copy of the input; filled
//   texels get their colour. Valid texels are never written.
//   face_island, texel_island: null, or face_count island ids (see
//   faceIslands) and height x width texels that take the island of the
//   last face covering them (those under no face are left as they are),
//   in an Island type (std::uint8_t, std::uint16_t or std::int32_t) that
//   holds every id.
// Returns the masked texels filled and the masked texels covered.
struct InteriorCounts {
    std::int64_t filled = 0;
    std::int64_t covered_masked = 0;
};
template <typename Island>
InteriorCounts fillInterior(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows, RowBand band,
                            FaceList faces, const float* vertex_colors, const std::uint8_t* vertex_known,
                            const std::int32_t* face_island, std::uint8_t* state, Island* texel_island,
                            float* texture_out);

} // namespace vexlume::fill
