#pragma once

#include "module/mesh_texture_view.h"
#include "results/result_storage.h"

namespace vexlume {

// The vertex colour pipeline: seed vertex colours from the valid texels,
// fill the vertices met at masked-out corners by weighted averaging over
// their rings, and write the colours with a state per vertex: 0 no colour,
// 1 sampled from the texture, 2 filled by smoothing.
// Output: #V x channels float32 colours and #V uint8 states, in storage
// from `results`.
void colorSmooth(const MeshTextureView& view, ResultStorage& results);

} // namespace vexlume
