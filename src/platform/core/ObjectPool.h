#pragma once
// Memory for scene objects, components and the small lists that come and go with them.
//
// A freed block is kept by its size class and handed out again for the next request of that
// class, so a frame that makes a component or an object of a size that was removed before takes
// nothing from the heap. What is kept is capped, per class and in all; past the cap a freed block
// goes back to the heap. Under AddressSanitizer nothing is kept: every block goes to the heap and
// back, so the sanitizer's own quarantine catches a stale pointer into a removed object.
// A class keeps only blocks that were freed, so the first time more of a size are alive than were
// ever removed they come from the heap: Reserve sets blocks aside beforehand (a stage build does,
// for what the stage can make while it runs; see platform/resources/RunTimeReserve.h).
// Safe from any thread (one lock), though objects are made and removed on the main thread.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace td::pool {

// Requests above this many bytes go straight to the heap.
constexpr std::size_t MAX_POOLED_BYTES = 8192;
constexpr std::size_t GRANULE = 16;

void* Allocate(std::size_t bytes);
void Free(void* p, std::size_t bytes) noexcept;

// Tops the spare blocks of the size class of `bytes` up to `count` (those already kept count), taking
// the rest from the heap now, within the caps. Returns how many the class keeps afterwards. Nothing
// under AddressSanitizer, nor for sizes past MAX_POOLED_BYTES.
std::size_t Reserve(std::size_t bytes, std::size_t count);
class Bill;
// Makes the bill the standing reserve: Reserve for each of its classes, and Replenish tops those
// classes up to the same counts again later (the previous standing reserve goes). Returns the
// bytes the pool keeps in the bill's classes afterwards.
std::size_t KeepAside(const Bill& bill);
// Tops every class of the standing reserve back up to its count: after a frame that could take
// from the heap anyway (one that cuts) used what running frames would otherwise need. Returns the
// blocks taken from the heap.
std::size_t Replenish();
// Blocks the size class of `bytes` keeps.
std::size_t Kept(std::size_t bytes);
// The size class a request of `bytes` falls in, as the bytes of its blocks.
constexpr std::size_t ClassBytes(std::size_t bytes) { return (bytes ? (bytes + GRANULE - 1) / GRANULE : 1) * GRANULE; }

struct Stats {
    std::size_t keptBlocks = 0;
    std::size_t keptBytes = 0;
    uint64_t heapAllocations = 0;  // blocks that had to come from the heap
};
Stats GetStats();

// Blocks wanted at once, summed by size class, then set aside in one go (Reserve per class).
class Bill {
public:
    void Add(std::size_t bytes, std::size_t count = 1);
    void Add(const Bill& other, std::size_t times = 1);
    bool Empty() const { return m_lines.empty(); }
    // Blocks of the class of `bytes` on the bill.
    std::size_t Count(std::size_t bytes) const;
    std::size_t Bytes() const;

    struct Line {
        std::size_t classBytes;
        std::size_t count;
    };
    const std::vector<Line>& Lines() const { return m_lines; }

private:
    std::vector<Line> m_lines;  // by class, ascending
};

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

// A list whose storage comes from the pool: for the list settings of components that are copied
// while a stage runs (a copy's list takes exactly its length).
template <class T>
using List = std::vector<T, PoolAllocator<T>>;

} // namespace td::pool
