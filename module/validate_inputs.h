#pragma once

#include "module/index_argument.h"
#include "module/input_arrays.h"
#include "module/mesh_texture_view.h"

namespace vexlume {

// Checks the arguments of one call against what the pipelines read, before
// any of them runs, and throws std::invalid_argument (ValueError) naming
// the argument, what was expected and what was found. validateArguments
// checks the shapes and values of the arrays as they came from conversion:
// texture H x W x C, mask of H * W elements, vtx_pos N x 3, vtx_uv M x 2,
// uv_idx F x 3, pos_idx R x 3 with R >= F, index values the int32
// conversion kept, counts that 32-bit indices can address, and texels to
// sample when there are faces. validateCorners then checks, over the view
// of those arrays, that every corner index is in range and every used UV is
// finite, reporting the first corner that is not.
void validateArguments(const FloatArray& texture, const ByteArray& mask, const FloatArray& vtx_pos,
                       const FloatArray& vtx_uv, const IndexArgument& pos_idx, const IndexArgument& uv_idx);
void validateCorners(const MeshTextureView& view);

} // namespace vexlume
