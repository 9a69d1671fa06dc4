/*
 * Splits access to the inputs into two steps: the first obtains and owns the six NumPy buffers,
 * the second derives a plain record of extents and typed pointers from them. The record owns
 * nothing, so the buffers must be kept beside it.
 */
#include "module/input_arrays.h"

namespace vexlume {

InputBuffers requestInputBuffers(const FloatArray& texture, const ByteArray& mask, const FloatArray& vtx_pos,
                                 const FloatArray& vtx_uv, const IndexArray& pos_idx, const IndexArray& uv_idx) {
    InputBuffers buffers;
    buffers.texture = texture.request();
    buffers.mask = mask.request();
    buffers.vtx_pos = vtx_pos.request();
    buffers.vtx_uv = vtx_uv.request();
    buffers.pos_idx = pos_idx.request();
    buffers.uv_idx = uv_idx.request();
    return buffers;
}

MeshTextureView meshTextureView(const InputBuffers& buffers) {
    MeshTextureView view;
    // Shape entries are read unchecked and narrowed, so each extent must already be known to fit
    // in int32.
    view.height = static_cast<std::int32_t>(buffers.texture.shape[0]);
    view.width = static_cast<std::int32_t>(buffers.texture.shape[1]);
    view.channels = static_cast<std::int32_t>(buffers.texture.shape[2]);
    view.vertex_count = static_cast<std::int32_t>(buffers.vtx_pos.shape[0]);
    view.uv_count = buffers.vtx_uv.shape[0];
    // uv_idx sets the number of faces; pos_idx may have more rows, and the extra ones are not
    // counted.
    view.face_count = buffers.uv_idx.shape[0];
    view.texture_data = static_cast<const float*>(buffers.texture.ptr);
    view.mask_data = static_cast<const std::uint8_t*>(buffers.mask.ptr);
    view.vtx_pos_data = static_cast<const float*>(buffers.vtx_pos.ptr);
    view.vtx_uv_data = static_cast<const float*>(buffers.vtx_uv.ptr);
    view.pos_idx_data = static_cast<const std::int32_t*>(buffers.pos_idx.ptr);
    view.uv_idx_data = static_cast<const std::int32_t*>(buffers.uv_idx.ptr);
    return view;
}

} // namespace vexlume
