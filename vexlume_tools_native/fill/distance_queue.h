#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vexlume::fill {

// The vertices waiting in a search for the nearest sources, keyed by their
// distance (a non-negative double, +inf included) as its whole bit pattern,
// which orders such doubles as their values: pop() gives a vertex of the
// lowest key, the last pushed among equal ones. The key is exact so that
// the search is a Dijkstra search and pops each vertex at most once at its
// final distance: a key coarser than the distance lets distances that
// differ share a key, popped in any order, and far from the sources (a
// source at 1e9 beside a small mesh) every distance shares one and the
// search re-expands a vertex each time its distance falls, without bound.
//
// A radix queue: pushed keys may never be below the last popped one, which
// holds as a distance only grows along an edge. Each entry moves down at
// most 64 times, one bucket per bit.
class DistanceQueue {
public:
    static std::uint64_t keyOf(double distance) {
        std::uint64_t bits;
        std::memcpy(&bits, &distance, sizeof bits);
        return bits;
    }

    bool empty() const { return size_ == 0; }

    void push(std::uint64_t key, std::int32_t vertex) {
        buckets_[bucketOf(key)].push_back({key, vertex});
        ++size_;
    }

    // The vertex and the key it was pushed with. The queue must not be empty.
    std::pair<std::int32_t, std::uint64_t> pop() {
        if (buckets_[0].empty()) {
            std::size_t b = 1;
            while (buckets_[b].empty()) ++b;
            std::uint64_t lowest = buckets_[b].front().key;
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
    static constexpr int kKeyBits = 64;

    struct Entry {
        std::uint64_t key;
        std::int32_t vertex;
    };

    // Bucket 0 holds the keys equal to the last popped one, bucket b those
    // whose highest bit that differs from it is bit b - 1.
    std::size_t bucketOf(std::uint64_t key) const {
        return key == last_ ? 0 : static_cast<std::size_t>(64 - __builtin_clzll(key ^ last_));
    }

    std::vector<Entry> buckets_[kKeyBits + 1];
    std::uint64_t last_ = 0;
    std::size_t size_ = 0;
};

} // namespace vexlume::fill
