#pragma once

#include <cstdint>
#include <vector>

#include "fill/vertex_edges.h"

namespace vexlume::fill {

// The distance along mesh edges from each vertex to the nearest source: a
// Dijkstra search from all sources at once over the edges' 3-D lengths
// (doubles from the float32 positions). Returns vertex_count distances,
// +inf for a vertex no source reaches.
//   edges: vertexEdges of the mesh; vtx_pos: vertex_count x 3;
//   source: vertex_count, non-zero for a source.
// The edge lengths are found on `threads` threads, the search itself runs
// on one, so the distances are the same bits for any number.
std::vector<double> edgeDistances(const VertexEdges& edges, const float* vtx_pos, const std::uint8_t* source,
                                  std::int32_t vertex_count, int threads);

// The diagonal of the box around the vertex_count x 3 positions.
double boxDiagonal(const float* vtx_pos, std::int32_t vertex_count);

} // namespace vexlume::fill
