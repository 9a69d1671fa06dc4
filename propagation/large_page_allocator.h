#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vexlume {

// Offers the pages of a block to the kernel for transparent huge pages,
// where it can hold a whole one (2 MiB). Only a hint: the block is the
// same, and where huge pages are off nothing changes.
inline void offerHugePages(const void* block, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::size_t kSmallPage = 4096;
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (bytes < kHugePage) return;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block) / kSmallPage * kSmallPage;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block) + bytes;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// The allocator of the working arrays: std::allocator, except that
//  - an element constructed without a value is default-initialised, so a
//    vector of trivial elements can be sized for a scatter that writes each
//    of them, without writing zeros first;
//  - its blocks are offered for transparent huge pages (offerHugePages), as
//    NumPy does for its large arrays. A call builds tens of MiB of working
//    arrays; in a long-running interpreter the C allocator hands most of
//    them back to the system between calls, and faulting them in again
//    4 KiB at a time costs more than some of the stages that fill them.
//    Where the memory is reused without faults, the hint changes nothing.
template <typename T>
struct LargePageAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = LargePageAllocator<U>;
    };

    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    // count <= max_size(), which the container checks.
    T* allocate(std::size_t count) {
        T* const block = std::allocator<T>::allocate(count);
        offerHugePages(block, count * sizeof(T));
        return block;
    }

    template <typename U>
    void construct(U* element) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(element)) U;
    }
    template <typename U, typename... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const LargePageAllocator<T>&, const LargePageAllocator<U>&) noexcept {
    return true;
}

template <typename T, typename U>
bool operator!=(const LargePageAllocator<T>&, const LargePageAllocator<U>&) noexcept {
    return false;
}

// A vector of trivial elements whose large blocks are offered for huge pages.
template <typename T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

} // namespace vexlume
