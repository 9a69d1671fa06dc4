#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vexlume {

// std::allocator, except that an element constructed without a value is
// default-initialised: a vector of trivial elements can then be sized for a
// scatter that writes each of them, without writing zeros first.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* element) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(element)) U;
    }
    template <typename U, typename... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
};

} // namespace vexlume
