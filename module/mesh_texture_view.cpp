/*
 * Requests the buffers of the six input arrays into the record it returns, then fills in int32
 * extents and typed element pointers from those same buffers. The requests therefore have to come
 * before the reads.
 */
#include "module/mesh_texture_view.h"

namespace vexlume {

MeshTextureView buildMeshTextureView(const FloatArray& texture, const ByteArray& mask,
                                     const FloatArray& vtx_pos, const FloatArray& vtx_uv,
                                     const IndexArray& pos_idx, const IndexArray& uv_idx) {
    MeshTextureView view;
    view.texture_view = texture.request();
    view.mask_view = mask.request();
    view.vtx_pos_view = vtx_pos.request();
    view.vtx_uv_view = vtx_uv.request();
    view.pos_idx_view = pos_idx.request();
    view.uv_idx_view = uv_idx.request();

    // The texture's three shape entries are read without a check, so it must be three-dimensional.
    view.height = static_cast<std::int32_t>(view.texture_view.shape[0]);
    view.width = static_cast<std::int32_t>(view.texture_view.shape[1]);
    view.channels = static_cast<std::int32_t>(view.texture_view.shape[2]);
    // The casts rely on the array types, whose force-cast and c_style flags give dense rows of
    // exactly these element types.
    view.texture_data = static_cast<const float*>(view.texture_view.ptr);
    view.mask_data = static_cast<const std::uint8_t*>(view.mask_view.ptr);
    view.vtx_pos_data = static_cast<const float*>(view.vtx_pos_view.ptr);
    view.vtx_uv_data = static_cast<const float*>(view.vtx_uv_view.ptr);
    view.pos_idx_data = static_cast<const std::int32_t*>(view.pos_idx_view.ptr);
    view.uv_idx_data = static_cast<const std::int32_t*>(view.uv_idx_view.ptr);
    view.vertex_count = static_cast<std::int32_t>(view.vtx_pos_view.shape[0]);
    return view;
}

} // namespace vexlume
