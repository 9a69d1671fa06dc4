/*
 * Splits the finite vertices into sources, which have a colour, and targets, which a face uses and
 * which have none, then copies each target the colour of its nearest source. The search runs in
 * parallel over a read-only point tree and stores only indices; one thread then updates colours
 * and flags.
 */
#include "fill/nearest_vertex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "parallel/parallel_parts.h"
#include "fill/point_tree.h"
#include "fill/vertex_edges.h"

namespace vexlume::fill {
namespace {

bool finitePosition(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

} // namespace

std::int64_t colorFromNearest(const float* vtx_pos, std::int32_t vertex_count, const std::int32_t* pos_idx,
                              std::int64_t face_count, std::int32_t channels, int threads, float* colors,
                              std::uint8_t* known) {
    std::vector<std::uint8_t> used(static_cast<std::size_t>(vertex_count), 0);
    // Each corner index must lie in 0 .. vertex_count - 1, as it is used unchecked.
    for (std::int64_t c = 0; c < 3 * face_count; ++c) used[static_cast<std::size_t>(pos_idx[c])] = 1;
    std::vector<std::int32_t> sources, targets;
    for (std::int32_t v = 0; v < vertex_count; ++v) {
        if (!finitePosition(vtx_pos + 3 * static_cast<std::int64_t>(v))) continue;
        // A coloured vertex is a source even if no face uses it; an uncoloured one that no face
        // uses is left as it is.
        if (known[v] != 0)
            sources.push_back(v);
        else if (used[static_cast<std::size_t>(v)] != 0)
            targets.push_back(v);
    }
    if (sources.empty() || targets.empty()) return 0;
    auto point = [vtx_pos](std::int32_t v) { return vtx_pos + 3 * static_cast<std::int64_t>(v); };
    // The tree takes over the index list, leaving sources unusable from here, and keeps no pointer
    // to the coordinates, so each query passes point again.
    const PointTree<3, float> tree(std::move(sources), point);
    const std::int64_t target_count = static_cast<std::int64_t>(targets.size());
    std::vector<std::int32_t> nearest(targets.size());
    const std::int64_t parts = partsFor(target_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        // Each query writes only its own slot of nearest, so the threads need no lock.
        for (std::int64_t i = partStart(target_count, parts, part); i < partStart(target_count, parts, part + 1); ++i)
            nearest[static_cast<std::size_t>(i)] =
                tree.nearest(point, vtx_pos + 3 * static_cast<std::int64_t>(targets[static_cast<std::size_t>(i)]));
    });
    // Written after all queries, so that no query reads a colour filled here.
    std::int64_t coloured = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (nearest[i] < 0) continue;
        // With 3 channels, source 5 gives floats 15 to 17.
        std::copy_n(colors + static_cast<std::int64_t>(nearest[i]) * channels, channels,
                    colors + static_cast<std::int64_t>(targets[i]) * channels);
        known[targets[i]] = 1;
        ++coloured;
    }
    return coloured;
}

} // namespace vexlume::fill
