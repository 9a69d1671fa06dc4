/*
 * Settles every vertex's colour from two candidate sets, over parts that share only read inputs
 * and write separate stretches of the outputs, so no locking is needed.
 */
#include "fill/depth_blend.h"

#include <algorithm>
#include <cmath>

#include "parallel/parallel_parts.h"

namespace vexlume::fill {

void blendByDepth(const double* distance, double length, const float* forward, const std::uint8_t* forward_known,
                  const float* smooth, const std::uint8_t* smooth_known, std::int32_t vertex_count,
                  std::int32_t channels, int threads, float* colors_out, std::uint8_t* known_out) {
    const std::int64_t parts = partsFor(vertex_count, threads);
    runParts(parts, threads, [&](std::int64_t part) {
        for (std::int64_t v = partStart(vertex_count, parts, part); v < partStart(vertex_count, parts, part + 1); ++v) {
            const bool has_forward = forward_known[v] != 0, has_smooth = smooth_known[v] != 0;
            float* out = colors_out + v * channels;
            known_out[v] = (has_forward || has_smooth) ? 1 : 0;
            if (!has_forward && !has_smooth) {
                std::fill_n(out, channels, 0.0f);
                continue;
            }
            // Copied unweighted, so whatever the side without a colour holds never enters the
            // result.
            if (!has_smooth || !has_forward) {
                std::copy_n((has_forward ? forward : smooth) + v * channels, channels, out);
                continue;
            }
            const double depth = distance[v] / length;
            // Testing for 0 first avoids 0 / 0, a NaN, when length is 0 too. At distance 2 and
            // length 2, w = exp(-1), about 0.368, so smooth gives 0.632 of the colour.
            const double w = distance[v] == 0.0 ? 1.0 : std::exp(-(depth * depth));
            for (std::int32_t c = 0; c < channels; ++c)
                out[c] = static_cast<float>(w * forward[v * channels + c] + (1.0 - w) * smooth[v * channels + c]);
        }
    });
}

} // namespace vexlume::fill
