#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vexlume::fill {

// A k-d tree over some of a set of points, for the nearest one to a query
// by the least squared distance, the lower index between equally near ones.
// The squared distance of point i from query q is the sum, axis by axis in
// order, of (double(p_i[a]) - double(q[a]))^2, in doubles.
//
// Each node covers the indices order[begin .. end), with the box around
// their points and the lowest index among them; an inner node's two
// children halve its range at the median of its box's longest axis (value,
// then index). The split is by count, not by value, so that the depth stays
// about log2(n / kLeafSize) whatever the points: an outlier at 1e30 or a
// million coincident points cost no more than a spread cloud.
//   Dims: the points' axes; Coordinate: their type (float or double);
//   point(i) gives a pointer to point i's Dims coordinates, all finite (so
//   that the order by value is a strict weak one).
template <int Dims, typename Coordinate>
class PointTree {
public:
    template <typename PointOf>
    PointTree(std::vector<std::int32_t> indices, const PointOf& point) : order_(std::move(indices)) {
        nodes_.reserve(2 * (order_.size() / kLeafSize + 1));
        nodes_.push_back({{}, {}, 0, 0, static_cast<std::int32_t>(order_.size()), -1});
        for (std::size_t n = 0; n < nodes_.size() && !order_.empty(); ++n) {
            std::int32_t* first = order_.data() + nodes_[n].begin;
            std::int32_t* last = order_.data() + nodes_[n].end;
            boxOf(point, first, last, nodes_[n]);
            if (last - first <= kLeafSize) continue;
            int axis = 0;
            double longest = -1.0;
            for (int a = 0; a < Dims; ++a) {
                const double extent = static_cast<double>(nodes_[n].high[a]) - nodes_[n].low[a];
                if (extent > longest) longest = extent, axis = a;
            }
            std::int32_t* middle = first + (last - first) / 2;
            std::nth_element(first, middle, last, [&](std::int32_t a, std::int32_t b) {
                const Coordinate pa = point(a)[axis], pb = point(b)[axis];
                return pa < pb || (pa == pb && a < b);
            });
            const std::int32_t begin = nodes_[n].begin, end = nodes_[n].end;
            const std::int32_t split = static_cast<std::int32_t>(middle - order_.data());
            nodes_[n].first_child = static_cast<std::int32_t>(nodes_.size());
            nodes_.push_back({{}, {}, 0, begin, split, -1});
            nodes_.push_back({{}, {}, 0, split, end, -1});
        }
    }

    // The index of the nearest point to q (Dims coordinates, finite), -1 for
    // an empty tree: depth first, the child of the lower (bound, lowest
    // index) first, skipping a node when no point in it can beat the best
    // one, by distance or by index between equally near ones. Between equal
    // bounds the lowest index leads, so that a query that finds every point
    // equally near (coincident points, or a query so far away that the
    // distances round alike) goes straight to the lowest and skips the
    // rest. A fixed stack: nothing is allocated.
    template <typename PointOf>
    std::int32_t nearest(const PointOf& point, const Coordinate* q) const {
        if (order_.empty()) return -1;
        struct Pending {
            std::int32_t node;
            double bound;
        };
        Pending stack[2 * kLargestDepth + 2];
        int size = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        std::int32_t best = -1;
        stack[size++] = {0, boxDistance(nodes_[0], q)};
        while (size > 0) {
            const Pending at = stack[--size];
            const Node& node = nodes_[static_cast<std::size_t>(at.node)];
            if (best >= 0 && (at.bound > best_distance || (at.bound == best_distance && node.lowest_index > best)))
                continue;
            if (node.first_child < 0) {
                for (std::int32_t i = node.begin; i < node.end; ++i) {
                    const std::int32_t v = order_[static_cast<std::size_t>(i)];
                    const double d = squaredDistance(point(v), q);
                    if (best < 0 || d < best_distance || (d == best_distance && v < best)) best_distance = d, best = v;
                }
                continue;
            }
            const std::size_t child = static_cast<std::size_t>(node.first_child);
            Pending near{node.first_child, boxDistance(nodes_[child], q)};
            Pending far{node.first_child + 1, boxDistance(nodes_[child + 1], q)};
            const std::int32_t near_lowest = nodes_[child].lowest_index, far_lowest = nodes_[child + 1].lowest_index;
            if (far.bound < near.bound || (far.bound == near.bound && far_lowest < near_lowest)) std::swap(near, far);
            stack[size++] = far;
            stack[size++] = near;
        }
        return best;
    }

    static double squaredDistance(const Coordinate* p, const Coordinate* q) {
        double sum = 0.0;
        for (int a = 0; a < Dims; ++a) {
            const double d = static_cast<double>(p[a]) - static_cast<double>(q[a]);
            sum = a == 0 ? d * d : sum + d * d;
        }
        return sum;
    }

private:
    static constexpr std::int32_t kLeafSize = 8;
    static constexpr int kLargestDepth = 40; // 2^40 leaves would hold far more than int32 indices

    struct Node {
        Coordinate low[Dims], high[Dims];
        std::int32_t lowest_index;
        std::int32_t begin, end;
        std::int32_t first_child; // -1 for a leaf; the children are first_child and first_child + 1
    };

    template <typename PointOf>
    static void boxOf(const PointOf& point, const std::int32_t* first, const std::int32_t* last, Node& node) {
        std::copy_n(point(*first), Dims, node.low);
        std::copy_n(point(*first), Dims, node.high);
        node.lowest_index = *first;
        for (const std::int32_t* v = first; v != last; ++v) {
            const Coordinate* p = point(*v);
            for (int a = 0; a < Dims; ++a) node.low[a] = std::min(node.low[a], p[a]), node.high[a] = std::max(node.high[a], p[a]);
            node.lowest_index = std::min(node.lowest_index, *v);
        }
    }

    // A lower bound on squaredDistance(p, q) for every point p in the node's
    // box: per axis the gap from q to the box, squared and added in the same
    // order. Rounding is monotone, so each rounded term, and so the rounded
    // sum, is at most the one of any point in the box.
    static double boxDistance(const Node& node, const Coordinate* q) {
        double sum = 0.0;
        for (int a = 0; a < Dims; ++a) {
            const double gap = q[a] < node.low[a]    ? static_cast<double>(node.low[a]) - static_cast<double>(q[a])
                               : q[a] > node.high[a] ? static_cast<double>(q[a]) - static_cast<double>(node.high[a])
                                                     : 0.0;
            sum = a == 0 ? gap * gap : sum + gap * gap;
        }
        return sum;
    }

    std::vector<std::int32_t> order_;
    std::vector<Node> nodes_;
};

} // namespace vexlume::fill
