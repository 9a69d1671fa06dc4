// Definition of the extension module: the interpreter-version gate, module
// creation and the translation of initialisation failures come with
// PYBIND11_MODULE; this file registers the two functions.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "module/entry_points.h"

namespace py = pybind11;

PYBIND11_MODULE(vexlume, m) {
    constexpr const char* doc = "A function to process mesh";
    m.def("meshVerticeInpaint", &vexlume::meshVerticeInpaint, doc, py::arg("texture"), py::arg("mask"),
          py::arg("vtx_pos"), py::arg("vtx_uv"), py::arg("pos_idx"), py::arg("uv_idx"),
          py::arg("method") = "smooth");
    m.def("meshVerticeColor", &vexlume::meshVerticeColor, doc, py::arg("texture"), py::arg("mask"),
          py::arg("vtx_pos"), py::arg("vtx_uv"), py::arg("pos_idx"), py::arg("uv_idx"),
          py::arg("method") = "smooth");
}
