// vexlume_stats: runs the smoothing stages of a pipeline and reports how
// much work they did, for the benchmarks. Not part of the installed package.

#include <pybind11/pybind11.h>

#include "module/mesh_texture_view.h"
#include "propagation/edge_weights.h"
#include "propagation/seed_vertices.h"
#include "propagation/smooth_propagate.h"
#include "propagation/vertex_ring.h"

namespace py = pybind11;
using namespace vexlume;

namespace {

// Returns (passes, entries evaluated, list length) of the smoothing that
// meshVerticeInpaint ("smooth") runs on valid, dense input.
py::tuple smoothingStats(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                         IndexArray pos_idx, IndexArray uv_idx) {
    const MeshTextureView view = buildMeshTextureView(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    std::vector<float> vertex_weight;
    VertexColors vertex_color;
    std::vector<std::int32_t> pending_vertices;
    VertexRing vertex_ring;
    seedVertices(view, vertex_weight, vertex_color, &pending_vertices);
    buildVertexRing(view, vertex_ring);
    const std::vector<float> edge_weight = edgeWeights(view, vertex_ring, pending_vertices);
    const SmoothingStats stats = smoothPropagate(
        vertex_ring, edge_weight, vertex_weight, vertex_color, pending_vertices,
        [](float weight) { return weight > 0.0f; }, [](float& weight) { weight = 1.0f; });
    return py::make_tuple(stats.passes, stats.evaluations, pending_vertices.size());
}

} // namespace

PYBIND11_MODULE(vexlume_stats, m) {
    m.def("smoothing_stats", &smoothingStats, py::arg("texture"), py::arg("mask"), py::arg("vtx_pos"),
          py::arg("vtx_uv"), py::arg("pos_idx"), py::arg("uv_idx"));
}
