#include "fill/uv_raster.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace vexlume::fill {
namespace {

// Beyond these a wrapped triangle would cost more than any real texture
// needs (2^24 texel steps across), or its coordinates would no longer move
// by whole periods exactly (2^52).
constexpr double kMaxWrappedSpan = 16777216.0;
constexpr double kMaxWrappedCoordinate = 4503599627370496.0;

EdgeFunction edgeFrom(TexelPoint from, TexelPoint to) {
    const bool forward = from.x < to.x || (from.x == to.x && from.y < to.y);
    const TexelPoint lo = forward ? from : to;
    const TexelPoint hi = forward ? to : from;
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y, forward ? 1.0 : -1.0};
}

// The centres lo..hi of one axis that a triangle spanning [low, high] may
// cover; false if none. Along a wrapped axis the three coordinates are first
// moved down by whole periods, which is exact for coordinates of at least
// one period, so that shared edges stay exactly shared.
bool axisRange(double (&coordinate)[3], const AxisWrap& axis, std::int64_t face, const char* name,
               std::int64_t& lo, std::int64_t& hi) {
    double low = std::min({coordinate[0], coordinate[1], coordinate[2]});
    double high = std::max({coordinate[0], coordinate[1], coordinate[2]});
    const std::int64_t period = axis.period();
    if (period == 0) {
        low = std::max(std::ceil(low), 0.0);
        high = std::min(std::floor(high), static_cast<double>(axis.last));
        if (!(low <= high)) return false;
        lo = static_cast<std::int64_t>(low);
        hi = static_cast<std::int64_t>(high);
        return true;
    }
    if (high - low > kMaxWrappedSpan || std::max(-low, high) > kMaxWrappedCoordinate)
    {
        std::ostringstream message;
        message << "the UV triangle of face " << face << " spans texels " << low << " to " << high << " along "
                << name << "; wrapping supports triangles at most 2^24 texels across and within 2^52 texels of the texture";
        throw std::invalid_argument(message.str());
    }
    const double steps = static_cast<double>(period);
    double shift = std::floor(low / steps);
    while (shift * steps > low) shift -= 1.0;
    if (shift >= 1.0) {
        for (double& value : coordinate) value -= shift * steps;
        low -= shift * steps;
        high -= shift * steps;
    }
    low = std::ceil(low);
    high = std::floor(high);
    if (!(low <= high)) return false;
    lo = static_cast<std::int64_t>(low);
    hi = static_cast<std::int64_t>(high);
    return true;
}

} // namespace

bool faceTriangle(const FillView& view, std::int64_t face, const AxisWrap& columns, const AxisWrap& rows,
                  TexelTriangle& triangle) {
    const double column_scale = static_cast<double>(view.width - 1);
    const double row_scale = static_cast<double>(view.height - 1);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const std::int64_t t = view.uv_idx[3 * face + k];
        x[k] = static_cast<double>(view.vtx_uv[2 * t]) * column_scale;
        y[k] = (1.0 - static_cast<double>(view.vtx_uv[2 * t + 1])) * row_scale;
    }
    if (!axisRange(x, columns, face, "u", triangle.x0, triangle.x1)) return false;
    if (!axisRange(y, rows, face, "v", triangle.y0, triangle.y1)) return false;

    const TexelPoint a{x[0], y[0]}, b{x[1], y[1]}, c{x[2], y[2]};
    triangle.edges[0] = edgeFrom(b, c);
    triangle.edges[1] = edgeFrom(c, a);
    triangle.edges[2] = edgeFrom(a, b);
    const EdgeFunction& ab = triangle.edges[2];
    const double orientation = ab.at(ab.rowTerm(c.y), c.x);
    if (!(orientation != 0.0)) return false;
    if (orientation < 0.0)
        for (EdgeFunction& edge : triangle.edges) edge.sign = -edge.sign;
    return true;
}

} // namespace vexlume::fill
