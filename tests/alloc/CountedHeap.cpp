/*
 * Replaces the program's global operator new and delete with versions over malloc and
 * aligned_alloc, so ordinary C++ allocations add to one shared counter that HeapAllocations reads.
 * The forms of new go through three helpers, which differ in alignment and in how they report
 * failure. The forms of delete end in free, which takes blocks from either C function. A request
 * counts even when it fails; a direct malloc call does not count.
 */
#include "alloc/CountedHeap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed order is enough: only the number matters, and no other data is published through it.
std::atomic<uint64_t> g_allocations{0};

void* Counted(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would read here as out of memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* CountedAligned(std::size_t n, std::align_val_t a)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
    // 16 become 35 / 16 * 16 = 32, and 0 bytes become 16.
    if (void* p = std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
void* CountedNoThrow(std::size_t n) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
} // namespace

uint64_t td::test::HeapAllocations() { return g_allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) { return Counted(n); }
void* operator new[](std::size_t n) { return Counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return CountedAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return CountedAligned(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedNoThrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
