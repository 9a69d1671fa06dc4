#pragma once

#include "module/mesh_texture_view.h"
#include "results/result_storage.h"

namespace vexlume {

// The two texture-repair pipelines: seed vertex colours from the valid
// texels, spread them along the vertex rings, stamp them into a copy of the
// texture. inpaintSmooth fills the vertices met at masked-out corners by
// weighted averaging; inpaintWavefront spreads outward from the seeded
// vertices in breadth-first waves.
// Output: the texture result (height x width x channels float32 texture,
// height x width uint8 mask), in storage from `results`.
void inpaintSmooth(const MeshTextureView& view, ResultStorage& results);
void inpaintWavefront(const MeshTextureView& view, ResultStorage& results);

} // namespace vexlume
