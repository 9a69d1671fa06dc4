#pragma once

#include <cstdint>
#include <vector>

namespace vexlume::fill {

// The split vertices as splitSeams leaves them, for the seam offset. Group g
// is split vertex vertex[g] (ascending) and the new vertices split off it:
// members member_offsets[g] .. member_offsets[g + 1], the split vertex first,
// then the new ones in ascending order. Each member carries one or more of
// the split vertex's UV copies: the split vertex its first seen copy and
// those in charts that saw nothing, each new vertex one copy.
//   measured[m]: some copy of member m has a measured colour (as the split
//   measures it); colour[m * C + c] is then the mean of those copies'
//   measured colours (summed in the order of the copies, channel by
//   channel, in doubles), else 0.
//   uv[2 m], uv[2 m + 1]: the mean of seed_uv (the wrapped UVs, whatever
//   the wrap modes; no unwrapping across a period) over all of member m's
//   copies, in the same order.
//   Edges: the other split vertices that share a face with group g's in the
//   input mesh, as groups edge_group[edge_offsets[g] .. edge_offsets[g + 1])
//   (ascending), with the 3-D lengths (doubles from the float32 positions)
//   in edge_length.
struct SeamGroups {
    std::int32_t channels = 0;
    std::int64_t vertex_count = 0; // vertices of the split mesh
    std::vector<std::int32_t> vertex;
    std::vector<std::int64_t> member_offsets{0};
    std::vector<std::int32_t> member_vertex;
    std::vector<std::uint8_t> measured;
    std::vector<double> colour;
    std::vector<double> uv;
    std::vector<std::int64_t> edge_offsets{0};
    std::vector<std::int32_t> edge_group;
    std::vector<double> edge_length;
};

// The seam offset: each side of a split seam vertex keeps the colour jump
// measured across it, however far its propagated colour came.
//   A group is fully measured if every member is; member k's offset is then
//   its measured colour minus the mean of its group's measured colours.
//   Any other group takes the offsets of the nearest fully measured group
//   (Dijkstra along the edges from all of them at once, path lengths summed
//   from the source in doubles, nearest by (distance, split vertex index);
//   a fully measured group keeps its own offsets however it is labelled):
//   each of its members takes the offset of the first member of that group
//   whose mean UV is nearest its own (squared distance), and these offsets
//   then lose their mean. A group none reaches, or one with a member
//   without a colour (known[v] == 0), is left alone.
//   Members with seeded[v] != 0 (seeded by the module's inputs) keep their
//   colours. With some seeded, base = the mean over the seeded members of
//   colour - offset; else base = the mean of the members' colours minus the
//   mean of their offsets. Every other member's colour becomes base + its
//   offset, rounded to float32 once.
//   Every mean is a sum over the members in group order, channel by
//   channel, in doubles, divided by their number.
// colors: groups.vertex_count x groups.channels float32, changed in place;
// known, seeded: groups.vertex_count. Returns how many groups were not left
// alone.
// Runs on up to `threads` threads; the result does not depend on how many.
std::int64_t offsetSeamColours(const SeamGroups& groups, const std::uint8_t* known, const std::uint8_t* seeded,
                               int threads, float* colors);

} // namespace vexlume::fill
