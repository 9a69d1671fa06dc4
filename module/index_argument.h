#pragma once

#include <pybind11/numpy.h>

#include "module/input_arrays.h"

namespace vexlume {

// An index array argument converted to int32, together with the same
// argument as a NumPy array of its own element type (a list, buffer,
// __array__ object or array subclass read as NumPy reads it), so that values
// the force-cast would wrap around can be rejected instead.
struct IndexArgument {
    IndexArray array;
    py::array source;
};

} // namespace vexlume

namespace pybind11::detail {

// Converts like IndexArray and shows the same type in signatures.
template <>
struct type_caster<vexlume::IndexArgument> {
    PYBIND11_TYPE_CASTER(vexlume::IndexArgument, handle_type_name<vexlume::IndexArray>::name);

    bool load(handle src, bool convert) {
        array source = array::ensure(src);
        if (!source) return false;
        make_caster<vexlume::IndexArray> array_caster;
        if (!array_caster.load(source, convert)) return false;
        value.array = cast_op<vexlume::IndexArray&&>(std::move(array_caster));
        value.source = std::move(source);
        return true;
    }
};

} // namespace pybind11::detail
