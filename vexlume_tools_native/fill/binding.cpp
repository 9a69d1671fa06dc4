// The companion package's native helper, vexlume_tools._fill: finished
// textures from the module's vertex colours. Its inputs are converted and
// checked by the module's own rules, so a fill rejects exactly what the
// module rejects, with the same messages.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fill/binding_arguments.h"
#include "fill/fill_texture.h"
#include "fill/seed_corners.h"
#include "fill/seen_edge_band.h"
#include "fill/vertex_steps_binding.h"
#include "module/index_argument.h"
#include "module/validate_inputs.h"

namespace py = pybind11;

namespace vexlume::fill {
namespace {

// The six arrays of one fill, as the module converts and checks them.
struct FillInputs {
    FloatArray texture;
    ByteArray mask;
    FloatArray vtx_pos;
    FloatArray vtx_uv;
    IndexArray pos_idx;
    IndexArray uv_idx;
};

// Constructor of the Python class. The arguments are validated before a view is built over them,
// and the corners last, since they are read through that view. The converted arrays are then moved
// into the struct, so one object can serve several calls without converting or checking again.
FillInputs checkedInputs(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                         IndexArgument pos_idx, IndexArgument uv_idx) {
    validateArguments(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    const InputBuffers buffers = requestInputBuffers(texture, mask, vtx_pos, vtx_uv, pos_idx.array, uv_idx.array);
    validateCorners(meshTextureView(buffers));
    return {std::move(texture), std::move(mask),          std::move(vtx_pos),
            std::move(vtx_uv),  std::move(pos_idx.array), std::move(uv_idx.array)};
}

// Relies on the checks made when the object was constructed. Callers keep the returned buffers in
// a local for as long as they use the view made from them.
InputBuffers buffersOf(const FillInputs& inputs) {
    return requestInputBuffers(inputs.texture, inputs.mask, inputs.vtx_pos, inputs.vtx_uv, inputs.pos_idx,
                               inputs.uv_idx);
}

// Returns (texture, mask, vtx_uv, uv_idx, (valid corners, padded corners,
// seeded vertices)): the arguments, beside vtx_pos and pos_idx, of the
// module call that colours the vertices (see seedModuleInputs).
py::tuple moduleSeeds(const FillInputs& inputs, FloatArray seed_uv, const std::string& u_wrap,
                      const std::string& v_wrap, std::int32_t padding_radius, int threads) {
    // Native code receives seed_uv as a bare pointer without a length, so its shape is settled
    // here. One row per row of vtx_uv lets the same UV indices address both arrays.
    if (seed_uv.ndim() != 2 || seed_uv.shape(0) != inputs.vtx_uv.shape(0) || seed_uv.shape(1) != 2)
        reject("seed_uv must have the shape of vtx_uv " + shapeText(inputs.vtx_uv) + ", got shape " +
               shapeText(seed_uv));
    if (padding_radius < 0) reject("padding_radius must be at least 0, got " + std::to_string(padding_radius));
    threads = usableThreads(threads);
    const InputBuffers buffers = buffersOf(inputs);
    const MeshTextureView view = meshTextureView(buffers);
    // The layout depends on the vertex count alone, which is how stampedColors can work it out
    // again later without seeing these inputs.
    const SeedLayout layout = seedLayout(view.vertex_count);
    FloatArray texture({layout.height, layout.width, view.channels});
    ByteArray mask({layout.height, layout.width});
    // Two UV rows per vertex, whatever the number of input UVs: 10 vertices give 20 rows. The
    // count is widened before doubling, so that it cannot overflow 32 bits.
    FloatArray vtx_uv({2 * static_cast<py::ssize_t>(view.vertex_count), py::ssize_t{2}});
    IndexArray uv_idx({static_cast<py::ssize_t>(view.face_count), py::ssize_t{3}});
    const AxisWrap columns = axisWrap(u_wrap, view.width), rows = axisWrap(v_wrap, view.height);
    // The output pointers are taken while the GIL is still held, and the native work then writes
    // through them without going through Python objects.
    float* texture_data = texture.mutable_data();
    std::uint8_t* mask_data = mask.mutable_data();
    float* uv_data = vtx_uv.mutable_data();
    std::int32_t* uv_idx_data = uv_idx.mutable_data();
    // Declared outside the block below, so that the counts outlive it.
    SeedCounts counts;
    {
        // Other Python threads can run during the native work. The closing brace takes the GIL
        // back, which has to happen before the result tuple is made.
        py::gil_scoped_release native_work;
        counts = seedModuleInputs(view, seed_uv.data(), columns, rows, padding_radius, threads, layout, texture_data,
                                  mask_data, uv_data, uv_idx_data);
    }
    return py::make_tuple(texture, mask, vtx_uv, uv_idx,
                          py::make_tuple(counts.valid_corners, counts.padded_corners, counts.seeded_vertices));
}

// Returns (colors (N, C) float32, known (N,) bool): the vertex colours in
// the module's "forward" result on module_seeds' inputs (see
// readStampedColors).
py::tuple stampedColors(const FloatArray& stamped_texture, const ByteArray& stamped_mask, std::int32_t vertex_count,
                        int threads) {
    // A negative count would turn into a huge size when cast for the allocations below.
    if (vertex_count < 0) reject("vertex_count must be at least 0, got " + std::to_string(vertex_count));
    const SeedLayout layout = seedLayout(vertex_count);
    // The dimension count is tested first, because asking for the shape of an axis that does not
    // exist throws an index error instead of the message below.
    const bool texture_ok = stamped_texture.ndim() == 3 && stamped_texture.shape(0) == layout.height &&
                            stamped_texture.shape(1) == layout.width;
    // The texture test also comes first here, and the same short circuit protects the mask's axes.
    if (!texture_ok || stamped_mask.ndim() != 2 || stamped_mask.shape(0) != layout.height ||
        stamped_mask.shape(1) != layout.width)
        reject("the stamped texture and mask must be the module's result on module_seeds' layout (" +
               std::to_string(layout.height) + ", " + std::to_string(layout.width) + "), got shapes " +
               shapeText(stamped_texture) + " and " + shapeText(stamped_mask));
    threads = usableThreads(threads);
    // The channel count comes from the texture itself, since the fill inputs are not passed to
    // this call.
    const std::int32_t channels = static_cast<std::int32_t>(stamped_texture.shape(2));
    FloatArray colors({static_cast<py::ssize_t>(vertex_count), static_cast<py::ssize_t>(channels)});
    py::array_t<bool> known(static_cast<py::ssize_t>(vertex_count));
    float* colors_data = colors.mutable_data();
    // The native code writes uint8 flags, so they go to a scratch vector first and not into the
    // bool array.
    std::vector<std::uint8_t> known_bytes(static_cast<std::size_t>(vertex_count));
    {
        py::gil_scoped_release native_work;
        readStampedColors(stamped_texture.data(), stamped_mask.data(), vertex_count, channels, threads, colors_data,
                          known_bytes.data());
    }
    // Each byte converts to bool on the way, so any nonzero value becomes True.
    std::copy(known_bytes.begin(), known_bytes.end(), known.mutable_data());
    return py::make_tuple(colors, known);
}

// Returns (texture, mask, (interior, margin, unfilled)): the finished
// texture and mask and the counts of fillTexture.
py::tuple fill(const FillInputs& inputs, FloatArray vertex_colors, ByteArray vertex_known,
               const std::string& u_wrap, const std::string& v_wrap, std::int64_t margin, int threads,
               std::int32_t edge_band, bool seam_margin, const FillInputs* seam_inputs) {
    const InputBuffers buffers = buffersOf(inputs);
    const MeshTextureView view = meshTextureView(buffers);
    // Held at function scope, because fillTexture is given a pointer to the seam view, which in
    // turn is built from the seam buffers. Both stay empty when no seam inputs are given.
    std::optional<InputBuffers> seam_buffers;
    std::optional<MeshTextureView> seam_view;
    if (seam_inputs != nullptr) {
        seam_buffers = buffersOf(*seam_inputs);
        seam_view = meshTextureView(*seam_buffers);
        // Only the numbers of faces and UVs have to agree; the seam mesh may have a different
        // number of vertices.
        if (seam_view->face_count != view.face_count || seam_view->uv_count != view.uv_count)
            reject("seam_inputs must have the faces and UVs of inputs: " + std::to_string(seam_view->face_count) +
                   " faces and " + std::to_string(seam_view->uv_count) + " UVs against " +
                   std::to_string(view.face_count) + " and " + std::to_string(view.uv_count));
    }
    // Colours and flags are handed on as bare pointers, so these two checks are what ties their
    // lengths to the vertex and channel counts of the view.
    if (vertex_colors.ndim() != 2 || vertex_colors.shape(0) != view.vertex_count ||
        vertex_colors.shape(1) != view.channels)
        reject("vertex_colors must have shape (" + std::to_string(view.vertex_count) + ", " +
               std::to_string(view.channels) + "), got shape " + shapeText(vertex_colors));
    if (vertex_known.ndim() != 1 || vertex_known.shape(0) != view.vertex_count)
        reject("vertex_known must have shape (" + std::to_string(view.vertex_count) + ",), got shape " +
               shapeText(vertex_known));
    if (margin < 0) reject("margin must be at least 0, got " + std::to_string(margin));
    // Both ends of the range are allowed, and 0 is the default of the Python function.
    if (edge_band < 0 || edge_band > kMaxEdgeBand)
        reject("edge_band must be 0 .. " + std::to_string(kMaxEdgeBand) + ", got " + std::to_string(edge_band));
    threads = usableThreads(threads);
    // The wrap names are resolved with the GIL held, before any output is allocated. Each axis
    // gets its own mode, columns from u and rows from v.
    const AxisWrap columns = axisWrap(u_wrap, view.width), rows = axisWrap(v_wrap, view.height);
    // The outputs are new arrays of the input's size; the caller's texture and mask are left as
    // they are.
    FloatArray texture({view.height, view.width, view.channels});
    ByteArray mask({view.height, view.width});
    float* texture_data = texture.mutable_data();
    std::uint8_t* mask_data = mask.mutable_data();
    FillCounts counts;
    {
        py::gil_scoped_release native_work;
        // The braces gather the edge band, the seam margin flag and the seam view, which is null
        // when there were no seam inputs.
        counts = fillTexture(view, columns, rows, vertex_colors.data(), vertex_known.data(), margin,
                             {edge_band, seam_margin, seam_view ? &*seam_view : nullptr}, threads, texture_data,
                             mask_data);
    }
    return py::make_tuple(texture, mask, py::make_tuple(counts.interior, counts.margin, counts.unfilled));
}

} // namespace
} // namespace vexlume::fill

// The name must match that of the built extension, or Python cannot import it.
PYBIND11_MODULE(_fill, m) {
    using namespace vexlume::fill;
    m.doc() = "Finished textures from vertex colours: the native part of vexlume_tools.fill_texture.";
    // Registered ahead of the functions that take it, so that their generated signatures show the
    // Python class name and not the C++ type. The fields are read-only, so Python cannot swap in
    // an array that has not been checked.
    py::class_<FillInputs>(m, "FillInputs", "The six arrays of a fill, converted and checked as vexlume does.")
        .def(py::init(&checkedInputs), py::arg("texture"), py::arg("mask"), py::arg("vtx_pos"), py::arg("vtx_uv"),
             py::arg("pos_idx"), py::arg("uv_idx"))
        .def_readonly("texture", &FillInputs::texture)
        .def_readonly("mask", &FillInputs::mask)
        .def_readonly("vtx_pos", &FillInputs::vtx_pos)
        .def_readonly("vtx_uv", &FillInputs::vtx_uv)
        .def_readonly("pos_idx", &FillInputs::pos_idx)
        .def_readonly("uv_idx", &FillInputs::uv_idx);
    // Runs on one thread unless told otherwise, as do the two functions below.
    m.def("module_seeds", &moduleSeeds, py::arg("inputs"), py::arg("seed_uv"), py::arg("u_wrap"), py::arg("v_wrap"),
          py::arg("padding_radius"), py::arg("threads") = 1);
    m.def("stamped_colors", &stampedColors, py::arg("stamped_texture"), py::arg("stamped_mask"),
          py::arg("vertex_count"), py::arg("threads") = 1);
    // With the defaults there is no edge band, no seam margin and no second mesh; None for
    // seam_inputs arrives in fill as a null pointer.
    m.def("fill", &fill, py::arg("inputs"), py::arg("vertex_colors"), py::arg("vertex_known"), py::arg("u_wrap"),
          py::arg("v_wrap"), py::arg("margin"), py::arg("threads") = 1, py::arg("edge_band") = 0,
          py::arg("seam_margin") = false, py::arg("seam_inputs") = nullptr);
    defineVertexSteps(m);
}
