#pragma once
// Memory for scene objects, components and the small lists that come and go with them.
//
// A freed block is kept by its size class and handed out again for the next request of that
// class, so a frame that makes a component or an object of a size that was removed before takes
// nothing from the heap. What is kept is capped, per class and in all; past the cap a freed block
// goes back to the heap. Under AddressSanitizer nothing is kept: every block goes to the heap and
// back, so the sanitizer's own quarantine catches a stale pointer into a removed object.
// Safe from any thread (one lock), though objects are made and removed on the main thread.

#include <cstddef>
#include <cstdint>
#include <new>

namespace td::pool {

// Requests above this many bytes go straight to the heap.
constexpr std::size_t MAX_POOLED_BYTES = 8192;
constexpr std::size_t GRANULE = 16;

void* Allocate(std::size_t bytes);
void Free(void* p, std::size_t bytes) noexcept;

struct Stats {
    std::size_t keptBlocks = 0;
    std::size_t keptBytes = 0;
    uint64_t heapAllocations = 0;  // blocks that had to come from the heap
};
Stats GetStats();

// Allocator for standard containers that belong to pooled objects (their lists of children and
// components): a list that grows or goes takes and gives blocks of the same pool.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        if constexpr (alignof(T) > alignof(std::max_align_t))
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        else
            return static_cast<T*>(Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if constexpr (alignof(T) > alignof(std::max_align_t))
            ::operator delete(p, std::align_val_t(alignof(T)));
        else
            Free(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace td::pool
