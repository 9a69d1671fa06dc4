#pragma once

#include <pybind11/pybind11.h>

namespace vexlume::fill {

// Adds the vertex-colour steps of a fill to the _fill module: seam_split,
// edge_distances, depth_blend and nearest_colors.
void defineVertexSteps(pybind11::module_& m);

} // namespace vexlume::fill
