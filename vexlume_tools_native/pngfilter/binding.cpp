// vexlume_tools._pngfilter: PNG row filtering as a Python function, run
// without the interpreter lock (bands of rows filter in parallel).

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pngfilter/png_filter.h"

namespace py = pybind11;

namespace {

using Bytes = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

// A row of 1 + length bytes must have a size NumPy can hold, and 1 + length
// must not wrap to 0.
constexpr size_t kMaxLength = static_cast<size_t>(PTRDIFF_MAX) - 1;

// rows (R, L) uint8 and the row above them, prior (L,) uint8 or None ->
// (R, L + 1) uint8 filtered scanlines, the filter type first.
Bytes filterRows(const Bytes& rows, const std::optional<Bytes>& prior, size_t bpp) {
    if (rows.ndim() != 2) throw py::value_error("rows must be 2-D, not " + std::to_string(rows.ndim()) + "-D");
    size_t count = static_cast<size_t>(rows.shape(0));
    size_t length = static_cast<size_t>(rows.shape(1));
    if (prior && (prior->ndim() != 1 || static_cast<size_t>(prior->shape(0)) != length)) {
        throw py::value_error("prior must hold one row of " + std::to_string(length) + " bytes");
    }
    if (bpp < 1 || bpp > 8) throw py::value_error("bpp must be in 1..8, not " + std::to_string(bpp));
    if (length > kMaxLength) throw py::value_error("rows of " + std::to_string(length) + " bytes are too long");
    // A PNG row holds at least one pixel; rows of no bytes would make an
    // output of one byte a row from an input of none.
    if (length == 0 && count > 0) throw py::value_error(std::to_string(count) + " rows of no bytes");
    Bytes out({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(length + 1)});
    const uint8_t* above = prior ? prior->data() : nullptr;
    const uint8_t* data = rows.data();
    uint8_t* target = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        pngfilter::filterRows(data, count, length, above, bpp, target);
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(_pngfilter, m) {
    m.doc() = "PNG scanline filters behind vexlume_tools.pngwrite";
    m.def("filter_rows", &filterRows, py::arg("rows"), py::arg("prior"), py::arg("bpp"));
}
