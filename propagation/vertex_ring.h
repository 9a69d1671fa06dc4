#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/large_page_allocator.h"

namespace vexlume {

// Directed neighbour lists: each face (a, b, c) appends b to the ring of a,
// c to the ring of b and a to the ring of c, in face order, with no merging.
// The ring of v is neighbors[offsets[v] .. offsets[v + 1]).
struct VertexRing {
    LargeVector<std::size_t> offsets;    // #V + 1
    LargeVector<std::int32_t> neighbors; // 3 * face_count
};

// Builds the ring of every vertex from the face_count x 3 rows of pos_idx
// by count, prefix sum and scatter.
void buildVertexRing(const MeshTextureView& view, VertexRing& ring);

} // namespace vexlume
