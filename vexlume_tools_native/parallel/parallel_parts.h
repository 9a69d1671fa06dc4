#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace vexlume {

// Runs task(part) for every part in 0 .. parts - 1, on up to `threads`
// threads (the calling one among them), and returns once all are done. The
// parts must be independent: which thread runs a part does not change what
// it does. If parts throw, the exception of the lowest such part is thrown
// again here.
void runParts(std::int64_t parts, int threads, const std::function<void(std::int64_t)>& task);

// The half-open range of part `part` when `count` items are cut into
// `parts` nearly equal runs.
inline std::int64_t partStart(std::int64_t count, std::int64_t parts, std::int64_t part) {
    return count / parts * part + std::min(part, count % parts);
}

// Cuts `count` items into parts for runParts: a few per thread, so that
// uneven parts balance, and none empty.
inline std::int64_t partsFor(std::int64_t count, int threads) {
    return std::max<std::int64_t>(1, std::min<std::int64_t>(count, 8 * static_cast<std::int64_t>(threads)));
}

} // namespace vexlume
