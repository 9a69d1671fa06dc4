/*
 * Works out which entries of the pending list need evaluating again after a vertex changes, and
 * how closely one full smoothing pass may follow another. buildSmoothingReaders groups list
 * positions by vertex and turns the rings around; queueReaders and queueEntries walk those tables
 * and push positions into two PassQueues, one for the running pass and one for the next.
 * popPosition then hands the positions back in order. Positions are 32-bit, so
 * incrementalSmoothingFits must hold before the tables are built, and a queue keeps the size
 * emptyPassQueue gave it.
 */
#include "propagation/smoothing_schedule.h"

#include <algorithm>
#include <limits>

#include "propagation/group_offsets.h"

namespace vexlume {

// Tests the two totals that the reader tables count up to: position_offsets ends at the list
// length and reader_offsets at the number of ring members.
bool incrementalSmoothingFits(const SmoothingRing& ring, const LargeVector<std::int32_t>& pending_vertices) {
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    return pending_vertices.size() < limit && ring.members.size() < limit;
}

std::size_t exactPipelineLag(const SmoothingRing& ring, const LargeVector<std::int32_t>& pending_vertices) {
    const std::size_t list_length = pending_vertices.size();
    if (list_length == 0) return 0;
    // 32-bit positions halve the traffic of the scattered stores; a longer
    // list keeps the bound.
    if (list_length >= std::numeric_limits<std::uint32_t>::max()) return ring.pipeline_lag;
    const std::size_t vertex_count = ring.offsets.size() - 1;
    // Cannot be mistaken for a real position, because longer lists have already returned above.
    const std::uint32_t kNotListed = std::numeric_limits<std::uint32_t>::max();
    // A vertex not listed keeps kNotListed: its row is never written, so
    // reading it ties no two positions together. Plain stores, the last
    // one winning: the list backwards for the first positions, forwards
    // for the last.
    std::vector<std::uint32_t> first(vertex_count, kNotListed), last(vertex_count, 0);
    const std::int32_t* const list = pending_vertices.data();
    for (std::size_t position = list_length; position-- > 0;)
        first[static_cast<std::size_t>(list[position])] = static_cast<std::uint32_t>(position);
    for (std::size_t position = 0; position < list_length; ++position)
        last[static_cast<std::size_t>(list[position])] = static_cast<std::uint32_t>(position);
    std::uint32_t lag = 0;
    const RingMember* const members = ring.members.data();
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const std::uint32_t first_v = first[v], last_v = last[v];
        if (first_v == kNotListed) continue;
        // Repeated entries of one vertex write the same row, so they interact even when its ring
        // is empty.
        lag = std::max(lag, last_v - first_v);
        for (std::size_t entry = ring.offsets[v]; entry < ring.offsets[v + 1]; ++entry) {
            const std::size_t member = static_cast<std::size_t>(members[entry].vertex);
            const std::uint32_t first_m = first[member], last_m = last[member];
            if (first_m == kNotListed) continue;
            // Both directions are measured because a ring is directed: the member's ring need not
            // hold v. The inner min stops the unsigned subtraction from wrapping. With v at
            // position 2 and the member at 5 and 9, the terms are 9 - 2 = 7 and 2 - min(5, 2) = 0.
            lag = std::max({lag, last_m - std::min(first_v, last_m), last_v - std::min(first_m, last_v)});
        }
    }
    return lag;
}

SmoothingReaders buildSmoothingReaders(const SmoothingRing& ring, const LargeVector<std::int32_t>& pending_vertices) {
    const std::size_t vertex_count = ring.offsets.size() - 1;
    SmoothingReaders readers;

    readers.position_offsets.assign(vertex_count + 1, 0);
    // Counts go one slot up so that the prefix sum leaves each vertex's start in its own slot. For
    // three vertices and the list {2, 0, 2}, the counts {0, 1, 0, 2} become {0, 1, 1, 3}, and the
    // scatter yields positions {1, 0, 2}.
    for (const std::int32_t v : pending_vertices) ++readers.position_offsets[static_cast<std::size_t>(v) + 1];
    prefixSum(readers.position_offsets);
    readers.positions.resize(pending_vertices.size());
    for (std::size_t position = 0; position < pending_vertices.size(); ++position) {
        const std::size_t v = static_cast<std::size_t>(pending_vertices[position]);
        readers.positions[readers.position_offsets[v]++] = static_cast<std::uint32_t>(position);
    }
    // The scatter used the offsets as cursors, leaving each at its group's end; they must be
    // starts again before listed() compares them.
    shiftBack(readers.position_offsets);

    auto listed = [&](std::size_t v) { return readers.position_offsets[v] != readers.position_offsets[v + 1]; };
    readers.reader_offsets.assign(vertex_count + 1, 0);
    for (std::size_t v = 0; v < vertex_count; ++v)
        if (listed(v))
            for (std::size_t entry = ring.offsets[v]; entry < ring.offsets[v + 1]; ++entry)
                ++readers.reader_offsets[static_cast<std::size_t>(ring.members[entry].vertex) + 1];
    prefixSum(readers.reader_offsets);
    readers.readers.resize(readers.reader_offsets.back());
    // A vertex that occurs twice in a ring gets that reader twice; pushPosition absorbs the
    // repeat.
    for (std::size_t v = 0; v < vertex_count; ++v)
        if (listed(v))
            for (std::size_t entry = ring.offsets[v]; entry < ring.offsets[v + 1]; ++entry)
                readers.readers[readers.reader_offsets[static_cast<std::size_t>(ring.members[entry].vertex)]++] =
                    static_cast<std::int32_t>(v);
    shiftBack(readers.reader_offsets);
    return readers;
}

PassQueue emptyPassQueue(std::size_t list_length) {
    PassQueue queue;
    // Both levels round up: 5000 positions take 79 words, and those take 2 summary words.
    queue.positions.assign((list_length + 63) / 64, 0);
    queue.words.assign((queue.positions.size() + 63) / 64, 0);
    return queue;
}

// Expects a position below the length the queue was made for. Position 5000 sets bit 8 of
// positions[78] and bit 14 of words[1].
void pushPosition(PassQueue& queue, std::uint32_t position) {
    std::uint64_t& word = queue.positions[position / 64];
    const std::uint64_t bit = std::uint64_t(1) << (position % 64);
    // A repeated push must not raise count, which popPosition relies on to recognise an empty
    // queue.
    if (word & bit) return;
    word |= bit;
    queue.words[position / 4096] |= std::uint64_t(1) << (position / 64 % 64);
    ++queue.count;
    queue.lowest = std::min<std::uint64_t>(queue.lowest, position);
}

std::uint64_t popPosition(PassQueue& queue, std::uint64_t from) {
    if (queue.count == 0) return kNoPosition;
    from = std::max(from, queue.lowest);
    std::uint64_t word = from / 64;
    if (word >= queue.positions.size()) return kNoPosition;
    // Masks off positions before `from` within its word: from = 70 keeps bits 6 and up of word 1.
    std::uint64_t bits = queue.positions[word] & (~std::uint64_t(0) << (from % 64));
    if (!bits) {
        // The next word with a queued position, through the words' bits.
        std::uint64_t group = (word + 1) / 64;
        if (group >= queue.words.size()) return kNoPosition;
        // The search starts after `word`, whose summary bit may still be set for positions below
        // `from`.
        std::uint64_t groups = (word + 1) % 64 ? queue.words[group] & (~std::uint64_t(0) << ((word + 1) % 64))
                                               : queue.words[group];
        while (!groups) {
            if (++group >= queue.words.size()) return kNoPosition;
            groups = queue.words[group];
        }
        word = group * 64 + static_cast<std::uint64_t>(__builtin_ctzll(groups));
        bits = queue.positions[word];
    }
    const std::uint64_t position = word * 64 + static_cast<std::uint64_t>(__builtin_ctzll(bits));
    queue.positions[word] &= ~(std::uint64_t(1) << (position % 64));
    // The summary bit goes only with the word's last position. Left set on an empty word, it would
    // lead a later search to count trailing zeros of 0, which is undefined.
    if (!queue.positions[word]) queue.words[word / 64] &= ~(std::uint64_t(1) << (word % 64));
    --queue.count;
    // Lets the next search skip what was passed; a push of a smaller position lowers it again.
    queue.lowest = position + 1;
    return position;
}

void clearQueue(PassQueue& queue) {
    for (std::size_t group = 0; group < queue.words.size(); ++group) {
        // Visits only words marked non-zero, dropping the lowest mark each round, so clearing a
        // sparse queue costs little.
        for (std::uint64_t groups = queue.words[group]; groups; groups &= groups - 1)
            queue.positions[group * 64 + static_cast<std::size_t>(__builtin_ctzll(groups))] = 0;
        queue.words[group] = 0;
    }
    queue.count = 0;
    queue.lowest = ~std::uint64_t(0);
}

void queueReaders(const SmoothingReaders& readers, std::int32_t vertex, std::uint32_t position, PassQueue* current,
                  PassQueue& next, bool long_ring_take_overs) {
    const std::size_t changed = static_cast<std::size_t>(vertex);
    const std::uint32_t* const positions = readers.positions.data();
    for (std::uint32_t r = readers.reader_offsets[changed]; r < readers.reader_offsets[changed + 1]; ++r) {
        const std::size_t reader = static_cast<std::size_t>(readers.readers[r]);
        const std::uint32_t first = readers.position_offsets[reader];
        const std::uint32_t end = readers.position_offsets[reader + 1];
        if (long_ring_take_overs && end - first >= kLongRing) {
            // Listed that often, the reader has a long ring.
            const std::uint32_t* const later = std::upper_bound(positions + first, positions + end, position);
            // upper_bound finds the first position strictly after `position`; reaching the end
            // means the reader has no turn left in this pass, so its first entry waits for the
            // next one.
            if (later != positions + end) {
                if (current) pushPosition(*current, *later);
            } else {
                pushPosition(next, positions[first]);
            }
            continue;
        }
        // For a reader at 3, 10 and 20 and a change at position 10, 3 and 10 go to `next` and 20
        // to `current`.
        for (std::uint32_t p = first; p < end; ++p) {
            const std::uint32_t reading = positions[p];
            if (reading <= position)
                pushPosition(next, reading);
            else if (current)
                pushPosition(*current, reading);
            else
                break; // a reader's positions ascend
        }
    }
}

void queueEntries(const SmoothingReaders& readers, std::int32_t vertex, std::uint32_t position, PassQueue& current,
                  PassQueue& next) {
    const std::size_t v = static_cast<std::size_t>(vertex);
    // The entry at `position` itself matches neither branch, as it has just produced the outcome.
    for (std::uint32_t p = readers.position_offsets[v]; p < readers.position_offsets[v + 1]; ++p) {
        const std::uint32_t entry = readers.positions[p];
        if (entry < position)
            pushPosition(next, entry);
        else if (entry > position)
            pushPosition(current, entry);
    }
}

} // namespace vexlume
