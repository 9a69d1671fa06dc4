#pragma once

#include <cstdint>

#include "fill/axis_wrap.h"
#include "fill/fill_view.h"

namespace vexlume::fill {

// A point of the texel plane: x = u * (width - 1) columns from the left,
// y = (1 - v) * (height - 1) rows from the top; texel centres at integers.
struct TexelPoint {
    double x;
    double y;
};

// The edge function of one directed triangle edge, positive on the
// triangle's side. It is evaluated from the edge's lexicographically
// smaller end, whichever way the edge runs, so the two triangles that share
// an edge get values of exactly opposite sign at every texel centre and no
// centre on a shared edge falls through both.
struct EdgeFunction {
    double lo_x, lo_y, dx, dy, sign;

    double rowTerm(double py) const { return dx * (py - lo_y); }
    double at(double row_term, double px) const { return sign * (row_term - dy * (px - lo_x)); }
};

// One face's UV triangle in the texel plane. edges[k] is the edge opposite
// corner k, so its value at a point is corner k's unnormalised barycentric
// weight there. Texel centres with all three values >= 0 are covered (the
// triangle is closed); x0..x1, y0..y1 bound them, inclusive.
struct TexelTriangle {
    EdgeFunction edges[3];
    std::int64_t x0, x1, y0, y1;
};

// Sets up the UV triangle of `face`. Along a wrapped axis the triangle keeps
// its unwrapped shape, moved by whole periods towards the first one; along a
// clamped axis its box is cut to the texture. Returns false if it covers no
// texel centre there or has no area. Throws std::invalid_argument when a
// wrapped triangle is too large or too far out to wrap.
bool faceTriangle(const FillView& view, std::int64_t face, const AxisWrap& columns, const AxisWrap& rows,
                  TexelTriangle& triangle);

// Calls visit(texels, count, w0, w1, w2) for every texel centre the triangle
// covers, row by row, left to right: texels holds the 1 to 4 texel indices
// (row * width + column) of that centre (a wrapped edge centre is held by
// two texels per axis), w0..w2 the corners' unnormalised weights.
template <typename Visit>
void visitCoveredTexels(const TexelTriangle& triangle, const AxisWrap& columns, const AxisWrap& rows,
                        std::int32_t width, Visit&& visit) {
    const EdgeFunction& e0 = triangle.edges[0];
    const EdgeFunction& e1 = triangle.edges[1];
    const EdgeFunction& e2 = triangle.edges[2];
    for (std::int64_t py = triangle.y0; py <= triangle.y1; ++py) {
        std::int32_t row_texels[2];
        const int row_count = rows.texelsAt(py, row_texels);
        const double y = static_cast<double>(py);
        const double r0 = e0.rowTerm(y), r1 = e1.rowTerm(y), r2 = e2.rowTerm(y);
        bool inside_before = false;
        for (std::int64_t px = triangle.x0; px <= triangle.x1; ++px) {
            const double x = static_cast<double>(px);
            const double w0 = e0.at(r0, x), w1 = e1.at(r1, x), w2 = e2.at(r2, x);
            if (!(w0 >= 0.0 && w1 >= 0.0 && w2 >= 0.0)) {
                // Each edge value is monotonic along the row, even rounded,
                // so the covered centres of a row are one run.
                if (inside_before) break;
                continue;
            }
            inside_before = true;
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

} // namespace vexlume::fill
