#include "fill/uv_islands.h"

#include <algorithm>
#include <atomic>

#include "parallel/parallel_parts.h"
#include "propagation/large_page_allocator.h"

namespace vexlume::fill {
namespace {

// Every UV vertex has a parent no larger than itself; a root is its own.
// Roots are only ever linked below smaller roots, so a root is the smallest
// index of its set, whichever order the links are made in.
using Parents = LargeVector<std::atomic<std::int32_t>>;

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
    // A few bytes per UV vertex are set faster on this thread than handed
    // to others.
    Parents parent(static_cast<std::size_t>(uv_count));
    for (std::int64_t v = 0; v < uv_count; ++v)
        parent[static_cast<std::size_t>(v)].store(static_cast<std::int32_t>(v), std::memory_order_relaxed);
    const std::int64_t face_parts = partsFor(face_count, threads);
    runParts(face_parts, threads, [&](std::int64_t part) {
        for (std::int64_t f = partStart(face_count, face_parts, part); f < partStart(face_count, face_parts, part + 1);
             ++f) {
            const std::int32_t* corners = view.uv_idx_data + 3 * f;
            join(parent, corners[0], corners[1]);
            join(parent, corners[0], corners[2]);
        }
    });

    // The roots as bits, 64 UV vertices a word, and per word the roots
    // before it: a root's id is those plus the roots before it in its word.
    const std::int64_t words = (uv_count + 63) / 64;
    LargeVector<std::uint64_t> roots(static_cast<std::size_t>(words));
    std::vector<std::int32_t> before(static_cast<std::size_t>(words) + 1);
    const std::int64_t word_parts = partsFor(words, threads);
    runParts(word_parts, threads, [&](std::int64_t part) {
        for (std::int64_t w = partStart(words, word_parts, part); w < partStart(words, word_parts, part + 1); ++w) {
            std::uint64_t bits = 0;
            for (std::int64_t v = 64 * w; v < std::min(64 * w + 64, uv_count); ++v)
                bits |= std::uint64_t{parent[static_cast<std::size_t>(v)].load(std::memory_order_relaxed) == v}
                        << (v - 64 * w);
            roots[static_cast<std::size_t>(w)] = bits;
            before[static_cast<std::size_t>(w) + 1] = __builtin_popcountll(bits);
        }
    });
    for (std::size_t w = 0; w < static_cast<std::size_t>(words); ++w) before[w + 1] += before[w];

    FaceIslands islands;
    islands.count = before.back();
    islands.island.resize(static_cast<std::size_t>(face_count));
    runParts(face_parts, threads, [&](std::int64_t part) {
        for (std::int64_t f = partStart(face_count, face_parts, part); f < partStart(face_count, face_parts, part + 1);
             ++f) {
            const std::int32_t root = rootOf(parent, view.uv_idx_data[3 * f]);
            const std::size_t w = static_cast<std::size_t>(root / 64);
            const std::uint64_t lower = (std::uint64_t{1} << (root % 64)) - 1;
            islands.island[static_cast<std::size_t>(f)] = before[w] + __builtin_popcountll(roots[w] & lower);
        }
    });
    return islands;
}

} // namespace vexlume::fill
