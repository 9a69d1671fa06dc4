#pragma once

#include <cstdint>

#include "fill/axis_wrap.h"
#include "fill/fill_view.h"

namespace vexlume::fill {

// Marks every texel whose centre lies in a UV triangle: covered[texel] = 1
// for the height x width texels of the view (others untouched).
void markCovered(const FillView& view, const AxisWrap& columns, const AxisWrap& rows, std::uint8_t* covered);

// Fills the masked texels under the UV triangles, face by face, so that a
// later face wins where triangles overlap. A texel takes the barycentric
// interpolation of its face's vertex colours, renormalised over the corners
// whose vertex has a colour; a face without one writes nothing.
//   vertex_colors: vertex_count x channels; vertex_known: vertex_count,
//   non-zero where the vertex has a colour.
//   texture_out, mask_out: height x width (x channels) copies of the input;
//   filled texels get their colour and 255. Valid texels are never written.
//   covered: height x width, set to 1 under every triangle.
void fillInterior(const FillView& view, const AxisWrap& columns, const AxisWrap& rows, const float* vertex_colors,
                  const std::uint8_t* vertex_known, float* texture_out, std::uint8_t* mask_out,
                  std::uint8_t* covered);

} // namespace vexlume::fill
