#pragma once

#include <cstddef>
#include <vector>

namespace vexlume {

// Offsets of groups laid out by count, prefix sum and scatter: the caller
// counts the members of group k into offsets[k + 1]; prefixSum turns the
// counts into group starts; a scatter that advances offsets[k] as the write
// cursor of group k leaves it at the start of group k + 1, and shiftBack
// restores the starts. offsets has one entry more than there are groups.

template <typename Offset, typename Allocator>
void prefixSum(std::vector<Offset, Allocator>& offsets) {
    for (std::size_t key = 1; key < offsets.size(); ++key) offsets[key] += offsets[key - 1];
}

template <typename Offset, typename Allocator>
void shiftBack(std::vector<Offset, Allocator>& offsets) {
    for (std::size_t key = offsets.size() - 1; key > 0; --key) offsets[key] = offsets[key - 1];
    offsets[0] = 0;
}

} // namespace vexlume
