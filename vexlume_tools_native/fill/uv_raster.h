#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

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
// any of the unwrapped centres that wrap onto it: one test per unwrapped
// row on that texel row.
bool coversTexel(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows, std::int32_t column,
                 std::int32_t row);

// The covered centres first .. last of one unwrapped row (first > last:
// none), within the triangle's box.
struct CentreRun {
    std::int64_t first;
    std::int64_t last;
};
CentreRun rowRun(const TexelTriangle& triangle, std::int64_t py);

// Whether the triangle's box holds more than one period's centres along a
// wrapped axis, so that two of its centres fall on one texel of that axis
// away from the mirror's folds.
bool wrapsMoreThanOnce(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows);

// Working memory for the texel rows of triangles that wrap more than once,
// set up by the first such triangle (rowScratch) and left as found after
// every row.
//   open: width + 1, open[c] leads to the first column >= c that the row
//   has not yet visited (open[width] = width, a sentinel); taken: width,
//   the columns the row visited.
struct RowScratch {
    std::vector<std::int32_t> open;
    std::vector<std::int32_t> taken;
};
RowScratch rowScratch(std::int32_t width);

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

// A triangle that wraps at most once, centre by centre: at most about four
// times the texture's texels, as its box spans at most one period per axis.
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

// The texels of one axis that the centres of a run wrap onto, as up to four
// spans first .. last, which may overlap.
int runTexels(const AxisWrap& axis, CentreRun run, CentreRun (&spans)[4]);

// The first column >= column that the row has not visited, halving the
// paths on the way (which changes only entries of visited columns).
inline std::int32_t firstOpen(std::vector<std::int32_t>& open, std::int32_t column) {
    while (open[column] != column) {
        open[column] = open[open[column]];
        column = open[column];
    }
    return column;
}

// A triangle that wraps more than once: each texel row takes its unwrapped
// rows from the last one up, each texel its centres' last one in scan order
// (the largest unwrapped row, then the largest column), which is the one
// whose weights a scan of every centre in turn would have left behind. A
// row stops once all its texels are taken, so its work is one step per
// unwrapped row until then and one visit per texel.
template <typename Int, typename Visit>
void visitWrappedRows(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows,
                      std::int32_t width, RowBand band, RowScratch& scratch, Visit& visit) {
    const RowBand reach = triangleRows(triangle, rows);
    const std::int64_t first_row = std::max(reach.first, band.first), last_row = std::min(reach.last, band.last);
    for (std::int64_t row = first_row; row <= last_row; ++row) {
        std::int32_t left = width, taken = 0;
        for (std::int64_t py = rows.lastCentreOnto(row, triangle.y1); py >= triangle.y0 && left > 0;
             py = rows.lastCentreOnto(row, py - 1)) {
            const CentreRun run = rowRun(triangle, py);
            if (run.first > run.last) continue;
            CentreRun spans[4];
            const int span_count = runTexels(columns, run, spans);
            const Int y = Int(py) * kSubTexels;
            for (int s = 0; s < span_count; ++s) {
                for (std::int32_t column = firstOpen(scratch.open, static_cast<std::int32_t>(spans[s].first));
                     column <= spans[s].last; column = firstOpen(scratch.open, column + 1)) {
                    const Int x = Int(columns.lastCentreOnto(column, run.last)) * kSubTexels;
                    const std::int64_t texel = row * width + column;
                    visit(&texel, 1, static_cast<double>(triangle.edgeAt<Int>(0, x, y)),
                          static_cast<double>(triangle.edgeAt<Int>(1, x, y)),
                          static_cast<double>(triangle.edgeAt<Int>(2, x, y)));
                    scratch.open[column] = column + 1;
                    scratch.taken[taken++] = column;
                    --left;
                }
            }
        }
        for (std::int32_t i = 0; i < taken; ++i) scratch.open[scratch.taken[i]] = scratch.taken[i];
    }
}

} // namespace detail

// Calls visit(texels, count, w0, w1, w2) for the texel centres the triangle
// covers in the band's texel rows: texels holds the 1 to 4 texel indices
// (row * width + column) of that centre, w0..w2 the corners' edge functions
// there (weights times twice_area). A triangle that wraps at most once is
// scanned centre by centre, row by row, left to right (under repeat an edge
// centre is held by two texels per axis; under mirror centres on both sides
// of a fold fall on one texel, and the later one wins). One that wraps more
// visits each covered texel once, alone, with the edge functions of the
// centre that the scan would have visited last: the result of the visits is
// the same wherever a visit to a texel only overwrites the one before.
// scratch: empty, or set up for this width by an earlier call.
template <typename Visit>
void visitCoveredTexels(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows,
                        std::int32_t width, RowBand band, RowScratch& scratch, Visit&& visit) {
    const bool many = wrapsMoreThanOnce(triangle, columns, rows);
    if (many && scratch.open.empty()) scratch = rowScratch(width);
    if (triangle.fits_64_bits) {
        if (many)
            detail::visitWrappedRows<std::int64_t>(triangle, columns, rows, width, band, scratch, visit);
        else
            detail::visitRows<std::int64_t>(triangle, columns, rows, width, band, visit);
    } else {
        if (many)
            detail::visitWrappedRows<__int128>(triangle, columns, rows, width, band, scratch, visit);
        else
            detail::visitRows<__int128>(triangle, columns, rows, width, band, visit);
    }
}

} // namespace vexlume::fill
