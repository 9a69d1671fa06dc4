#pragma once

#include <cstdint>

#include <pybind11/numpy.h>

namespace vexlume {

namespace py = pybind11;

// Every array argument arrives as a dense row-major run of its element type:
// force-cast converts other element types, c_style copies other layouts.
constexpr int kArrayFlags = py::array::c_style | py::array::forcecast;

using FloatArray = py::array_t<float, kArrayFlags>;
using ByteArray = py::array_t<std::uint8_t, kArrayFlags>;
using IndexArray = py::array_t<std::int32_t, kArrayFlags>;

// The two arrays every pipeline returns, float32 first.
using ResultPair = std::pair<FloatArray, ByteArray>;

// Read-only record over the six input arrays of one call. The buffer
// descriptions hold their buffers until the record is destroyed; members are
// destroyed in reverse order, so the buffers are released last-requested first.
struct MeshTextureView {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t channels = 0;
    std::int32_t vertex_count = 0;
    const float* texture_data = nullptr;        // height x width x channels
    const std::uint8_t* mask_data = nullptr;    // height x width
    const float* vtx_pos_data = nullptr;        // vertex_count x 3
    const float* vtx_uv_data = nullptr;         // #uv x 2
    const std::int32_t* pos_idx_data = nullptr; // >= face_count x 3, into vtx_pos
    const std::int32_t* uv_idx_data = nullptr;  // face_count x 3, into vtx_uv
    py::buffer_info texture_view;
    py::buffer_info mask_view;
    py::buffer_info vtx_pos_view;
    py::buffer_info vtx_uv_view;
    py::buffer_info pos_idx_view;
    py::buffer_info uv_idx_view;
};

// Number of triangles: extent 0 of uv_idx.
inline std::int64_t faceCount(const MeshTextureView& view) { return view.uv_idx_view.shape[0]; }

// Number of UV vertices: extent 0 of vtx_uv.
inline std::int64_t uvCount(const MeshTextureView& view) { return view.vtx_uv_view.shape[0]; }

// Requests the read-only buffers of the six arrays, in argument order, and
// fills the counts and data pointers. Throws error_already_set when a
// request fails; buffers obtained before it are released on the way out.
MeshTextureView buildMeshTextureView(const FloatArray& texture, const ByteArray& mask,
                                     const FloatArray& vtx_pos, const FloatArray& vtx_uv,
                                     const IndexArray& pos_idx, const IndexArray& uv_idx);

} // namespace vexlume
