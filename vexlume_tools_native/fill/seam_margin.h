#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"

namespace vexlume::fill {

// One side of a seam edge, in the texel plane (x = u (W - 1), y = (1 - v)
// (H - 1), the UVs as given): this face's edge a[0] -> a[1] and its third
// corner a[2], the other face's edge b[0] -> b[1] (b[k] at the position
// vertex of a[k]) and its third corner b[2].
struct SeamSide {
    double a[3][2];
    double b[3][2];
};

// The sides of the seam edges: mesh edges (pairs of position vertices) of
// exactly two faces that give either end different UV coordinates, two
// sides each, ordered by the edge's lower position vertex, then by the
// first of its faces' corners. Edges of no length in UV on either side (a
// squared length of 0 in doubles) are left out. Runs on up to `threads` threads.
std::vector<SeamSide> seamSides(const MeshTextureView& view, int threads);

// Texels outside a seam edge within this many texels of it take their
// colour from the other side.
constexpr double kSeamReach = 2.0;

// Pads the margin across the seams. A padded gutter texel (kFilled, under
// no triangle, masked) whose centre p lies within kSeamReach of a side's
// edge a, strictly on the far side of it from a[2], belongs to the nearest
// such side (the first in order between equally near). With t the
// parameter of the point of a nearest to p (0 .. 1) and h the distance of
// p from a's line, its matching point is q = b0 + t (b1 - b0) + h |b| / |a|
// n, n the unit normal of b pointing to b[2]. Unless q lies in the triangle
// a or within kSeamReach of the edge a (the other side maps onto this
// side's own texels, as with mirrored or stacked UVs), the texel takes the
// bilinear colour at q from the island texels (under a triangle, with a
// colour) among its four, renormalised over them; without any it keeps
// its padding. Island texels are only read, so the order of the writes
// does not matter.
//   state: height x width TexelState; texture: height x width x channels,
//   in place. Runs on up to `threads` threads. Returns the texels written.
std::int64_t padSeams(std::int32_t height, std::int32_t width, std::int32_t channels,
                      const std::vector<SeamSide>& sides, const std::uint8_t* state, int threads, float* texture);

} // namespace vexlume::fill
