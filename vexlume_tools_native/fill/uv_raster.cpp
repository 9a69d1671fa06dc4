#include "fill/uv_raster.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace vexlume::fill {
namespace {

// Beyond 2^53 texels a coordinate no longer snaps to 1/256 texel within
// int64. A triangle that wraps more than once costs a step per unwrapped row
// on top of its texels (see visitCoveredTexels): 2^24 texels across bound
// those steps far beyond what any real texture needs.
constexpr double kMaxCoordinate = 9007199254740992.0;
constexpr std::int64_t kMaxWrappedSpan = std::int64_t{1} << (24 + kSubTexelBits);
// Edge functions of a triangle less than 2^21 texels across fit int64.
constexpr std::int64_t kMaxSpan64 = std::int64_t{1} << (21 + kSubTexelBits);

std::int64_t floorDivide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    return quotient - ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)));
}

// floor(value + 0.5) for |value| < 2^62, without the library call.
std::int64_t roundHalfUp(double value) {
    const double shifted = value + 0.5;
    std::int64_t whole = static_cast<std::int64_t>(shifted); // towards zero
    if (static_cast<double>(whole) > shifted) --whole;
    return whole;
}

[[noreturn]] void rejectFace(std::int64_t face, const char* axis, const char* problem, double low, double high) {
    std::ostringstream message;
    message << "the UV triangle of face " << face << " spans texels " << low << " to " << high << " along " << axis
            << ": " << problem;
    throw std::invalid_argument(message.str());
}

// Snaps the three coordinates of one axis to 1/256 texel and gives the
// centres lo..hi they may cover; false if none. A wrapped axis moves them
// by whole periods so that the lowest lies in the first period.
bool axisRange(const double (&texel)[3], const AxisWrap& axis, std::int64_t face, const char* name,
               std::int64_t (&snapped)[3], std::int64_t& lo, std::int64_t& hi) {
    const double low_texel = std::min({texel[0], texel[1], texel[2]});
    const double high_texel = std::max({texel[0], texel[1], texel[2]});
    if (!(std::max(-low_texel, high_texel) < kMaxCoordinate))
        rejectFace(face, name, "UVs must lie within 2^53 texels of the texture", low_texel, high_texel);
    for (int k = 0; k < 3; ++k)
        snapped[k] = roundHalfUp(texel[k] * static_cast<double>(kSubTexels));
    std::int64_t low = std::min({snapped[0], snapped[1], snapped[2]});
    std::int64_t high = std::max({snapped[0], snapped[1], snapped[2]});
    const std::int64_t period = axis.period() * kSubTexels;
    if (period != 0) {
        if (high - low > kMaxWrappedSpan)
            rejectFace(face, name, "wrapping supports triangles at most 2^24 texels across", low_texel, high_texel);
        const std::int64_t shift = floorDivide(low, period) * period;
        for (std::int64_t& value : snapped) value -= shift;
        low -= shift;
        high -= shift;
    }
    // Arithmetic shifts: floor division by 256, also of negative values.
    lo = -((-low) >> kSubTexelBits);
    hi = high >> kSubTexelBits;
    if (period == 0) {
        lo = std::max<std::int64_t>(lo, 0);
        hi = std::min(hi, axis.last);
    }
    return lo <= hi;
}

// floor(numerator / denominator) for |denominator| >= 2, in 64 bits where
// both fit.
__int128 floorQuotient(__int128 numerator, __int128 denominator) {
    const std::int64_t narrow_numerator = static_cast<std::int64_t>(numerator);
    const std::int64_t narrow_denominator = static_cast<std::int64_t>(denominator);
    if (narrow_numerator == numerator && narrow_denominator == denominator)
        return floorDivide(narrow_numerator, narrow_denominator);
    const __int128 quotient = numerator / denominator;
    return quotient - ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)));
}

} // namespace

RowBand triangleRows(const TexelTriangle& triangle, const AxisWrap& rows) {
    const std::int64_t period = rows.period();
    if (period == 0) return {triangle.y0, triangle.y1};
    if (triangle.y1 - triangle.y0 + 1 >= period) return {0, rows.last};
    RowBand band{rows.last, 0};
    for (std::int64_t py = triangle.y0; py <= triangle.y1; ++py) {
        std::int32_t texel_rows[2];
        const int count = rows.texelsAt(py, texel_rows);
        for (int r = 0; r < count; ++r) {
            band.first = std::min<std::int64_t>(band.first, texel_rows[r]);
            band.last = std::max<std::int64_t>(band.last, texel_rows[r]);
        }
    }
    return band;
}

bool coversTexel(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows, std::int32_t column,
                 std::int32_t row) {
    for (std::int64_t py = rows.lastCentreOnto(row, triangle.y1); py >= triangle.y0;
         py = rows.lastCentreOnto(row, py - 1)) {
        const CentreRun run = rowRun(triangle, py);
        if (run.first <= run.last && columns.lastCentreOnto(column, run.last) >= run.first) return true;
    }
    return false;
}

CentreRun rowRun(const TexelTriangle& triangle, std::int64_t py) {
    // Edge function k at column x0 + j is c - d * j: 128 bits hold c and d
    // for any corners within 2^61 sub-texels, and for the usual triangle
    // both fit 64 bits, whose division is the faster.
    const std::int64_t box = triangle.x1 - triangle.x0;
    __int128 first = 0, last = box;
    const __int128 y = __int128(py) * kSubTexels, x = __int128(triangle.x0) * kSubTexels;
    for (int k = 0; k < 3 && first <= last; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        const __int128 rise = __int128(triangle.y[b]) - triangle.y[a];
        const __int128 d = triangle.sign * rise * kSubTexels;
        const __int128 c = triangle.sign * ((__int128(triangle.x[b]) - triangle.x[a]) * (y - triangle.y[a]) -
                                            rise * (x - triangle.x[a]));
        if (d == 0) {
            if (c < 0) last = first - 1;
        } else if (d > 0) {
            last = std::min(last, floorQuotient(c, d));
        } else {
            first = std::max(first, -floorQuotient(-c, d));
        }
    }
    if (first > last) return {triangle.x0, triangle.x0 - 1};
    return {triangle.x0 + static_cast<std::int64_t>(first), triangle.x0 + static_cast<std::int64_t>(last)};
}

bool wrapsMoreThanOnce(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows) {
    return (columns.period() != 0 && triangle.x1 - triangle.x0 >= columns.period()) ||
           (rows.period() != 0 && triangle.y1 - triangle.y0 >= rows.period());
}

RowScratch rowScratch(std::int32_t width) {
    RowScratch scratch;
    scratch.open.resize(static_cast<std::size_t>(width) + 1);
    for (std::int32_t c = 0; c <= width; ++c) scratch.open[static_cast<std::size_t>(c)] = c;
    scratch.taken.resize(static_cast<std::size_t>(width));
    return scratch;
}

namespace detail {

int runTexels(const AxisWrap& axis, CentreRun run, CentreRun (&spans)[4]) {
    const std::int64_t steps = axis.period();
    if (steps == 0) {
        spans[0] = run;
        return 1;
    }
    if (run.last - run.first + 1 >= steps) {
        spans[0] = {0, axis.last};
        return 1;
    }
    std::int64_t first = run.first % steps;
    if (first < 0) first += steps;
    const std::int64_t last = first + (run.last - run.first);
    // The run's phases, cut where they pass the end of the period.
    const CentreRun phases[2] = {{first, std::min(last, steps - 1)}, {0, last - steps}};
    const int phase_count = last >= steps ? 2 : 1;
    int count = 0;
    for (int p = 0; p < phase_count; ++p) {
        const CentreRun phase = phases[p];
        if (axis.mode == WrapMode::repeat) {
            spans[count++] = phase;
            if (phase.first == 0) spans[count++] = {axis.last, axis.last}; // phase 0 is the last texel too
            continue;
        }
        if (phase.first <= axis.last) spans[count++] = {phase.first, std::min(phase.last, axis.last)};
        if (phase.last >= axis.last) spans[count++] = {steps - phase.last, steps - std::max(phase.first, axis.last)};
    }
    return count;
}

} // namespace detail

bool faceTriangle(const MeshTextureView& view, std::int64_t face, const AxisWrap& columns, const AxisWrap& rows,
                  TexelTriangle& triangle) {
    const double column_scale = static_cast<double>(view.width - 1);
    const double row_scale = static_cast<double>(view.height - 1);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const std::int64_t t = view.uv_idx_data[3 * face + k];
        x[k] = static_cast<double>(view.vtx_uv_data[2 * t]) * column_scale;
        y[k] = (1.0 - static_cast<double>(view.vtx_uv_data[2 * t + 1])) * row_scale;
    }
    if (!axisRange(x, columns, face, "u", triangle.x, triangle.x0, triangle.x1)) return false;
    if (!axisRange(y, rows, face, "v", triangle.y, triangle.y0, triangle.y1)) return false;

    const std::int64_t span = std::max(std::max({triangle.x[0], triangle.x[1], triangle.x[2]}) -
                                           std::min({triangle.x[0], triangle.x[1], triangle.x[2]}),
                                       std::max({triangle.y[0], triangle.y[1], triangle.y[2]}) -
                                           std::min({triangle.y[0], triangle.y[1], triangle.y[2]}));
    triangle.fits_64_bits = span < kMaxSpan64;
    triangle.sign = 1;
    const __int128 orientation = triangle.fits_64_bits
                                     ? triangle.edgeAt<std::int64_t>(2, triangle.x[2], triangle.y[2])
                                     : triangle.edgeAt<__int128>(2, triangle.x[2], triangle.y[2]);
    if (orientation == 0) return false;
    if (orientation < 0) triangle.sign = -1;
    triangle.twice_area = static_cast<double>(orientation < 0 ? -orientation : orientation);
    return true;
}

} // namespace vexlume::fill
