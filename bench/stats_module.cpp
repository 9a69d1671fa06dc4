// vexlume_stats: runs the smoothing stages of a pipeline and reports how
// much work they did, and measures the core clock, for the benchmarks. Not
// part of the installed package.

#include <chrono>
#include <cstdint>

#include <pybind11/pybind11.h>

#include "module/input_arrays.h"
#include "propagation/seed_and_smooth.h"
#include "propagation/uv_texels.h"

namespace py = pybind11;
using namespace vexlume;

namespace {

// Returns (passes, entries evaluated, list length) of the smoothing that
// meshVerticeInpaint ("smooth") runs on valid, dense input.
py::tuple smoothingStats(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                         IndexArray pos_idx, IndexArray uv_idx) {
    const InputBuffers buffers = requestInputBuffers(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    const MeshTextureView view = meshTextureView(buffers);
    LargeVector<float> vertex_weight;
    VertexColors vertex_color;
    const SmoothingStats stats = seedAndSmooth(
        view, uvTexels(view), vertex_weight, vertex_color, [](float weight) { return weight > 0.0f; },
        [](float& weight) { weight = 1.0f; });
    return py::make_tuple(stats.passes, stats.evaluations, stats.list_length);
}

// Cycles per second of this core now: a chain of dependent additions, one
// cycle each, that the compiler can neither fold nor vectorise, over about
// a millisecond.
double coreClock() {
    constexpr std::int64_t kSteps = 4'000'000;
    std::uint64_t chain = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t step = 0; step < kSteps; step += 8) {
        for (int k = 0; k < 8; ++k) {
            chain += 1;
            __asm__ volatile("" : "+r"(chain));
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return chain == static_cast<std::uint64_t>(kSteps) ? static_cast<double>(kSteps) / elapsed.count() : 0.0;
}

} // namespace

PYBIND11_MODULE(vexlume_stats, m) {
    m.def("smoothing_stats", &smoothingStats, py::arg("texture"), py::arg("mask"), py::arg("vtx_pos"),
          py::arg("vtx_uv"), py::arg("pos_idx"), py::arg("uv_idx"));
    m.def("core_clock", &coreClock);
}
