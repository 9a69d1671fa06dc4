// vexlume_tools._pngfilter: PNG row filtering and its inverse as Python
// functions, run without the interpreter lock (bands of rows filter in
// parallel; an image unfilters beside other work).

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

// scanlines (N,) uint8: rows of 1 + length bytes, the filter type first, of
// a whole image -> (N / (length + 1), length) uint8 rows; ValueError for a
// size that is not whole rows or a filter type above 4.
Bytes unfilterRows(const Bytes& scanlines, size_t length, size_t bpp) {
    if (scanlines.ndim() != 1) throw py::value_error("scanlines must be 1-D, not " + std::to_string(scanlines.ndim()) + "-D");
    size_t size = static_cast<size_t>(scanlines.shape(0));
    if (length == 0 || length > kMaxLength) {
        throw py::value_error("length must be in 1.." + std::to_string(kMaxLength) + ", not " + std::to_string(length));
    }
    if (size % (length + 1) != 0) {
        throw py::value_error(std::to_string(size) + " bytes are not whole scanlines of 1 + " + std::to_string(length));
    }
    if (bpp < 1 || bpp > 8) throw py::value_error("bpp must be in 1..8, not " + std::to_string(bpp));
    size_t count = size / (length + 1);
    Bytes out({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(length)});
    const uint8_t* data = scanlines.data();
    uint8_t* target = out.mutable_data();
    bool known;
    {
        py::gil_scoped_release unlocked;
        known = pngfilter::unfilterRows(data, count, length, bpp, target);
    }
    if (!known) throw py::value_error("a scanline has a filter type above 4");
    return out;
}

}  // namespace

PYBIND11_MODULE(_pngfilter, m) {
    m.doc() = "PNG scanline filters behind vexlume_tools.pngwrite and vexlume_tools.pngread";
    m.def("filter_rows", &filterRows, py::arg("rows"), py::arg("prior"), py::arg("bpp"));
    m.def("unfilter_rows", &unfilterRows, py::arg("scanlines"), py::arg("length"), py::arg("bpp"));
}
