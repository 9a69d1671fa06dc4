// vexlume_tools._objscan: the OBJ scanner as a Python function. The scan runs
// without the interpreter lock; its vectors are copied into NumPy arrays.

#include <memory>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "objscan/obj_scan.h"

namespace py = pybind11;

namespace {

// The vector's elements as a (rows, columns) array (1-D for one column) that
// owns them: the vector moves into the array's base object, without a copy.
template <typename T>
py::array_t<T> toArray(objscan::Array<T>&& values, py::ssize_t columns) {
    auto owned = std::make_unique<objscan::Array<T>>(std::move(values));
    py::ssize_t rows = static_cast<py::ssize_t>(owned->size()) / columns;
    std::vector<py::ssize_t> shape = columns == 1 ? std::vector<py::ssize_t>{rows} : std::vector<py::ssize_t>{rows, columns};
    const T* data = owned->data();
    py::capsule base(owned.get(), [](void* vector) { delete static_cast<objscan::Array<T>*>(vector); });
    owned.release();
    return py::array_t<T>(shape, data, base);
}

py::list toList(const std::vector<objscan::Directive>& directives) {
    py::list list;
    for (const objscan::Directive& directive : directives) {
        list.append(py::make_tuple(directive.line, py::bytes(directive.value)));
    }
    return list;
}

// For a buffer of bytes, with up to `threads` threads for a file of two
// pieces of piece_bytes or more (tests lower it to reach the threaded path):
// (positions #V x 3 float32, uvs #T x 2 float32, pos_idx #F x 3 int32,
//  uv_idx #F x 3 int32, face_material #F int32, libraries, materials,
//  point_and_line_elements, error) for the bytes of an OBJ file; libraries and
// materials are lists of (line, argument bytes), error is None or
// (line, offset of the line's first byte, message bytes: it quotes the file).
py::tuple scan(const py::buffer& data, unsigned threads, size_t piece_bytes) {
    if (piece_bytes == 0) throw py::value_error("piece_bytes must be at least 1");
    py::buffer_info text = data.request();
    if (text.ndim != 1 || text.itemsize != 1 || (text.shape[0] > 1 && text.strides[0] != 1)) {
        throw py::value_error("scan needs contiguous bytes");
    }
    objscan::ObjScan result;
    {
        py::gil_scoped_release unlocked;
        result = objscan::scanObj(static_cast<const char*>(text.ptr), static_cast<size_t>(text.shape[0]), threads,
                                  piece_bytes);
    }
    py::object error = py::none();
    if (result.error) {
        error = py::make_tuple(result.error->line, result.error->line_start, py::bytes(result.error->message));
    }
    return py::make_tuple(toArray(std::move(result.positions), 3), toArray(std::move(result.uvs), 2),
                          toArray(std::move(result.pos_idx), 3), toArray(std::move(result.uv_idx), 3),
                          toArray(std::move(result.face_material), 1), toList(result.libraries),
                          toList(result.materials), result.point_and_line_elements, error);
}

}  // namespace

PYBIND11_MODULE(_objscan, m) {
    m.doc() = "One-pass Wavefront OBJ scanner behind vexlume_tools.objfile";
    m.def("scan", &scan, py::arg("data"), py::arg("threads") = 1, py::arg("piece_bytes") = objscan::kPieceBytes);
}
