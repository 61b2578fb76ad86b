#include "platform/core/ObjectPool.h"

#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define TD_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TD_POOL_ASAN 1
#endif
#endif

#ifdef TD_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define TD_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TD_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TD_POISON(p, n) ((void)(p), (void)(n))
#define TD_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace td::pool {

namespace {

constexpr std::size_t CLASSES = MAX_POOLED_BYTES / GRANULE;
// What a class keeps at most, and what all classes keep together: enough for the objects a stage
// makes and removes while it runs, far less than a stage.
constexpr std::size_t CLASS_CAP_BYTES = 256 * 1024;
constexpr std::size_t TOTAL_CAP_BYTES = 4 * 1024 * 1024;
#ifdef TD_POOL_ASAN
// A freed block is reused only once this many of its class were freed after it.
constexpr std::size_t QUARANTINE = 32;
#endif

struct FreeBlock {
    FreeBlock* next;
};

#ifdef TD_POOL_ASAN
// A kept block is poisoned whole, so its link to the next one sits in room past its end that no
// object uses: the leak checker still finds the blocks through it, and a stale pointer anywhere in
// the object (its vtable included) faults.
constexpr std::size_t LINK_ROOM = GRANULE;
#else
constexpr std::size_t LINK_ROOM = 0;
#endif

struct SizeClass {
    FreeBlock* head = nullptr;
    FreeBlock* tail = nullptr;
    std::size_t count = 0;
};

struct Pool {
    std::mutex lock;
    SizeClass classes[CLASSES];
    std::size_t keptBytes = 0;
    std::size_t keptBlocks = 0;
    uint64_t heapAllocations = 0;
};

Pool& ThePool()
{
    // Never destroyed: objects still go during the program's exit, after static destructors ran.
    static Pool* pool = new Pool;
    return *pool;
}

std::size_t ClassOf(std::size_t bytes) { return (bytes + GRANULE - 1) / GRANULE - 1; }
std::size_t BlockBytes(std::size_t cls) { return (cls + 1) * GRANULE; }

// Where a kept block keeps its link: at its start, or past its end under the sanitizer.
FreeBlock*& Link(FreeBlock* b, std::size_t cls)
{
    return *reinterpret_cast<FreeBlock**>(reinterpret_cast<char*>(b) + (LINK_ROOM ? BlockBytes(cls) : 0));
}

} // namespace

void* Allocate(std::size_t bytes)
{
    if (bytes == 0) bytes = 1;
    if (bytes > MAX_POOLED_BYTES) return ::operator new(bytes);
    const std::size_t cls = ClassOf(bytes);
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        SizeClass& c = pool.classes[cls];
#ifdef TD_POOL_ASAN
        const bool reuse = c.count > QUARANTINE;
#else
        const bool reuse = c.count > 0;
#endif
        if (reuse) {
            FreeBlock* b = c.head;
            TD_UNPOISON(b, BlockBytes(cls));
            c.head = Link(b, cls);
            if (!c.head) c.tail = nullptr;
            --c.count;
            --pool.keptBlocks;
            pool.keptBytes -= BlockBytes(cls);
            return b;
        }
        ++pool.heapAllocations;
    }
    return ::operator new(BlockBytes(cls) + LINK_ROOM);
}

void Free(void* p, std::size_t bytes) noexcept
{
    if (!p) return;
    if (bytes == 0) bytes = 1;
    if (bytes > MAX_POOLED_BYTES) {
        ::operator delete(p);
        return;
    }
    const std::size_t cls = ClassOf(bytes);
    const std::size_t size = BlockBytes(cls);
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        SizeClass& c = pool.classes[cls];
        if ((c.count + 1) * size <= CLASS_CAP_BYTES && pool.keptBytes + size <= TOTAL_CAP_BYTES) {
            auto* b = static_cast<FreeBlock*>(p);
#ifdef TD_POOL_ASAN
            // Oldest first, so a block waits as long as it can before it is handed out again.
            Link(b, cls) = nullptr;
            TD_POISON(b, size);
            if (c.tail)
                Link(c.tail, cls) = b;
            else
                c.head = b;
            c.tail = b;
#else
            // Newest first: it is the one still in the cache.
            Link(b, cls) = c.head;
            c.head = b;
            if (!c.tail) c.tail = b;
#endif
            ++c.count;
            ++pool.keptBlocks;
            pool.keptBytes += size;
            return;
        }
    }
    ::operator delete(p);
}

Stats GetStats()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return Stats{pool.keptBlocks, pool.keptBytes, pool.heapAllocations};
}

} // namespace td::pool
