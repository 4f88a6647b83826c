#pragma once
// An allocator whose containers leave new bytes unset on resize: buffers
// that are filled right after growing (read into, encoded into) would
// otherwise be zeroed first, a good part of reading and writing a file.
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace druvin {

template <typename T> class UninitializedAllocator : public std::allocator<T> {
public:
    template <typename U> struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U> &) noexcept {}

    template <typename U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// Bytes that grow without being zeroed.
using ByteBuffer = std::vector<char, UninitializedAllocator<char>>;

} // namespace druvin
