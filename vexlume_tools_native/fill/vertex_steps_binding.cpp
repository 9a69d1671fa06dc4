// The vertex-colour steps of vexlume_tools._fill. They take the six arrays
// of a fill as vexlume_tools._fill.FillInputs holds them, converted and
// checked by the module's rules, and check only what they add.

#include "fill/vertex_steps_binding.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fill/binding_arguments.h"
#include "fill/depth_blend.h"
#include "fill/edge_distance.h"
#include "fill/nearest_vertex.h"
#include "fill/seam_offset.h"
#include "fill/seam_split.h"
#include "module/input_arrays.h"

namespace py = pybind11;

namespace vexlume::fill {
namespace {

// vtx_pos: N x 3; pos_idx: at least face_count rows of 3 indices into it.
void checkMesh(const FloatArray& vtx_pos, const IndexArray& pos_idx, std::int64_t face_count) {
    // The dimension count is tested first because shape(1) throws on an array with fewer
    // dimensions. The int32 limit is what lets callers narrow shape(0) to a vertex count after
    // this check.
    if (vtx_pos.ndim() != 2 || vtx_pos.shape(1) != 3 || vtx_pos.shape(0) > std::numeric_limits<std::int32_t>::max())
        reject("vtx_pos must have shape (N, 3), got " + shapeText(vtx_pos));
    // Rows past face_count are allowed and stay unread: with face_count 2 and five rows, the loop
    // below checks corners 0 to 5 only.
    if (pos_idx.ndim() != 2 || pos_idx.shape(1) != 3 || face_count < 0 || pos_idx.shape(0) < face_count)
        reject("pos_idx must have at least " + std::to_string(face_count) + " rows of 3, got shape " +
               shapeText(pos_idx));
    const std::int32_t* corners = pos_idx.data();
    for (std::int64_t c = 0; c < 3 * face_count; ++c)
        if (corners[c] < 0 || corners[c] >= vtx_pos.shape(0))
            reject("pos_idx holds " + std::to_string(corners[c]) + ", outside the " +
                   std::to_string(vtx_pos.shape(0)) + " vertices");
}

// A column count of 0 asks for a one-dimensional array, any other for exactly two dimensions. A
// caller that passes on an array's own shape(1) therefore has an (N, 0) array rejected.
void checkVertexArray(const py::array& array, const char* name, std::int32_t vertex_count, py::ssize_t columns) {
    const bool rows_ok = array.ndim() >= 1 && array.shape(0) == vertex_count;
    const bool shape_ok = columns == 0 ? array.ndim() == 1 : array.ndim() == 2 && array.shape(1) == columns;
    if (!rows_ok || !shape_ok)
        reject(std::string(name) + " must have " + std::to_string(vertex_count) + " rows" +
               (columns == 0 ? "" : " of " + std::to_string(columns)) + ", got shape " + shapeText(array));
}

// Returns (pos_idx (F, 3) int32, origin (M,) int32, seam vertices split,
// the split vertices' groups for seamOffset): see splitSeams; pos_idx is
// the given one itself when no vertex is split.
py::tuple seamSplit(const FloatArray& texture, const ByteArray& mask, const FloatArray& vtx_pos,
                    const FloatArray& vtx_uv, const IndexArray& pos_idx, const IndexArray& uv_idx, FloatArray seed_uv,
                    const std::string& u_wrap, const std::string& v_wrap, double threshold, int threads) {
    // One seed UV per row of vtx_uv, so uv_idx can address both arrays.
    if (seed_uv.ndim() != 2 || seed_uv.shape(0) != vtx_uv.shape(0) || seed_uv.shape(1) != 2)
        reject("seed_uv must have the shape of vtx_uv " + shapeText(vtx_uv) + ", got shape " + shapeText(seed_uv));
    // The negated comparison also catches NaN, for which every ordering test is false; isfinite
    // then leaves out infinity. Zero is accepted.
    if (!(threshold >= 0.0) || !std::isfinite(threshold))
        reject("the seam threshold must be a finite number at least 0, got " + std::to_string(threshold));
    threads = usableThreads(threads);
    // The buffers are requested while the interpreter lock is held, and they stay in scope until
    // the function returns, so they outlast the work done on the view made from them.
    const InputBuffers buffers = requestInputBuffers(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    const MeshTextureView view = meshTextureView(buffers);
    // The u mode goes with the texture's width and the v mode with its height; swapping them would
    // wrap non-square textures at the wrong size.
    const AxisWrap columns = axisWrap(u_wrap, view.width), rows = axisWrap(v_wrap, view.height);
    SeamSplit split;
    {
        // No Python object may be created or have its reference count changed inside this block.
        // The result goes into a plain C++ struct declared outside it, and the lock is taken back
        // at the closing brace, or on unwinding if the split throws.
        py::gil_scoped_release native_work;
        split = splitSeams(view, seed_uv.data(), columns, rows, threshold, threads);
    }
    IndexArray origin(static_cast<py::ssize_t>(split.origin.size()));
    // An empty origin means that no vertex was split, so the caller's index array is returned
    // without a copy, next to an origin of length 0.
    if (split.origin.empty()) return py::make_tuple(pos_idx, origin, split.split_vertices, std::move(split.groups));
    IndexArray new_pos_idx({static_cast<py::ssize_t>(view.face_count), py::ssize_t{3}});
    // The target has room for 3 * face_count indices and the copy has no bound of its own, so
    // split.pos_idx must not hold more.
    std::copy(split.pos_idx.begin(), split.pos_idx.end(), new_pos_idx.mutable_data());
    std::copy(split.origin.begin(), split.origin.end(), origin.mutable_data());
    return py::make_tuple(new_pos_idx, origin, split.split_vertices, std::move(split.groups));
}

// Returns (colors (N', C) float32, groups offset): the colours with the split
// vertices' groups moved apart by their measured offsets (see
// offsetSeamColours); N' is the split mesh's vertex count.
py::tuple seamOffset(const SeamGroups& groups, const FloatArray& colors, const ByteArray& known,
                     const ByteArray& seeded, int threads) {
    // This has to come before the cast below, which would otherwise cut a larger count and let the
    // row checks compare against the wrong number.
    if (groups.vertex_count > std::numeric_limits<std::int32_t>::max())
        reject("the seam groups hold more vertices than int32 indices address");
    const std::int32_t vertex_count = static_cast<std::int32_t>(groups.vertex_count);
    if (colors.ndim() != 2 || colors.shape(1) != groups.channels)
        reject("colors must have " + std::to_string(groups.channels) + " channels, got shape " + shapeText(colors));
    // The arrays are per vertex of the split mesh, not of the mesh given to seam_split, so their
    // rows must match the count kept in the groups.
    checkVertexArray(colors, "colors", vertex_count, groups.channels);
    checkVertexArray(known, "known", vertex_count, 0);
    checkVertexArray(seeded, "seeded", vertex_count, 0);
    threads = usableThreads(threads);
    FloatArray new_colors({static_cast<py::ssize_t>(vertex_count), static_cast<py::ssize_t>(groups.channels)});
    // offsetSeamColours changes colours in place; working on this copy leaves the caller's array
    // as it was.
    std::copy(colors.data(), colors.data() + colors.size(), new_colors.mutable_data());
    // mutable_data can throw when an array is not writeable, so the pointer is fetched before the
    // lock is released.
    float* colors_data = new_colors.mutable_data();
    std::int64_t offset = 0;
    {
        py::gil_scoped_release native_work;
        offset = offsetSeamColours(groups, known.data(), seeded.data(), threads, colors_data);
    }
    return py::make_tuple(new_colors, offset);
}

// Returns distance (N,) float64: each vertex's distance along the mesh's
// edges from the nearest seeded vertex (see edgeDistances).
py::array_t<double> seededDistances(const FloatArray& vtx_pos, const IndexArray& pos_idx, std::int64_t face_count,
                                    const ByteArray& seeded, int threads) {
    // Must run first: it bounds the vertex count for the cast below and the indices that the edge
    // graph is built from.
    checkMesh(vtx_pos, pos_idx, face_count);
    const std::int32_t vertex_count = static_cast<std::int32_t>(vtx_pos.shape(0));
    checkVertexArray(seeded, "seeded", vertex_count, 0);
    threads = usableThreads(threads);
    std::vector<double> distance;
    {
        py::gil_scoped_release native_work;
        const EdgeGraph graph = edgeGraph(pos_idx.data(), face_count, vtx_pos.data(), vertex_count, threads);
        // Only the graph is built with `threads`; the distance pass takes no thread count.
        distance = edgeDistances(graph, seeded.data(), vertex_count);
    }
    // Allocating a NumPy array needs the interpreter lock, so the distances are gathered in a
    // vector first and copied here.
    py::array_t<double> result(static_cast<py::ssize_t>(vertex_count));
    std::copy(distance.begin(), distance.end(), result.mutable_data());
    return result;
}

// Returns (colors (N, C) float32, known (N,) bool): the forward and smooth
// colours blended by their distance from the seeded vertices, with the
// length scale `length_share` times vtx_pos's box diagonal (see
// blendByDepth).
py::tuple depthBlend(const FloatArray& vtx_pos, const py::array_t<double, py::array::c_style | py::array::forcecast>& distance,
                     const FloatArray& forward, const ByteArray& forward_known, const FloatArray& smooth,
                     const ByteArray& smooth_known, double length_share, int threads) {
    // This step takes no faces, so only the positions are checked, with the same int32 limit ahead
    // of the cast.
    if (vtx_pos.ndim() != 2 || vtx_pos.shape(1) != 3 || vtx_pos.shape(0) > std::numeric_limits<std::int32_t>::max())
        reject("vtx_pos must have shape (N, 3), got " + shapeText(vtx_pos));
    const std::int32_t vertex_count = static_cast<std::int32_t>(vtx_pos.shape(0));
    checkVertexArray(distance, "distance", vertex_count, 0);
    checkVertexArray(forward_known, "forward_known", vertex_count, 0);
    checkVertexArray(smooth_known, "smooth_known", vertex_count, 0);
    if (forward.ndim() != 2) reject("forward must have two dimensions, got shape " + shapeText(forward));
    checkVertexArray(forward, "forward", vertex_count, forward.shape(1));
    // Measured against forward's column count, since the two colour sets are blended channel by
    // channel.
    checkVertexArray(smooth, "smooth", vertex_count, forward.shape(1));
    // Unlike the seam threshold, zero is refused here, as are NaN and infinity.
    if (!(length_share > 0.0) || !std::isfinite(length_share))
        reject("the depth blend's length must be a finite number above 0, got " + std::to_string(length_share));
    const double* distances = distance.data();
    // NaN fails d >= 0.0 and is rejected, while infinity passes.
    if (!std::all_of(distances, distances + vertex_count, [](double d) { return d >= 0.0; }))
        reject("distance must hold numbers at least 0 (or inf)");
    threads = usableThreads(threads);
    const std::int32_t channels = static_cast<std::int32_t>(forward.shape(1));
    FloatArray colors({static_cast<py::ssize_t>(vertex_count), static_cast<py::ssize_t>(channels)});
    py::array_t<bool> known(static_cast<py::ssize_t>(vertex_count));
    // The native code writes its flags as bytes; the copy after the block turns each nonzero byte
    // into True in the bool array.
    std::vector<std::uint8_t> known_bytes(static_cast<std::size_t>(vertex_count));
    float* colors_data = colors.mutable_data();
    {
        py::gil_scoped_release native_work;
        // The share makes the blend independent of the mesh's scale: a share of 0.05 on a box with
        // diagonal 2 gives a length of 0.1, and on one with diagonal 200 a length of 10.
        const double length = length_share * boxDiagonal(vtx_pos.data(), vertex_count);
        blendByDepth(distances, length, forward.data(), forward_known.data(), smooth.data(), smooth_known.data(),
                     vertex_count, channels, threads, colors_data, known_bytes.data());
    }
    std::copy(known_bytes.begin(), known_bytes.end(), known.mutable_data());
    return py::make_tuple(colors, known);
}

// Returns (colors (N, C) float32, known (N,) bool, vertices coloured): the
// colours with every uncoloured vertex of a face given its nearest coloured
// vertex's (see colorFromNearest).
py::tuple nearestColors(const FloatArray& vtx_pos, const IndexArray& pos_idx, std::int64_t face_count,
                        const FloatArray& colors, const ByteArray& known, int threads) {
    // The indices are checked before any of them is used to reach into the positions, colours or
    // flags, which all have one row per vertex.
    checkMesh(vtx_pos, pos_idx, face_count);
    const std::int32_t vertex_count = static_cast<std::int32_t>(vtx_pos.shape(0));
    if (colors.ndim() != 2) reject("colors must have two dimensions, got shape " + shapeText(colors));
    checkVertexArray(colors, "colors", vertex_count, colors.shape(1));
    checkVertexArray(known, "known", vertex_count, 0);
    threads = usableThreads(threads);
    const std::int32_t channels = static_cast<std::int32_t>(colors.shape(1));
    FloatArray new_colors({static_cast<py::ssize_t>(vertex_count), static_cast<py::ssize_t>(channels)});
    std::copy(colors.data(), colors.data() + colors.size(), new_colors.mutable_data());
    // colorFromNearest updates colours and flags in place, so both are copied first and the
    // caller's arrays keep their values.
    std::vector<std::uint8_t> known_bytes(known.data(), known.data() + known.size());
    float* colors_data = new_colors.mutable_data();
    std::int64_t coloured = 0;
    {
        py::gil_scoped_release native_work;
        coloured = colorFromNearest(vtx_pos.data(), vertex_count, pos_idx.data(), face_count, channels, threads,
                                    colors_data, known_bytes.data());
    }
    py::array_t<bool> new_known(static_cast<py::ssize_t>(vertex_count));
    // These are the flags after the fill, so they include the vertices coloured by this call as
    // well as those known before.
    std::copy(known_bytes.begin(), known_bytes.end(), new_known.mutable_data());
    return py::make_tuple(new_colors, new_known, coloured);
}

} // namespace

// SeamGroups is registered before the functions that use it, so their generated signatures show
// its Python name. It has no bound constructor: Python receives one from seam_split and hands it
// back to seam_offset, and can read only the number of groups.
void defineVertexSteps(py::module_& m) {
    py::class_<SeamGroups>(m, "SeamGroups",
                           "The split vertices of a seam split, with their copies' measured colours and mean UVs.")
        .def_property_readonly("groups", [](const SeamGroups& groups) { return groups.vertex.size(); });
    m.def("seam_split", &seamSplit, py::arg("texture"), py::arg("mask"), py::arg("vtx_pos"), py::arg("vtx_uv"),
          py::arg("pos_idx"), py::arg("uv_idx"), py::arg("seed_uv"), py::arg("u_wrap"), py::arg("v_wrap"),
          py::arg("threshold"), py::arg("threads") = 1);
    m.def("seam_offset", &seamOffset, py::arg("groups"), py::arg("colors"), py::arg("known"), py::arg("seeded"),
          py::arg("threads") = 1);
    // Bound under the native function's name, though it calls the wrapper, which also checks the
    // arrays and builds the edge graph.
    m.def("edge_distances", &seededDistances, py::arg("vtx_pos"), py::arg("pos_idx"), py::arg("face_count"),
          py::arg("seeded"), py::arg("threads") = 1);
    m.def("depth_blend", &depthBlend, py::arg("vtx_pos"), py::arg("distance"), py::arg("forward"),
          py::arg("forward_known"), py::arg("smooth"), py::arg("smooth_known"), py::arg("length_share"),
          py::arg("threads") = 1);
    m.def("nearest_colors", &nearestColors, py::arg("vtx_pos"), py::arg("pos_idx"), py::arg("face_count"),
          py::arg("colors"), py::arg("known"), py::arg("threads") = 1);
}

} // namespace vexlume::fill
