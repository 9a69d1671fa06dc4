#pragma once

#include <cstdint>
#include <vector>

#include "module/mesh_texture_view.h"
#include "propagation/large_page_allocator.h"

namespace vexlume {

// The texel under every UV vertex, so that seeding and stamping, which visit
// each UV vertex at every corner that uses it, address it once.
// Returns #UV texel indices y * width + x (texelOf of each (u, v) pair).
LargeVector<std::int64_t> uvTexels(const MeshTextureView& view);

} // namespace vexlume
