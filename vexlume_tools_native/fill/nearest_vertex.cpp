#include "fill/nearest_vertex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "parallel/parallel_parts.h"
#include "fill/vertex_edges.h"

namespace vexlume::fill {
namespace {

// The coloured vertices in a k-d tree: each node covers the vertices
// order[begin .. end), with the box around their positions and the lowest
// index among them; an inner node's two children halve its range at the
// median of its box's longest axis (position, then index). The split is by
// count, not by value, so that the depth stays about log2(n / kLeafSize)
// whatever the positions: an outlier at 1e30 or a million coincident
// vertices cost no more than a spread cloud.
struct TreeNode {
    float low[3], high[3];
    std::int32_t lowest_index;
    std::int32_t begin, end;
    std::int32_t first_child; // -1 for a leaf; the children are first_child and first_child + 1
};

struct VertexTree {
    std::vector<std::int32_t> order;
    std::vector<TreeNode> nodes;
};

constexpr std::int32_t kLeafSize = 8;
constexpr int kLargestDepth = 40; // 2^40 leaves would hold far more than int32 vertices

void boxOf(const float* vtx_pos, const std::int32_t* first, const std::int32_t* last, TreeNode& node) {
    const float* p = vtx_pos + 3 * static_cast<std::int64_t>(*first);
    std::copy_n(p, 3, node.low);
    std::copy_n(p, 3, node.high);
    node.lowest_index = *first;
    for (const std::int32_t* v = first; v != last; ++v) {
        p = vtx_pos + 3 * static_cast<std::int64_t>(*v);
        for (int a = 0; a < 3; ++a) node.low[a] = std::min(node.low[a], p[a]), node.high[a] = std::max(node.high[a], p[a]);
        node.lowest_index = std::min(node.lowest_index, *v);
    }
}

// Builds the tree over the sources (finite positions, so that the order by
// position is a strict weak one), breadth first, on one thread.
VertexTree vertexTree(const float* vtx_pos, const std::vector<std::int32_t>& sources) {
    VertexTree tree;
    tree.order = sources;
    tree.nodes.reserve(2 * (sources.size() / kLeafSize + 1));
    tree.nodes.push_back({{}, {}, 0, 0, static_cast<std::int32_t>(sources.size()), -1});
    for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
        std::int32_t* first = tree.order.data() + tree.nodes[n].begin;
        std::int32_t* last = tree.order.data() + tree.nodes[n].end;
        boxOf(vtx_pos, first, last, tree.nodes[n]);
        if (last - first <= kLeafSize) continue;
        int axis = 0;
        double longest = -1.0;
        for (int a = 0; a < 3; ++a) {
            const double extent = static_cast<double>(tree.nodes[n].high[a]) - tree.nodes[n].low[a];
            if (extent > longest) longest = extent, axis = a;
        }
        std::int32_t* middle = first + (last - first) / 2;
        std::nth_element(first, middle, last, [&](std::int32_t a, std::int32_t b) {
            const float pa = vtx_pos[3 * static_cast<std::int64_t>(a) + axis];
            const float pb = vtx_pos[3 * static_cast<std::int64_t>(b) + axis];
            return pa < pb || (pa == pb && a < b);
        });
        const std::int32_t begin = tree.nodes[n].begin, split = static_cast<std::int32_t>(middle - tree.order.data());
        const std::int32_t end = tree.nodes[n].end;
        tree.nodes[n].first_child = static_cast<std::int32_t>(tree.nodes.size());
        tree.nodes.push_back({{}, {}, 0, begin, split, -1});
        tree.nodes.push_back({{}, {}, 0, split, end, -1});
    }
    return tree;
}

double squaredDistance(const float* a, const float* b) {
    const double dx = static_cast<double>(a[0]) - b[0];
    const double dy = static_cast<double>(a[1]) - b[1];
    const double dz = static_cast<double>(a[2]) - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// A lower bound on squaredDistance(v, p) for every vertex v in the node's
// box: per axis the gap from p to the box, squared and added in the same
// order. Rounding is monotone, so each rounded term, and so the rounded
// sum, is at most the one of any vertex in the box.
double boxDistance(const TreeNode& node, const float* p) {
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double gap = p[a] < node.low[a]    ? static_cast<double>(node.low[a]) - p[a]
                           : p[a] > node.high[a] ? static_cast<double>(p[a]) - node.high[a]
                                                 : 0.0;
        sum = a == 0 ? gap * gap : sum + gap * gap;
    }
    return sum;
}

// The nearest coloured vertex to point p, -1 if there is none: depth first,
// the child of the lower (bound, lowest index) first, skipping a node when
// no vertex in it can beat the best one, by distance or by index between
// equally near ones. Between equal bounds the lowest index leads, so that
// a query that finds every vertex equally near (coincident vertices, or
// a point so far away that the distances round alike) goes straight to
// the lowest and skips the rest. A fixed stack: nothing is allocated.
std::int32_t nearestVertex(const VertexTree& tree, const float* vtx_pos, const float* p) {
    struct Pending {
        std::int32_t node;
        double bound;
    };
    Pending stack[2 * kLargestDepth + 2];
    int size = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    std::int32_t best = -1;
    auto beaten = [&](double bound, std::int32_t lowest) {
        return best >= 0 && (bound > best_distance || (bound == best_distance && lowest > best));
    };
    stack[size++] = {0, boxDistance(tree.nodes[0], p)};
    while (size > 0) {
        const Pending at = stack[--size];
        const TreeNode& node = tree.nodes[static_cast<std::size_t>(at.node)];
        if (beaten(at.bound, node.lowest_index)) continue;
        if (node.first_child < 0) {
            for (std::int32_t i = node.begin; i < node.end; ++i) {
                const std::int32_t v = tree.order[static_cast<std::size_t>(i)];
                const double d = squaredDistance(vtx_pos + 3 * static_cast<std::int64_t>(v), p);
                if (best < 0 || d < best_distance || (d == best_distance && v < best)) best_distance = d, best = v;
            }
            continue;
        }
        Pending near{node.first_child, boxDistance(tree.nodes[static_cast<std::size_t>(node.first_child)], p)};
        Pending far{node.first_child + 1, boxDistance(tree.nodes[static_cast<std::size_t>(node.first_child) + 1], p)};
        const std::int32_t near_lowest = tree.nodes[static_cast<std::size_t>(near.node)].lowest_index;
        const std::int32_t far_lowest = tree.nodes[static_cast<std::size_t>(far.node)].lowest_index;
        if (far.bound < near.bound || (far.bound == near.bound && far_lowest < near_lowest)) std::swap(near, far);
        stack[size++] = far;
        stack[size++] = near;
    }
    return best;
}

bool finitePosition(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

} // namespace

std::int64_t colorFromNearest(const float* vtx_pos, std::int32_t vertex_count, const std::int32_t* pos_idx,
                              std::int64_t face_count, std::int32_t channels, int threads, float* colors,
                              std::uint8_t* known) {
    std::vector<std::uint8_t> used(static_cast<std::size_t>(vertex_count), 0);
    for (std::int64_t c = 0; c < 3 * face_count; ++c) used[static_cast<std::size_t>(pos_idx[c])] = 1;
    std::vector<std::int32_t> sources, targets;
    for (std::int32_t v = 0; v < vertex_count; ++v) {
        if (!finitePosition(vtx_pos + 3 * static_cast<std::int64_t>(v))) continue;
        if (known[v] != 0)
            sources.push_back(v);
        else if (used[static_cast<std::size_t>(v)] != 0)
            targets.push_back(v);
    }
    if (sources.empty() || targets.empty()) return 0;
    const VertexTree tree = vertexTree(vtx_pos, sources);
    const std::int64_t target_count = static_cast<std::int64_t>(targets.size());
    std::vector<std::int32_t> nearest(targets.size());
    const std::int64_t parts = partsFor(target_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t i = partStart(target_count, parts, part); i < partStart(target_count, parts, part + 1); ++i)
            nearest[static_cast<std::size_t>(i)] =
                nearestVertex(tree, vtx_pos, vtx_pos + 3 * static_cast<std::int64_t>(targets[static_cast<std::size_t>(i)]));
    });
    // Written after all queries, so that no query reads a colour filled here.
    std::int64_t coloured = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (nearest[i] < 0) continue;
        std::copy_n(colors + static_cast<std::int64_t>(nearest[i]) * channels, channels,
                    colors + static_cast<std::int64_t>(targets[i]) * channels);
        known[targets[i]] = 1;
        ++coloured;
    }
    return coloured;
}

} // namespace vexlume::fill
