#pragma once
// Large working buffers: the key lists of a sort, an index fill's run of
// keys, the page cache's slabs. Memory fresh from the system costs a page
// fault for every 4 KB touched, which made up a good share of building an
// index over many rows. Buffers of at least kBulkBlockBytes are therefore
// placed on 2 MB boundaries, rounded up to whole blocks, and the system is
// asked to back them with 2 MB pages where it can (one fault per block).
// Smaller buffers come from the ordinary heap. Contents start undefined,
// as from operator new.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace zad {

inline constexpr size_t kBulkBlockBytes = size_t{2} << 20;

// Throws std::bad_alloc as operator new does.
void* AllocateBulk(size_t bytes);
// bytes: as given to AllocateBulk.
void FreeBulk(void* memory, size_t bytes) noexcept;

// For standard containers whose buffers may grow large.
template <class T>
struct TZadBulkAllocator {
    using value_type = T;

    TZadBulkAllocator() = default;
    template <class U>
    TZadBulkAllocator(const TZadBulkAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateBulk(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { FreeBulk(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const TZadBulkAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using TZadBulkVector = std::vector<T, TZadBulkAllocator<T>>;

// The same, but growing a container leaves the new elements default-
// initialised (for bytes: undefined), for buffers whose every new byte is
// written at once and would otherwise be zeroed for nothing.
template <class T>
struct TZadUnzeroedBulkAllocator : TZadBulkAllocator<T> {
    TZadUnzeroedBulkAllocator() = default;
    template <class U>
    TZadUnzeroedBulkAllocator(const TZadUnzeroedBulkAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* at) noexcept(noexcept(U())) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

}  // namespace zad
