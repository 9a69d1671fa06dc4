#include "fill/uv_islands.h"

#include <algorithm>
#include <atomic>

#include "fill/parallel_parts.h"
#include "fill/uninitialized_vector.h"

namespace vexlume::fill {
namespace {

// Every UV vertex has a parent no larger than itself; a root is its own.
// Roots are only ever linked below smaller roots, so a root is the smallest
// index of its set, whichever order the links are made in.
using Parents = UninitializedVector<std::atomic<std::int32_t>>;

// The root of UV vertex v, halving the path on the way. A vertex that is no
// root stays none, and any ancestor of it is a parent it may take.
std::int32_t rootOf(Parents& parent, std::int32_t v) {
    std::int32_t up = parent[static_cast<std::size_t>(v)].load(std::memory_order_relaxed);
    while (up != v) {
        const std::int32_t above = parent[static_cast<std::size_t>(up)].load(std::memory_order_relaxed);
        if (above != up) parent[static_cast<std::size_t>(v)].store(above, std::memory_order_relaxed);
        v = up;
        up = above;
    }
    return v;
}

// Joins the sets of UV vertices a and b: the larger root goes below the
// smaller one, again from the roots if another thread linked it meanwhile.
void join(Parents& parent, std::int32_t a, std::int32_t b) {
    for (;;) {
        a = rootOf(parent, a);
        b = rootOf(parent, b);
        if (a == b) return;
        if (a > b) std::swap(a, b);
        std::int32_t root = b;
        if (parent[static_cast<std::size_t>(b)].compare_exchange_strong(root, a, std::memory_order_relaxed)) return;
    }
}

} // namespace

FaceIslands faceIslands(const MeshTextureView& view, int threads) {
    const std::int64_t uv_count = view.uv_count, face_count = view.face_count;
    const std::int64_t uv_parts = partsFor(uv_count, threads), face_parts = partsFor(face_count, threads);
    Parents parent(static_cast<std::size_t>(uv_count));
    // used[v]: whether v is the root of some face's island.
    UninitializedVector<std::atomic<std::uint8_t>> used(static_cast<std::size_t>(uv_count));
    runParts(uv_parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(uv_count, uv_parts, part); v < partStart(uv_count, uv_parts, part + 1); ++v) {
            parent[static_cast<std::size_t>(v)].store(static_cast<std::int32_t>(v), std::memory_order_relaxed);
            used[static_cast<std::size_t>(v)].store(0, std::memory_order_relaxed);
        }
    });
    runParts(face_parts, threads, [&](std::int64_t part) {
        for (std::int64_t f = partStart(face_count, face_parts, part); f < partStart(face_count, face_parts, part + 1);
             ++f) {
            const std::int32_t* corners = view.uv_idx_data + 3 * f;
            join(parent, corners[0], corners[1]);
            join(parent, corners[0], corners[2]);
        }
    });

    FaceIslands islands;
    islands.island.resize(static_cast<std::size_t>(face_count));
    runParts(face_parts, threads, [&](std::int64_t part) {
        for (std::int64_t f = partStart(face_count, face_parts, part); f < partStart(face_count, face_parts, part + 1);
             ++f) {
            const std::int32_t root = rootOf(parent, view.uv_idx_data[3 * f]);
            islands.island[static_cast<std::size_t>(f)] = root;
            used[static_cast<std::size_t>(root)].store(1, std::memory_order_relaxed);
        }
    });
    // The used roots numbered in index order: count per part, prefix sum,
    // then each part numbers its own, into parent (no longer a forest).
    std::vector<std::int32_t> first_id(static_cast<std::size_t>(uv_parts) + 1, 0);
    runParts(uv_parts, threads, [&](std::int64_t part) {
        std::int32_t roots = 0;
        for (std::int64_t v = partStart(uv_count, uv_parts, part); v < partStart(uv_count, uv_parts, part + 1); ++v)
            roots += used[static_cast<std::size_t>(v)].load(std::memory_order_relaxed);
        first_id[static_cast<std::size_t>(part) + 1] = roots;
    });
    for (std::size_t part = 0; part < static_cast<std::size_t>(uv_parts); ++part) first_id[part + 1] += first_id[part];
    islands.count = first_id.back();
    runParts(uv_parts, threads, [&](std::int64_t part) {
        std::int32_t id = first_id[static_cast<std::size_t>(part)];
        for (std::int64_t v = partStart(uv_count, uv_parts, part); v < partStart(uv_count, uv_parts, part + 1); ++v)
            if (used[static_cast<std::size_t>(v)].load(std::memory_order_relaxed))
                parent[static_cast<std::size_t>(v)].store(id++, std::memory_order_relaxed);
    });
    runParts(face_parts, threads, [&](std::int64_t part) {
        for (std::int64_t f = partStart(face_count, face_parts, part); f < partStart(face_count, face_parts, part + 1);
             ++f) {
            std::int32_t& island = islands.island[static_cast<std::size_t>(f)];
            island = parent[static_cast<std::size_t>(island)].load(std::memory_order_relaxed);
        }
    });
    return islands;
}

} // namespace vexlume::fill
