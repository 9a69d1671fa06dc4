/*
 * Turns the UV corners of a face into a triangle on an integer grid of 1/256 texel and tells which
 * texels and rows it touches under clamp, repeat or mirror. faceTriangle comes first: it scales
 * the corners to texels, has axisRange snap them and find the candidate centres, then settles the
 * orientation. triangleRows and coversTexel read that triangle and need the same axis wraps, since
 * its coordinates may have been moved by whole periods.
 */
#include "fill/uv_raster.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace vexlume::fill {
namespace {

// Beyond 2^53 texels a coordinate no longer snaps to 1/256 texel within
// int64; beyond 2^24 texels across a wrapped triangle would cost more than
// any real texture needs.
constexpr double kMaxCoordinate = 9007199254740992.0;
constexpr std::int64_t kMaxWrappedSpan = std::int64_t{1} << (24 + kSubTexelBits);
// Edge functions of a triangle less than 2^21 texels across fit int64.
constexpr std::int64_t kMaxSpan64 = std::int64_t{1} << (21 + kSubTexelBits);

std::int64_t floorDivide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    // Integer division truncates towards zero, so a negative inexact quotient is one too high:
    // -300 / 1024 gives 0, and the correction makes it -1.
    return quotient - ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)));
}

// floor(value + 0.5) for |value| < 2^62, without the library call.
std::int64_t roundHalfUp(double value) {
    const double shifted = value + 0.5;
    std::int64_t whole = static_cast<std::int64_t>(shifted); // towards zero
    // For -1.25 the shifted value is -0.75, which the cast turns into 0; that is above -0.75, so
    // one step down gives the floor, -1.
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
    // This bound must hold before snapping: 2^53 texels times 256 is 2^61, within the range
    // roundHalfUp accepts.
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
        // Repeat with last = 4 has a period of 1024 steps. A low of -300 gives a shift of -1024
        // and moves to 724; the other corners move equally, so the shape is unchanged.
        const std::int64_t shift = floorDivide(low, period) * period;
        for (std::int64_t& value : snapped) value -= shift;
        low -= shift;
        high -= shift;
    }
    // Arithmetic shifts: floor division by 256, also of negative values.
    lo = -((-low) >> kSubTexelBits);
    // lo is rounded up and hi down, so both are centres inside the snapped extent. Steps 300 to
    // 700 give lo = hi = 2, while 300 to 500 give lo = 2 and hi = 1, an empty range.
    hi = high >> kSubTexelBits;
    // Without wrapping, centres off the texture have no texel, so the range is cut to the axis.
    // This also bounds the loops over very large clamped triangles.
    if (period == 0) {
        lo = std::max<std::int64_t>(lo, 0);
        hi = std::min(hi, axis.last);
    }
    return lo <= hi;
}

// Calls visit(i) for the centres lo..hi of an axis that wrap onto texel t.
template <typename Visit>
void centresOnto(const AxisWrap& axis, std::int64_t t, std::int64_t lo, std::int64_t hi, Visit&& visit) {
    const std::int64_t period = axis.period();
    if (period == 0) {
        if (lo <= t && t <= hi) visit(t);
        return;
    }
    // Phases within one period that land on texel t, the reverse of AxisWrap::texelsAt; -1 marks
    // an unused slot. Under mirror with last = 4, texel 1 is reached from phases 1 and 7, whereas
    // texels 0 and 4 have one phase each and must not be visited twice.
    std::int64_t phases[2] = {t, -1};
    if (axis.mode == WrapMode::mirror && t != 0 && t != axis.last) phases[1] = period - t;
    if (axis.mode == WrapMode::repeat && t == axis.last) phases[1] = 0;
    for (const std::int64_t phase : phases) {
        // Under repeat, the last texel's own phase equals the period and is dropped here; its
        // centres come from phase 0, which it shares with texel 0.
        if (phase < 0 || phase >= period) continue;
        // Starts at the first centre not below lo with this phase: for lo = 10, phase 7 and period
        // 8, the quotient is 1 and i starts at 15.
        for (std::int64_t i = phase + floorDivide(lo - phase + period - 1, period) * period; i <= hi; i += period)
            visit(i);
    }
}

} // namespace

RowBand triangleRows(const TexelTriangle& triangle, const AxisWrap& rows) {
    const std::int64_t period = rows.period();
    if (period == 0) return {triangle.y0, triangle.y1};
    // A run of centres as long as one period reaches all rows of the axis, so the loop below stays
    // shorter than a period.
    if (triangle.y1 - triangle.y0 + 1 >= period) return {0, rows.last};
    // Starts inverted so that the first row sets both ends. The band is a hull and may include
    // untouched rows: under repeat with last = 4, centres 3 to 4 touch rows 3, 0 and 4 and give 0
    // to 4.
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
    bool covered = false;
    centresOnto(rows, row, triangle.y0, triangle.y1, [&](std::int64_t py) {
        centresOnto(columns, column, triangle.x0, triangle.x1, [&](std::int64_t px) {
            // 128-bit arithmetic serves triangles of any accepted size, so fits_64_bits need not
            // be consulted. Zero counts as inside, so a centre on an edge shared by two triangles
            // is covered by both.
            const __int128 x = __int128(px) * kSubTexels, y = __int128(py) * kSubTexels;
            covered = covered || (triangle.edgeAt<__int128>(0, x, y) >= 0 && triangle.edgeAt<__int128>(1, x, y) >= 0 &&
                                  triangle.edgeAt<__int128>(2, x, y) >= 0);
        });
    });
    return covered;
}

// Returns false when no texel centre lies in range on an axis or when the snapped triangle has no
// area. The triangle may then be partly overwritten, so callers must not use it.
bool faceTriangle(const MeshTextureView& view, std::int64_t face, const AxisWrap& columns, const AxisWrap& rows,
                  TexelTriangle& triangle) {
    const double column_scale = static_cast<double>(view.width - 1);
    const double row_scale = static_cast<double>(view.height - 1);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const std::int64_t t = view.uv_idx_data[3 * face + k];
        x[k] = static_cast<double>(view.vtx_uv_data[2 * t]) * column_scale;
        // Rows count down from v = 1: at height 5, v = 0.25 gives row 3.
        y[k] = (1.0 - static_cast<double>(view.vtx_uv_data[2 * t + 1])) * row_scale;
    }
    if (!axisRange(x, columns, face, "u", triangle.x, triangle.x0, triangle.x1)) return false;
    if (!axisRange(y, rows, face, "v", triangle.y, triangle.y0, triangle.y1)) return false;

    const std::int64_t span = std::max(std::max({triangle.x[0], triangle.x[1], triangle.x[2]}) -
                                           std::min({triangle.x[0], triangle.x[1], triangle.x[2]}),
                                       std::max({triangle.y[0], triangle.y[1], triangle.y[2]}) -
                                           std::min({triangle.y[0], triangle.y[1], triangle.y[2]}));
    triangle.fits_64_bits = span < kMaxSpan64;
    // Callers reuse one triangle object across faces, so the sign of the previous face has to be
    // cleared before the orientation is measured.
    triangle.sign = 1;
    const __int128 orientation = triangle.fits_64_bits
                                     ? triangle.edgeAt<std::int64_t>(2, triangle.x[2], triangle.y[2])
                                     : triangle.edgeAt<__int128>(2, triangle.x[2], triangle.y[2]);
    // Tested after snapping, so a sliver whose corners become collinear on the 1/256 grid is
    // dropped as well.
    if (orientation == 0) return false;
    if (orientation < 0) triangle.sign = -1;
    triangle.twice_area = static_cast<double>(orientation < 0 ? -orientation : orientation);
    return true;
}

} // namespace vexlume::fill
