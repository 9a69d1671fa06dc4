#include "fill/nearest_vertex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "parallel/parallel_parts.h"
#include "fill/vertex_edges.h"

namespace vexlume::fill {
namespace {

// The coloured vertices sorted into cells of a box: vertices[offsets[c] ..
// offsets[c + 1]) lie in cell c = (z * cells[1] + y) * cells[0] + x, each in
// ascending index.
struct VertexGrid {
    double low[3];
    double cell[3];
    std::int64_t cells[3];
    std::vector<std::int64_t> offsets;
    std::vector<std::int32_t> vertices;

    std::int64_t axisCell(int a, double p) const {
        if (!(cell[a] > 0.0)) return 0;
        const double at = std::floor((p - low[a]) / cell[a]);
        return static_cast<std::int64_t>(std::clamp(at, 0.0, static_cast<double>(cells[a] - 1)));
    }
};

// About one coloured vertex per cell, the cells as nearly cubes as the box
// allows; serial, as a count and a scatter in index order keep each cell's
// list ascending.
VertexGrid vertexGrid(const float* vtx_pos, const std::vector<std::int32_t>& sources) {
    VertexGrid grid;
    double high[3];
    for (int a = 0; a < 3; ++a) grid.low[a] = high[a] = vtx_pos[3 * static_cast<std::int64_t>(sources[0]) + a];
    for (const std::int32_t v : sources)
        for (int a = 0; a < 3; ++a) {
            grid.low[a] = std::min(grid.low[a], static_cast<double>(vtx_pos[3 * static_cast<std::int64_t>(v) + a]));
            high[a] = std::max(high[a], static_cast<double>(vtx_pos[3 * static_cast<std::int64_t>(v) + a]));
        }
    const double extent[3] = {high[0] - grid.low[0], high[1] - grid.low[1], high[2] - grid.low[2]};
    const double largest = std::max({extent[0], extent[1], extent[2]});
    // The side of a cube cell holding one vertex on average; flat boxes use
    // their two (or one) non-empty axes.
    double volume = 1.0;
    int dimensions = 0;
    for (const double e : extent)
        if (e > largest * 1e-6) volume *= e, ++dimensions;
    const double side = dimensions == 0 ? 1.0
                                        : std::pow(volume / static_cast<double>(sources.size()), 1.0 / dimensions);
    std::int64_t total = 1;
    for (int a = 0; a < 3; ++a) {
        const double count = extent[a] > largest * 1e-6 ? std::ceil(extent[a] / side) : 1.0;
        grid.cells[a] = static_cast<std::int64_t>(std::clamp(count, 1.0, 1024.0));
        grid.cell[a] = extent[a] / static_cast<double>(grid.cells[a]);
        total *= grid.cells[a];
    }
    std::vector<std::int64_t> cell_of(sources.size());
    grid.offsets.assign(static_cast<std::size_t>(total) + 1, 0);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const float* p = vtx_pos + 3 * static_cast<std::int64_t>(sources[i]);
        cell_of[i] = (grid.axisCell(2, p[2]) * grid.cells[1] + grid.axisCell(1, p[1])) * grid.cells[0] +
                     grid.axisCell(0, p[0]);
        ++grid.offsets[static_cast<std::size_t>(cell_of[i]) + 1];
    }
    for (std::size_t c = 1; c < grid.offsets.size(); ++c) grid.offsets[c] += grid.offsets[c - 1];
    std::vector<std::int64_t> next(grid.offsets.begin(), grid.offsets.end() - 1);
    grid.vertices.resize(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
        grid.vertices[static_cast<std::size_t>(next[static_cast<std::size_t>(cell_of[i])]++)] = sources[i];
    return grid;
}

double squaredDistance(const float* a, const float* b) {
    const double dx = static_cast<double>(a[0]) - b[0];
    const double dy = static_cast<double>(a[1]) - b[1];
    const double dz = static_cast<double>(a[2]) - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The nearest coloured vertex to point p: the cells in rings of growing
// Chebyshev distance around p's cell, until no cell farther out can hold a
// vertex nearer than (or as near as) the best one.
std::int32_t nearestVertex(const VertexGrid& grid, const float* vtx_pos, const float* p) {
    const std::int64_t at[3] = {grid.axisCell(0, p[0]), grid.axisCell(1, p[1]), grid.axisCell(2, p[2])};
    // A vertex in ring r + 1 or beyond is at least r cells of the thinnest
    // non-empty axis away; shrunk a little against rounding in that bound.
    double thinnest = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a)
        if (grid.cells[a] > 1) thinnest = std::min(thinnest, grid.cell[a]);
    const std::int64_t last_ring = std::max({grid.cells[0], grid.cells[1], grid.cells[2]});
    double best_distance = std::numeric_limits<double>::infinity();
    std::int32_t best = -1;
    for (std::int64_t ring = 0; ring <= last_ring; ++ring) {
        for (std::int64_t z = std::max<std::int64_t>(0, at[2] - ring); z <= std::min(grid.cells[2] - 1, at[2] + ring); ++z)
            for (std::int64_t y = std::max<std::int64_t>(0, at[1] - ring); y <= std::min(grid.cells[1] - 1, at[1] + ring);
                 ++y) {
                // Inside the ring's faces in z and y only its two ends in x
                // are on the ring.
                const bool face = std::abs(z - at[2]) == ring || std::abs(y - at[1]) == ring;
                const std::int64_t step = face || ring == 0 ? 1 : 2 * ring;
                for (std::int64_t x = at[0] - ring; x <= at[0] + ring; x += step) {
                    if (x < 0 || x >= grid.cells[0]) continue;
                    const std::int64_t c = (z * grid.cells[1] + y) * grid.cells[0] + x;
                    for (std::int64_t i = grid.offsets[static_cast<std::size_t>(c)];
                         i < grid.offsets[static_cast<std::size_t>(c) + 1]; ++i) {
                        const std::int32_t v = grid.vertices[static_cast<std::size_t>(i)];
                        const double d = squaredDistance(vtx_pos + 3 * static_cast<std::int64_t>(v), p);
                        if (d < best_distance || (d == best_distance && v < best)) best_distance = d, best = v;
                    }
                }
            }
        if (best >= 0 && std::isfinite(thinnest)) {
            const double reach = static_cast<double>(ring) * thinnest * (1.0 - 1e-9);
            if (reach * reach > best_distance) break;
        }
    }
    return best;
}

} // namespace

std::int64_t colorFromNearest(const float* vtx_pos, std::int32_t vertex_count, const std::int32_t* pos_idx,
                              std::int64_t face_count, std::int32_t channels, int threads, float* colors,
                              std::uint8_t* known) {
    std::vector<std::uint8_t> used(static_cast<std::size_t>(vertex_count), 0);
    for (std::int64_t c = 0; c < 3 * face_count; ++c) used[static_cast<std::size_t>(pos_idx[c])] = 1;
    std::vector<std::int32_t> sources, targets;
    for (std::int32_t v = 0; v < vertex_count; ++v) {
        if (known[v] != 0)
            sources.push_back(v);
        else if (used[static_cast<std::size_t>(v)] != 0)
            targets.push_back(v);
    }
    if (sources.empty() || targets.empty()) return 0;
    const VertexGrid grid = vertexGrid(vtx_pos, sources);
    const std::int64_t target_count = static_cast<std::int64_t>(targets.size());
    std::vector<std::int32_t> nearest(targets.size());
    const std::int64_t parts = partsFor(target_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t i = partStart(target_count, parts, part); i < partStart(target_count, parts, part + 1); ++i)
            nearest[static_cast<std::size_t>(i)] =
                nearestVertex(grid, vtx_pos, vtx_pos + 3 * static_cast<std::int64_t>(targets[static_cast<std::size_t>(i)]));
    });
    // Written after all queries, so that no query reads a colour filled here.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::copy_n(colors + static_cast<std::int64_t>(nearest[i]) * channels, channels,
                    colors + static_cast<std::int64_t>(targets[i]) * channels);
        known[targets[i]] = 1;
    }
    return target_count;
}

} // namespace vexlume::fill
