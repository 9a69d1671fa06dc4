#pragma once

#include <pybind11/numpy.h>

#include "module/mesh_texture_view.h"

namespace vexlume {

// An index array argument converted to int32, together with the object the
// caller passed, so that values a force-cast would wrap around (a wider
// integer type holding values outside int32) can be rejected instead.
struct IndexArgument {
    IndexArray array;
    py::object source;
};

} // namespace vexlume

namespace pybind11::detail {

// Converts like IndexArray and shows the same type in signatures.
template <>
struct type_caster<vexlume::IndexArgument> {
    PYBIND11_TYPE_CASTER(vexlume::IndexArgument, handle_type_name<vexlume::IndexArray>::name);

    bool load(handle src, bool convert) {
        make_caster<vexlume::IndexArray> array_caster;
        if (!array_caster.load(src, convert)) return false;
        value.array = cast_op<vexlume::IndexArray&&>(std::move(array_caster));
        value.source = reinterpret_borrow<object>(src);
        return true;
    }
};

} // namespace pybind11::detail
