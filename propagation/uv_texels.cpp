#include "propagation/uv_texels.h"

#include <cstring>

#include "propagation/distance_weight.h"
#include "propagation/float_lanes.h"
#include "propagation/texel.h"

namespace vexlume {
namespace {

typedef std::int32_t IntPair __attribute__((vector_size(8)));
typedef std::int64_t LongPair __attribute__((vector_size(16)));
// Four double lanes: converted from float lanes in two whole-register
// steps, where pairs of floats would go one by one.
typedef double DoubleQuad __attribute__((vector_size(32)));

// roundToIndex lane by lane: the same comparisons, truncation and
// subtraction, so the same index for every value, NaN included.
IntLanes roundToIndexLanes(FloatLanes x, float last, std::int32_t last_index) {
    const FloatLanes half = broadcast(0.5f);
    const FloatLanes last_lanes = broadcast(last);
    const FloatLanes clamped = x >= half ? (x < last_lanes ? x : last_lanes) : FloatLanes{};
    const IntLanes whole = __builtin_convertvector(clamped, IntLanes);
    const FloatLanes fraction = clamped - __builtin_convertvector(whole, FloatLanes);
    const IntLanes rounded = whole - (fraction >= half); // a true comparison is -1
    const IntLanes limit = {last_index, last_index, last_index, last_index};
    return rounded < limit ? rounded : limit;
}

IntPair roundToIndexLanes(DoubleLanes x, double last, std::int32_t last_index) {
    const DoubleLanes half = {0.5, 0.5};
    const DoubleLanes last_lanes = {last, last};
    const DoubleLanes clamped = x >= half ? (x < last_lanes ? x : last_lanes) : DoubleLanes{};
    const IntPair whole = __builtin_convertvector(clamped, IntPair);
    const DoubleLanes fraction = clamped - __builtin_convertvector(whole, DoubleLanes);
    const IntPair rounded = whole - __builtin_convertvector(fraction >= half, IntPair);
    const IntPair limit = {last_index, last_index};
    return rounded < limit ? rounded : limit;
}

} // namespace

LargeVector<std::int64_t> uvTexels(const MeshTextureView& view) {
    const std::size_t uv_count = static_cast<std::size_t>(view.uv_count);
    LargeVector<std::int64_t> texels(uv_count); // each written below
    const float* uv = view.vtx_uv_data;
    std::int64_t* const out = texels.data();
    const float last_column = static_cast<float>(view.width - 1);
    const double last_row = static_cast<double>(view.height - 1);
    const FloatLanes column_scale = broadcast(last_column);
    const DoubleLanes one = {1.0, 1.0};
    const DoubleLanes row_scale = {last_row, last_row};
    const std::int64_t width = view.width;
    // Four UV pairs a step, their columns in float lanes and rows in double
    // lanes, with the texel rule's operations and roundings.
    std::size_t t = 0;
    for (; t + 4 <= uv_count; t += 4) {
        const FloatLanes first = loadLanes(uv + 2 * t);
        const FloatLanes second = loadLanes(uv + 2 * t + 4);
        const FloatLanes u = __builtin_shuffle(first, second, IntLanes{0, 2, 4, 6});
        const FloatLanes v = __builtin_shuffle(first, second, IntLanes{1, 3, 5, 7});
        const IntLanes column = roundToIndexLanes(column_scale * u, last_column, view.width - 1);
        const DoubleQuad v_wide = __builtin_convertvector(v, DoubleQuad);
        const DoubleLanes v_low = {v_wide[0], v_wide[1]};
        const DoubleLanes v_high = {v_wide[2], v_wide[3]};
        const IntPair row_low = roundToIndexLanes((one - v_low) * row_scale, last_row, view.height - 1);
        const IntPair row_high = roundToIndexLanes((one - v_high) * row_scale, last_row, view.height - 1);
        const LongPair low = {row_low[0] * width + column[0], row_low[1] * width + column[1]};
        const LongPair high = {row_high[0] * width + column[2], row_high[1] * width + column[3]};
        std::memcpy(out + t, &low, sizeof(low));
        std::memcpy(out + t + 2, &high, sizeof(high));
    }
    for (; t < uv_count; ++t)
        out[t] = texelIndex(texelOf(uv[2 * t], uv[2 * t + 1], view.width, view.height), view.width);
    return texels;
}

} // namespace vexlume
