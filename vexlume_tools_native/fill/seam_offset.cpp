#include "fill/seam_offset.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fill/nearest_source.h"
#include "fill/point_tree.h"
#include "parallel/parallel_parts.h"
#include "propagation/large_page_allocator.h"

namespace vexlume::fill {
namespace {

// Whether every member of group g is measured.
bool fullyMeasured(const SeamGroups& groups, std::int64_t g) {
    for (std::int64_t m = groups.member_offsets[static_cast<std::size_t>(g)];
         m < groups.member_offsets[static_cast<std::size_t>(g) + 1]; ++m)
        if (!groups.measured[static_cast<std::size_t>(m)]) return false;
    return true;
}

// The offsets of fully measured group g's members into offsets (members x
// channels, at the group's members' places): measured colour - the group's
// mean measured colour.
void ownOffsets(const SeamGroups& groups, std::int64_t g, double* offsets) {
    const std::int64_t first = groups.member_offsets[static_cast<std::size_t>(g)];
    const std::int64_t end = groups.member_offsets[static_cast<std::size_t>(g) + 1];
    const std::int32_t channels = groups.channels;
    for (std::int32_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (std::int64_t m = first; m < end; ++m) sum += groups.colour[static_cast<std::size_t>(m * channels + c)];
        // Subtracting the mean leaves only how the members differ: colours 0.6 and 0.4 have mean
        // 0.5 and give offsets +0.1 and -0.1.
        const double mean = sum / static_cast<double>(end - first);
        for (std::int64_t m = first; m < end; ++m)
            offsets[m * channels + c] = groups.colour[static_cast<std::size_t>(m * channels + c)] - mean;
    }
}

// Groups of more members than this are searched through a tree of their
// mean UVs: a vertex with thousands of split copies would otherwise cost
// each of its neighbours' members a pass over them all.
constexpr std::int64_t kLargestScan = 32;

using UvTree = PointTree<2, double>;

bool finiteUv(const SeamGroups& groups, std::int64_t m) {
    return std::isfinite(groups.uv[static_cast<std::size_t>(2 * m)]) &&
           std::isfinite(groups.uv[static_cast<std::size_t>(2 * m + 1)]);
}

// The tree of group g's members' mean UVs (ids: member - first member), or
// none for a group small enough to scan or with a UV that is not finite.
std::unique_ptr<UvTree> uvTree(const SeamGroups& groups, std::int64_t g) {
    const std::int64_t first = groups.member_offsets[static_cast<std::size_t>(g)];
    const std::int64_t end = groups.member_offsets[static_cast<std::size_t>(g) + 1];
    if (end - first <= kLargestScan) return nullptr;
    for (std::int64_t m = first; m < end; ++m)
        if (!finiteUv(groups, m)) return nullptr;
    std::vector<std::int32_t> ids(static_cast<std::size_t>(end - first));
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int32_t>(i);
    const double* uv = groups.uv.data() + 2 * first;
    return std::make_unique<UvTree>(std::move(ids), [uv](std::int32_t i) { return uv + 2 * static_cast<std::int64_t>(i); });
}

// The member of group `source` whose mean UV is nearest member m's (the
// first between equally near ones), through the source's tree if it has one.
std::int64_t matchingMember(const SeamGroups& groups, std::int64_t source, std::int64_t m, const UvTree* tree) {
    if (tree != nullptr && finiteUv(groups, m)) {
        const double* uv = groups.uv.data() + 2 * groups.member_offsets[static_cast<std::size_t>(source)];
        const std::int32_t i = tree->nearest([uv](std::int32_t k) { return uv + 2 * static_cast<std::int64_t>(k); },
                                             groups.uv.data() + 2 * m);
        return groups.member_offsets[static_cast<std::size_t>(source)] + i;
    }
    const double u = groups.uv[static_cast<std::size_t>(2 * m)], v = groups.uv[static_cast<std::size_t>(2 * m + 1)];
    std::int64_t best = -1;
    double best_distance = 0.0;
    for (std::int64_t k = groups.member_offsets[static_cast<std::size_t>(source)];
         k < groups.member_offsets[static_cast<std::size_t>(source) + 1]; ++k) {
        const double du = groups.uv[static_cast<std::size_t>(2 * k)] - u;
        const double dv = groups.uv[static_cast<std::size_t>(2 * k + 1)] - v;
        const double distance = du * du + dv * dv;
        if (best < 0 || distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return best;
}

// Per group, the nearest fully measured group along the edges by (distance,
// group), from all of them at once (group order is split vertex order); -1
// where none is reached. full[g]: group g is fully measured.
std::vector<std::int32_t> nearestMeasured(const SeamGroups& groups, const std::vector<std::uint8_t>& full) {
    return nearestSources(
        groups.vertex.size(), [&](std::size_t g) { return full[g] != 0; },
        [&](std::size_t g, auto&& visit) {
            // A group's edges are the range edge_offsets[g] up to edge_offsets[g + 1], and an edge
            // is offered only from the group whose range lists it.
            for (std::int64_t e = groups.edge_offsets[g]; e < groups.edge_offsets[g + 1]; ++e)
                visit(static_cast<std::size_t>(groups.edge_group[static_cast<std::size_t>(e)]),
                      groups.edge_length[static_cast<std::size_t>(e)]);
        });
}

} // namespace

std::int64_t offsetSeamColours(const SeamGroups& groups, const std::uint8_t* known, const std::uint8_t* seeded,
                               int threads, float* colors) {
    const std::int64_t group_count = static_cast<std::int64_t>(groups.vertex.size());
    if (group_count == 0) return 0;
    // A group's work is a few dozen sums: starting threads costs more than
    // it saves below a few hundred groups a thread.
    threads = static_cast<int>(std::min<std::int64_t>(std::max(threads, 1), 1 + group_count / 256));
    const std::int32_t channels = groups.channels;
    const std::int64_t member_count = static_cast<std::int64_t>(groups.member_vertex.size());
    // The fully measured groups' own offsets, at their members' places.
    LargeVector<double> offsets(static_cast<std::size_t>(member_count * channels));
    std::vector<std::uint8_t> full(static_cast<std::size_t>(group_count));
    const std::int64_t parts = partsFor(group_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t g = partStart(group_count, parts, part); g < partStart(group_count, parts, part + 1); ++g) {
            full[static_cast<std::size_t>(g)] = fullyMeasured(groups, g);
            if (full[static_cast<std::size_t>(g)]) ownOffsets(groups, g, offsets.data());
        }
    });
    const std::vector<std::int32_t> nearest = nearestMeasured(groups, full);
    // Trees for the large groups whose offsets other groups take.
    std::vector<std::unique_ptr<UvTree>> trees(static_cast<std::size_t>(group_count));
    std::vector<std::uint8_t> looked_at(static_cast<std::size_t>(group_count), 0);
    for (std::int64_t g = 0; g < group_count; ++g) {
        const std::int32_t source = nearest[static_cast<std::size_t>(g)];
        if (full[static_cast<std::size_t>(g)] || source < 0 || looked_at[static_cast<std::size_t>(source)]) continue;
        looked_at[static_cast<std::size_t>(source)] = 1;
        trees[static_cast<std::size_t>(source)] = uvTree(groups, source);
    }
    std::vector<std::int64_t> part_changed(static_cast<std::size_t>(parts), 0);
    runParts(parts, threads, [&](std::int64_t part) {
        std::vector<double> taken; // members x channels: the offsets group g takes
        for (std::int64_t g = partStart(group_count, parts, part); g < partStart(group_count, parts, part + 1); ++g) {
            const std::int64_t first = groups.member_offsets[static_cast<std::size_t>(g)];
            const std::int64_t end = groups.member_offsets[static_cast<std::size_t>(g) + 1];
            const std::int64_t size = end - first;
            const std::int32_t source = nearest[static_cast<std::size_t>(g)];
            bool coloured = source >= 0;
            for (std::int64_t m = first; m < end && coloured; ++m)
                coloured = known[groups.member_vertex[static_cast<std::size_t>(m)]] != 0;
            if (!coloured) continue;
            ++part_changed[static_cast<std::size_t>(part)];
            taken.resize(static_cast<std::size_t>(size * channels));
            if (full[static_cast<std::size_t>(g)]) {
                std::copy(offsets.begin() + first * channels, offsets.begin() + end * channels, taken.begin());
            } else {
                for (std::int64_t m = first; m < end; ++m) {
                    const std::int64_t match =
                        matchingMember(groups, source, m, trees[static_cast<std::size_t>(source)].get());
                    std::copy(offsets.begin() + match * channels, offsets.begin() + (match + 1) * channels,
                              taken.begin() + (m - first) * channels);
                }
                for (std::int32_t c = 0; c < channels; ++c) {
                    double sum = 0.0;
                    for (std::int64_t k = 0; k < size; ++k) sum += taken[static_cast<std::size_t>(k * channels + c)];
                    const double mean = sum / static_cast<double>(size);
                    for (std::int64_t k = 0; k < size; ++k) taken[static_cast<std::size_t>(k * channels + c)] -= mean;
                }
            }
            std::int64_t seeded_count = 0;
            for (std::int64_t m = first; m < end; ++m)
                seeded_count += seeded[groups.member_vertex[static_cast<std::size_t>(m)]] != 0;
            for (std::int32_t c = 0; c < channels; ++c) {
                double base = 0.0;
                if (seeded_count > 0) {
                    double sum = 0.0;
                    for (std::int64_t m = first; m < end; ++m) {
                        const std::int64_t v = groups.member_vertex[static_cast<std::size_t>(m)];
                        if (seeded[v])
                            sum += static_cast<double>(colors[v * channels + c]) -
                                   taken[static_cast<std::size_t>((m - first) * channels + c)];
                    }
                    base = sum / static_cast<double>(seeded_count);
                } else {
                    double colour_sum = 0.0, offset_sum = 0.0;
                    for (std::int64_t m = first; m < end; ++m) {
                        const std::int64_t v = groups.member_vertex[static_cast<std::size_t>(m)];
                        colour_sum += static_cast<double>(colors[v * channels + c]);
                        offset_sum += taken[static_cast<std::size_t>((m - first) * channels + c)];
                    }
                    base = colour_sum / static_cast<double>(size) - offset_sum / static_cast<double>(size);
                }
                for (std::int64_t m = first; m < end; ++m) {
                    const std::int64_t v = groups.member_vertex[static_cast<std::size_t>(m)];
                    if (!seeded[v])
                        colors[v * channels + c] = static_cast<float>(
                            base + taken[static_cast<std::size_t>((m - first) * channels + c)]);
                }
            }
        }
    });
    std::int64_t changed = 0;
    for (const std::int64_t count : part_changed) changed += count;
    return changed;
}

} // namespace vexlume::fill
