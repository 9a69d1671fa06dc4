/*
 * Turns unusable arguments into readable std::invalid_argument errors. validateArguments settles
 * array shapes and counts before it looks at index values, and validateCorners then works on the
 * view of arrays that passed, rebuilding the message for one offending corner. Index values are
 * judged on the source array, whose dtype still shows what the conversion to int32 could have
 * lost. Both functions can call into Python, so the interpreter lock must be held.
 */
#include "module/validate_inputs.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "module/corner_check.h"

namespace vexlume {
namespace {

// 2147483647: a row count up to this fits int32, and so does its highest index.
constexpr std::int64_t kMaxIndexCount = std::numeric_limits<std::int32_t>::max();

// "(4, 4)", "(5,)" or "()": an array's shape as Python prints it.
std::string shapeText(const py::array& array) {
    std::ostringstream text;
    text << '(';
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
        text << (axis ? ", " : "") << array.shape(axis);
    text << (array.ndim() == 1 ? ",)" : ")");
    return text.str();
}

[[noreturn]] void reject(const std::string& message) { throw std::invalid_argument(message); }

void requireRows(const py::array& array, const char* name, py::ssize_t columns, const char* expected) {
    // The dimension count is tested first because shape(1) throws its own index error on an array
    // with fewer axes.
    if (array.ndim() != 2 || array.shape(1) != columns)
        reject(std::string(name) + " must have shape " + expected + ", got shape " + shapeText(array));
    if (array.shape(0) > kMaxIndexCount)
        reject(std::string(name) + " has " + std::to_string(array.shape(0)) + " rows; at most " +
               std::to_string(kMaxIndexCount) + " are supported");
}

// A force-cast to int32 wraps values of wider integer and time types and
// turns non-finite or huge floats into -2^31; such values would silently
// address a valid but wrong vertex, or be reported as a value never passed.
// Complex values are cast by their real part.
void requireInt32Values(const IndexArgument& argument, const char* name) {
    py::array source = argument.source;
    // Read before source is rebound below: the tests and the message depend on the dtype that was
    // passed, not on the view's.
    const char kind = source.dtype().kind();
    const py::ssize_t item_size = source.dtype().itemsize();
    // NaT is stored as the smallest int64, so through this view it fails the range test like any
    // other oversized number.
    if (kind == 'm' || kind == 'M') source = source.attr("view")("i8");
    if (kind == 'c') source = source.attr("real");
    // uint32 reaches 4294967295 and so is checked at 4 bytes, while int32 is not; float16 stays
    // within the range but can hold NaN or infinity.
    const bool may_not_fit = (kind == 'i' && item_size > 4) || (kind == 'u' && item_size >= 4) || kind == 'm' ||
                             kind == 'M' || kind == 'f' || kind == 'c';
    // NumPy's min and max raise on an empty array, so it has to leave here.
    if (!may_not_fit || source.size() == 0) return;
    const py::int_ lowest(std::numeric_limits<std::int32_t>::min());
    const py::int_ highest(std::numeric_limits<std::int32_t>::max());
    // The two extremes bound all elements: an int64 4294967297, which would wrap to 1, shows up as
    // the maximum. A NaN propagates through both reductions.
    for (const char* reduction : {"min", "max"}) {
        const py::object extreme = source.attr(reduction)();
        // Written so that a NaN, which compares false with everything, fails.
        if (!(extreme >= lowest && extreme <= highest)) {
            // Shown as a Python int or float: NumPy's own scalar text differs between its versions.
            const bool real = kind == 'f' || kind == 'c';
            const py::object shown =
                real ? py::object(py::float_(extreme.cast<double>())) : py::object(py::int_(extreme));
            reject(std::string(name) + " holds the value " + py::repr(shown).cast<std::string>() +
                   ", which does not fit in int32");
        }
    }
}

// "[3, 1]": the face and corner of a flat corner position.
std::string cornerText(std::int64_t corner) {
    return "[" + std::to_string(corner / 3) + ", " + std::to_string(corner % 3) + "]";
}

std::string floatText(float value) { return py::str(py::float_(value)).cast<std::string>(); }

} // namespace

void validateArguments(const FloatArray& texture, const ByteArray& mask, const FloatArray& vtx_pos,
                       const FloatArray& vtx_uv, const IndexArgument& pos_idx, const IndexArgument& uv_idx) {
    if (texture.ndim() != 3)
        reject("texture must have 3 dimensions (height, width, channels), got shape " + shapeText(texture));
    // Bounding the extents first keeps height * width below 2^62, so the int64 product cannot
    // overflow.
    for (py::ssize_t axis = 0; axis < 3; ++axis)
        if (texture.shape(axis) > kMaxIndexCount)
            reject("texture extents must be below 2^31, got shape " + shapeText(texture));
    const std::int64_t height = texture.shape(0);
    const std::int64_t width = texture.shape(1);
    // Only the element count matters: a 4 x 4 texture accepts a mask of shape (4, 4), (16,) or (4,
    // 4, 1).
    if (mask.size() != height * width)
        reject("mask must have height * width = " + std::to_string(height * width) +
               " elements to match texture of shape " + shapeText(texture) + ", got shape " + shapeText(mask));

    requireRows(vtx_pos, "vtx_pos", 3, "(N, 3)");
    requireRows(vtx_uv, "vtx_uv", 2, "(M, 2)");
    requireRows(uv_idx.array, "uv_idx", 3, "(F, 3)");
    requireRows(pos_idx.array, "pos_idx", 3, "(R, 3) with R >= F");
    const std::int64_t face_count = uv_idx.array.shape(0);
    if (pos_idx.array.shape(0) < face_count)
        reject("pos_idx must have at least as many rows as uv_idx (" + std::to_string(face_count) +
               "), got shape " + shapeText(pos_idx.array));
    // The reductions cover whole arrays, so an unfit value in a surplus row of pos_idx is rejected
    // too.
    requireInt32Values(pos_idx, "pos_idx");
    requireInt32Values(uv_idx, "uv_idx");
    // A (0, 4, 3) texture with an empty mask passes the size test and is stopped here; without
    // faces it is accepted.
    if (face_count > 0 && height * width == 0)
        reject("texture of shape " + shapeText(texture) + " has no texels for the " + std::to_string(face_count) +
               " faces to sample");
}

void validateCorners(const MeshTextureView& view) {
    const std::int64_t corner = firstInvalidCorner(view);
    if (corner < 0) return;
    // The position index, UV index and UV value are examined in turn to find which rule the corner
    // broke. The range test on t has to precede the UV read, which would otherwise leave the
    // array.
    const std::int32_t p = view.pos_idx_data[corner];
    if (p < 0 || p >= view.vertex_count)
        reject("pos_idx" + cornerText(corner) + " = " + std::to_string(p) + " is out of range for vtx_pos with " +
               std::to_string(view.vertex_count) + " vertices");
    const std::int32_t t = view.uv_idx_data[corner];
    if (t < 0 || t >= view.uv_count)
        reject("uv_idx" + cornerText(corner) + " = " + std::to_string(t) + " is out of range for vtx_uv with " +
               std::to_string(view.uv_count) + " UV vertices");
    // The offset is computed in int64 because 2 * t overflows int32 from t = 2^30 on.
    const float u = view.vtx_uv_data[2 * static_cast<std::int64_t>(t)];
    const float v = view.vtx_uv_data[2 * static_cast<std::int64_t>(t) + 1];
    reject("vtx_uv[" + std::to_string(t) + "] = (" + floatText(u) + ", " + floatText(v) +
           ") is not finite (used by uv_idx" + cornerText(corner) + ")");
}

} // namespace vexlume
