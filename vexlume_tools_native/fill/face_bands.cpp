/*
 * Sorts faces by the texture rows they may touch, so that each band can later be worked on with
 * its own face list. A first pass over runs of faces finds each face's range of bands and counts
 * per run and band. A serial prefix sum turns the counts into write positions, and a second pass
 * over the same runs places the face numbers. Both passes must cut the faces alike, or the
 * positions no longer fit the counts.
 */
#include "fill/face_bands.h"

#include <algorithm>

#include "parallel/parallel_parts.h"

namespace vexlume::fill {

FaceBands faceBands(const MeshTextureView& view, const AxisWrap& columns, const AxisWrap& rows, std::int64_t band_count,
                    int threads) {
    FaceBands result;
    const std::int64_t height = view.height;
    // Asking for 8 bands of a 3-row texture gives 3, one per row.
    band_count = std::max<std::int64_t>(1, std::min(band_count, height));
    std::vector<std::int32_t> band_of_row(static_cast<std::size_t>(height));
    for (std::int64_t b = 0; b < band_count; ++b) {
        const std::int64_t first = partStart(height, band_count, b), end = partStart(height, band_count, b + 1);
        result.bands.push_back({first, end - 1});
        std::fill(band_of_row.begin() + first, band_of_row.begin() + end, static_cast<std::int32_t>(b));
    }

    // Per face its first and last band (first > last: none), and per run of
    // faces how many each band gets.
    const std::int64_t face_count = view.face_count;
    // The counts take runs * band_count entries. With 256 threads and 1024 bands that is 2048 *
    // 1024 numbers of 8 bytes, or 16 MiB.
    const std::int64_t runs = std::max<std::int64_t>(1, std::min<std::int64_t>(face_count, 8 * threads));
    LargeVector<std::int32_t> first_band(static_cast<std::size_t>(face_count)), last_band(first_band.size());
    std::vector<std::int64_t> run_counts(static_cast<std::size_t>(runs * band_count), 0);
    runParts(runs, threads, [&](std::int64_t run) {
        std::int64_t* counts = run_counts.data() + run * band_count;
        TexelTriangle triangle;
        for (std::int64_t f = partStart(face_count, runs, run); f < partStart(face_count, runs, run + 1); ++f) {
            // An empty range, kept when faceTriangle returns false, so the placing pass skips the
            // face without a test of its own.
            std::int32_t first = 1, last = 0;
            if (faceTriangle(view, f, columns, rows, triangle)) {
                const RowBand reach = triangleRows(triangle, rows);
                // Both rows index band_of_row directly, so triangleRows has to answer within 0 ..
                // height - 1.
                first = band_of_row[static_cast<std::size_t>(reach.first)];
                last = band_of_row[static_cast<std::size_t>(reach.last)];
                for (std::int32_t b = first; b <= last; ++b) ++counts[b];
            }
            first_band[static_cast<std::size_t>(f)] = first;
            last_band[static_cast<std::size_t>(f)] = last;
        }
    });

    // Band-major offsets: band b's faces from run 0, then run 1, ...
    std::vector<std::int64_t> run_offsets(run_counts.size());
    result.offsets.assign(static_cast<std::size_t>(band_count) + 1, 0);
    std::int64_t total = 0;
    for (std::int64_t b = 0; b < band_count; ++b) {
        result.offsets[static_cast<std::size_t>(b)] = total;
        for (std::int64_t run = 0; run < runs; ++run) {
            // With 2 and 1 faces for band 0 from runs 0 and 1, and 1 and 3 for band 1, run 0
            // starts at 0 and 3, and run 1 at 2 and 4. Taking runs in order is what keeps each
            // band's faces ascending.
            run_offsets[static_cast<std::size_t>(run * band_count + b)] = total;
            total += run_counts[static_cast<std::size_t>(run * band_count + b)];
        }
    }
    result.offsets.back() = total;
    result.faces.resize(static_cast<std::size_t>(total));
    runParts(runs, threads, [&](std::int64_t run) {
        // These cursors belong to this run alone and lead to slots no other run writes, so plain
        // increments are enough.
        std::int64_t* next = run_offsets.data() + run * band_count;
        for (std::int64_t f = partStart(face_count, runs, run); f < partStart(face_count, runs, run + 1); ++f)
            for (std::int32_t b = first_band[static_cast<std::size_t>(f)]; b <= last_band[static_cast<std::size_t>(f)];
                 ++b)
                result.faces[static_cast<std::size_t>(next[b]++)] = static_cast<std::int32_t>(f);
    });
    return result;
}

} // namespace vexlume::fill
