#pragma once

#include <cstdint>
#include <vector>

#include "propagation/large_page_allocator.h"

namespace vexlume::fill {

// The edges of a mesh's faces as each vertex's distinct neighbours, in
// ascending order, with the edges' 3-D lengths (doubles from the float32
// positions): neighbours[offsets[v] .. offsets[v + 1]) are v's, lengths
// alike. An edge of a face with a repeated vertex that joins a vertex to
// itself is left out.
struct EdgeGraph {
    LargeVector<std::int64_t> offsets; // vertex_count + 1
    LargeVector<std::int32_t> neighbours;
    LargeVector<double> lengths;
};

// Builds the graph by count, prefix sum, scatter and a sort per vertex on
// `threads` threads.
//   pos_idx: face_count x 3 into the vertex_count x 3 positions vtx_pos.
EdgeGraph edgeGraph(const std::int32_t* pos_idx, std::int64_t face_count, const float* vtx_pos,
                    std::int32_t vertex_count, int threads);

// The distance along the graph's edges from each vertex to the nearest
// source: the least, over the paths from a source, of the path's lengths
// added one after the other from the source; 0 at a source, +inf where no
// source reaches. These are the distances of a Dijkstra search from all
// sources at once (the same bits), found on one thread.
//   source: vertex_count, non-zero for a source.
std::vector<double> edgeDistances(const EdgeGraph& graph, const std::uint8_t* source, std::int32_t vertex_count);

// The diagonal of the box around the vertex_count x 3 positions.
double boxDiagonal(const float* vtx_pos, std::int32_t vertex_count);

} // namespace vexlume::fill
