#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vexlume::fill {

// The vertices waiting in a search for the nearest sources, keyed by their
// distance (a non-negative double) to 12 bits of its mantissa: pop() gives
// a vertex of the lowest key, in any order among equal keys. A label-
// correcting search that pops a vertex once more whenever its distance
// falls ends with the same distances whatever that order (each vertex's
// least sum over the paths to it, added along the path), so the coarse key
// only trades a few repeated pops for a queue that moves each entry a few
// times instead of sorting it.
//
// A radix queue: pushed keys may never be below the last popped one, which
// holds as a distance only grows along an edge.
class DistanceQueue {
public:
    static std::uint32_t keyOf(double distance) {
        std::uint64_t bits;
        std::memcpy(&bits, &distance, sizeof bits);
        return static_cast<std::uint32_t>(bits >> kDroppedBits);
    }

    bool empty() const { return size_ == 0; }

    void push(std::uint32_t key, std::int32_t vertex) {
        buckets_[bucketOf(key)].push_back({key, vertex});
        ++size_;
    }

    // The vertex and the key it was pushed with. The queue must not be empty.
    std::pair<std::int32_t, std::uint32_t> pop() {
        if (buckets_[0].empty()) {
            std::size_t b = 1;
            while (buckets_[b].empty()) ++b;
            std::uint32_t lowest = buckets_[b].front().key;
            for (const Entry& entry : buckets_[b]) lowest = entry.key < lowest ? entry.key : lowest;
            last_ = lowest;
            for (const Entry& entry : buckets_[b]) buckets_[bucketOf(entry.key)].push_back(entry);
            buckets_[b].clear();
        }
        const Entry entry = buckets_[0].back();
        buckets_[0].pop_back();
        --size_;
        return {entry.vertex, entry.key};
    }

private:
    static constexpr int kDroppedBits = 40; // of the 52 bits of mantissa
    static constexpr int kKeyBits = 64 - kDroppedBits;

    struct Entry {
        std::uint32_t key;
        std::int32_t vertex;
    };

    // Bucket 0 holds the keys equal to the last popped one, bucket b those
    // whose highest bit that differs from it is bit b - 1.
    std::size_t bucketOf(std::uint32_t key) const {
        return key == last_ ? 0 : static_cast<std::size_t>(32 - __builtin_clz(key ^ last_));
    }

    std::vector<Entry> buckets_[kKeyBits + 1];
    std::uint32_t last_ = 0;
    std::size_t size_ = 0;
};

} // namespace vexlume::fill
