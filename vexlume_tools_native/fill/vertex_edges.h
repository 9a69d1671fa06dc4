#pragma once

#include <cstdint>
#include <vector>

#include "propagation/large_page_allocator.h"

namespace vexlume::fill {

// One end of a face's edge, seen from the vertex it leaves: the vertex at the
// other end and the UV indices the face gives the two ends.
struct EdgeEnd {
    std::int32_t neighbour;
    std::int32_t own_uv;
    std::int32_t other_uv;
};

// The edges of the faces around each vertex: ends[offsets[v] .. offsets[v + 1])
// leave vertex v, one per face and edge, sorted by (neighbour, own_uv,
// other_uv), so that an edge's faces lie side by side and the lists do not
// depend on the threads that built them. Edges of a face with a repeated
// vertex that join a vertex to itself are left out.
struct VertexEdges {
    std::vector<std::int64_t> offsets;
    LargeVector<EdgeEnd> ends;
};

// Builds the lists by count, prefix sum, scatter and a sort per vertex on
// `threads` threads.
//   pos_idx: face_count x 3 into the vertex_count vertices; uv_idx:
//   face_count x 3 UV indices, or null (every UV index then reads 0).
VertexEdges vertexEdges(const std::int32_t* pos_idx, const std::int32_t* uv_idx, std::int64_t face_count,
                        std::int32_t vertex_count, int threads);

// Whether the edge whose ends with this neighbour are ends[first .. end) is a
// seam: its faces give it more than one pair of UV indices.
bool seamEdge(const EdgeEnd* first, const EdgeEnd* end);

} // namespace vexlume::fill
