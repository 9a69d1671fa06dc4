#pragma once

#include <cstdint>
#include <utility>

#include <pybind11/numpy.h>

#include "module/mesh_texture_view.h"

namespace vexlume {

namespace py = pybind11;

// Every array argument arrives as a dense row-major run of its element type:
// force-cast converts other element types, c_style copies other layouts.
constexpr int kArrayFlags = py::array::c_style | py::array::forcecast;

using FloatArray = py::array_t<float, kArrayFlags>;
using ByteArray = py::array_t<std::uint8_t, kArrayFlags>;
using IndexArray = py::array_t<std::int32_t, kArrayFlags>;

// The two arrays every entry returns, float32 first.
using ResultPair = std::pair<FloatArray, ByteArray>;

// The read-only buffers of the six input arrays of one call. Members are
// destroyed in reverse order, so the buffers are released last-requested
// first.
struct InputBuffers {
    py::buffer_info texture;
    py::buffer_info mask;
    py::buffer_info vtx_pos;
    py::buffer_info vtx_uv;
    py::buffer_info pos_idx;
    py::buffer_info uv_idx;
};

// Requests the six buffers in argument order; throws error_already_set when
// a request fails, after releasing those obtained before it. Expects a
// three-dimensional texture and two-dimensional vtx_pos, vtx_uv and uv_idx.
InputBuffers requestInputBuffers(const FloatArray& texture, const ByteArray& mask, const FloatArray& vtx_pos,
                                 const FloatArray& vtx_uv, const IndexArray& pos_idx, const IndexArray& uv_idx);

// The plain view over held buffers; valid while they are.
MeshTextureView meshTextureView(const InputBuffers& buffers);

} // namespace vexlume
