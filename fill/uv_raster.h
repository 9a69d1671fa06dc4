#pragma once

#include <algorithm>
#include <cstdint>

#include "fill/axis_wrap.h"
#include "module/mesh_texture_view.h"

namespace vexlume::fill {

// UV triangles are rasterised in the texel plane: x = u * (width - 1)
// columns from the left, y = (1 - v) * (height - 1) rows from the top,
// texel centres at integers. Corners are snapped to 1/256 of a texel, so
// that every edge function below is an exact integer: no texel centre on an
// edge shared by two triangles falls through both, and a row is evaluated
// by adding a constant step.
constexpr int kSubTexelBits = 8;
constexpr std::int64_t kSubTexels = std::int64_t{1} << kSubTexelBits;

// One face's UV triangle, corners in 1/256 texel. Edge k runs between the
// two corners other than k; its edge function, oriented to be >= 0 inside,
// is corner k's barycentric weight times twice_area. Texel centres where all
// three are >= 0 are covered (the triangle is closed); x0..x1, y0..y1 (in
// texels) bound them, inclusive.
struct TexelTriangle {
    std::int64_t x[3], y[3];
    std::int64_t x0, x1, y0, y1;
    std::int64_t sign;       // +1 or -1: orients the edge functions
    double twice_area;       // the sum of the three edge functions at any point
    bool fits_64_bits;       // the edge functions over the box fit int64

    // Edge function k at the texel-plane point (px, py), in 1/256 texel.
    template <typename Int>
    Int edgeAt(int k, Int px, Int py) const {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        return static_cast<Int>(sign) * ((Int(x[b]) - x[a]) * (py - y[a]) - (Int(y[b]) - y[a]) * (px - x[a]));
    }
};

// Sets up the UV triangle of `face`. Along a wrapped axis the triangle keeps
// its unwrapped shape, moved by whole periods into the first one; along a
// clamped axis its box is cut to the texture. Returns false if it covers no
// texel centre there or has no area. Throws std::invalid_argument for a
// corner more than 2^53 texels out, or a wrapped triangle more than 2^24
// texels across.
bool faceTriangle(const MeshTextureView& view, std::int64_t face, const AxisWrap& columns, const AxisWrap& rows,
                  TexelTriangle& triangle);

// Whether the triangle covers the centre of texel (column, row), through
// any of the unwrapped centres that wrap onto it.
bool coversTexel(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows, std::int32_t column,
                 std::int32_t row);

// Texel rows first .. last, inclusive: the part of the texture one thread
// fills.
struct RowBand {
    std::int64_t first;
    std::int64_t last;
};

// The texel rows the triangle's covered centres may lie in: its box's rows,
// wrapped. A superset for a triangle whose rows wrap across the border.
RowBand triangleRows(const TexelTriangle& triangle, const AxisWrap& rows);

namespace detail {

template <typename Int, typename Visit>
void visitRows(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows, std::int32_t width,
               RowBand band, Visit& visit) {
    const bool wrapped = columns.period() != 0 || rows.period() != 0;
    const Int x_start = Int(triangle.x0) * kSubTexels;
    Int step[3];
    for (int k = 0; k < 3; ++k) step[k] = triangle.edgeAt<Int>(k, x_start + kSubTexels, 0) -
                                          triangle.edgeAt<Int>(k, x_start, 0);
    // Unwrapped rows are texel rows: only those of the band are visited.
    const std::int64_t first_row = wrapped ? triangle.y0 : std::max(triangle.y0, band.first);
    const std::int64_t last_row = wrapped ? triangle.y1 : std::min(triangle.y1, band.last);
    for (std::int64_t py = first_row; py <= last_row; ++py) {
        std::int32_t row_texels[2];
        int row_count = 1;
        if (wrapped) {
            std::int32_t wrapped_rows[2];
            const int wrapped_count = rows.texelsAt(py, wrapped_rows);
            row_count = 0;
            for (int r = 0; r < wrapped_count; ++r)
                if (band.first <= wrapped_rows[r] && wrapped_rows[r] <= band.last) row_texels[row_count++] = wrapped_rows[r];
            if (row_count == 0) continue;
        }
        const Int y = Int(py) * kSubTexels;
        Int e0 = triangle.edgeAt<Int>(0, x_start, y);
        Int e1 = triangle.edgeAt<Int>(1, x_start, y);
        Int e2 = triangle.edgeAt<Int>(2, x_start, y);
        const std::int64_t row_start = py * width;
        bool inside_before = false;
        for (std::int64_t px = triangle.x0; px <= triangle.x1; ++px, e0 += step[0], e1 += step[1], e2 += step[2]) {
            if ((e0 | e1 | e2) < 0) {
                if (inside_before) break; // the covered centres of a row are one run
                continue;
            }
            inside_before = true;
            const double w0 = static_cast<double>(e0), w1 = static_cast<double>(e1), w2 = static_cast<double>(e2);
            if (!wrapped) {
                const std::int64_t texel = row_start + px;
                visit(&texel, 1, w0, w1, w2);
                continue;
            }
            std::int32_t column_texels[2];
            const int column_count = columns.texelsAt(px, column_texels);
            std::int64_t texels[4];
            int count = 0;
            for (int r = 0; r < row_count; ++r)
                for (int c = 0; c < column_count; ++c)
                    texels[count++] = static_cast<std::int64_t>(row_texels[r]) * width + column_texels[c];
            visit(texels, count, w0, w1, w2);
        }
    }
}

} // namespace detail

// Calls visit(texels, count, w0, w1, w2) for every texel centre the
// triangle covers in the band's texel rows, row by row, left to right:
// texels holds the 1 to 4 texel indices (row * width + column) of that
// centre (under repeat an edge centre is held by two texels per axis),
// w0..w2 the corners' edge functions there (weights times twice_area).
template <typename Visit>
void visitCoveredTexels(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows,
                        std::int32_t width, RowBand band, Visit&& visit) {
    if (triangle.fits_64_bits)
        detail::visitRows<std::int64_t>(triangle, columns, rows, width, band, visit);
    else
        detail::visitRows<__int128>(triangle, columns, rows, width, band, visit);
}

} // namespace vexlume::fill
