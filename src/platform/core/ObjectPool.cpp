#include "platform/core/ObjectPool.h"

#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define TD_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TD_POOL_ASAN 1
#endif
#endif

namespace td::pool {

#ifdef TD_POOL_ASAN

// Under the sanitizer every block goes to the heap and back: its quarantine keeps a removed
// object's memory poisoned far longer than a pool could, so a stale pointer into it faults.
void* Allocate(std::size_t bytes) { return ::operator new(bytes ? bytes : 1); }
void Free(void* p, std::size_t) noexcept { ::operator delete(p); }
Stats GetStats() { return {}; }

#else

namespace {

constexpr std::size_t CLASSES = MAX_POOLED_BYTES / GRANULE;
// What a class keeps at most, and what all classes keep together: enough for the objects a stage
// makes and removes while it runs, far less than a stage.
constexpr std::size_t CLASS_CAP_BYTES = 256 * 1024;
constexpr std::size_t TOTAL_CAP_BYTES = 4 * 1024 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    std::mutex lock;
    FreeBlock* heads[CLASSES] = {};
    std::size_t counts[CLASSES] = {};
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

} // namespace

void* Allocate(std::size_t bytes)
{
    if (bytes == 0) bytes = 1;
    if (bytes > MAX_POOLED_BYTES) return ::operator new(bytes);
    const std::size_t cls = ClassOf(bytes);
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        // Newest first: it is the one still in the cache.
        if (FreeBlock* b = pool.heads[cls]) {
            pool.heads[cls] = b->next;
            --pool.counts[cls];
            --pool.keptBlocks;
            pool.keptBytes -= BlockBytes(cls);
            return b;
        }
        ++pool.heapAllocations;
    }
    return ::operator new(BlockBytes(cls));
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
        if ((pool.counts[cls] + 1) * size <= CLASS_CAP_BYTES && pool.keptBytes + size <= TOTAL_CAP_BYTES) {
            auto* b = static_cast<FreeBlock*>(p);
            b->next = pool.heads[cls];
            pool.heads[cls] = b;
            ++pool.counts[cls];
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

#endif

} // namespace td::pool
