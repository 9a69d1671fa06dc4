#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "parallel/parallel_parts.h"
#include "propagation/large_page_allocator.h"

namespace vexlume::fill {

// Values grouped by bucket: values[offsets[b] .. offsets[b + 1]) are those
// of bucket b, in no fixed order (they arrive from several threads).
template <typename Value>
struct Buckets {
    std::vector<std::int64_t> offsets; // bucket_count + 1
    LargeVector<Value> values;
};

// Buckets built by count, prefix sum and scatter over `parts` parts on up
// to `threads` threads: each(part, emit) calls emit(bucket, value) for every
// value of the part, the same ones each time it is called (once to count,
// once to scatter). Buckets lie in 0 .. bucket_count - 1.
template <typename Value, typename Each>
Buckets<Value> scatterIntoBuckets(std::int64_t bucket_count, std::int64_t parts, int threads, const Each& each) {
    std::vector<std::atomic<std::int64_t>> next(static_cast<std::size_t>(bucket_count));
    for (std::atomic<std::int64_t>& count : next) count.store(0, std::memory_order_relaxed);
    runParts(parts, threads, [&](std::int64_t part) {
        each(part, [&](std::int64_t bucket, const Value&) {
            next[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
        });
    });
    Buckets<Value> buckets;
    buckets.offsets.resize(static_cast<std::size_t>(bucket_count) + 1);
    std::int64_t total = 0;
    for (std::size_t b = 0; b < next.size(); ++b) {
        buckets.offsets[b] = total;
        total += next[b].load(std::memory_order_relaxed);
        next[b].store(buckets.offsets[b], std::memory_order_relaxed);
    }
    buckets.offsets.back() = total;
    buckets.values.resize(static_cast<std::size_t>(total));
    runParts(parts, threads, [&](std::int64_t part) {
        each(part, [&](std::int64_t bucket, const Value& value) {
            const std::int64_t slot = next[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
            buckets.values[static_cast<std::size_t>(slot)] = value;
        });
    });
    return buckets;
}

} // namespace vexlume::fill
