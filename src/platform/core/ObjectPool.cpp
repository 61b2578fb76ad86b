/*
 * Recycles freed blocks through one linked list per size class, falling back to the heap when a
 * list is empty or a cap is reached. A single process-wide pool holds the lists, their totals and
 * the standing reserve, all guarded by one lock. A Bill adds up wanted blocks by class; KeepAside
 * turns it into per-class floors and fills the lists, and Replenish later fills them back up to
 * those floors. Blocks carry no size of their own, so Free must be given the byte count that
 * Allocate got. With the address sanitizer on, the pool is bypassed.
 */
#include "platform/core/ObjectPool.h"

#include <algorithm>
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
std::size_t Reserve(std::size_t, std::size_t) { return 0; }
std::size_t KeepAside(const Bill&) { return 0; }
std::size_t Replenish() { return 0; }
std::size_t Kept(std::size_t) { return 0; }

#else

namespace {

// 8192 / 16 gives 512 classes, indexed 0 to 511.
constexpr std::size_t CLASSES = MAX_POOLED_BYTES / GRANULE;
// What a class keeps at most, and what all classes keep together: enough for the objects a stage
// makes and removes while it runs, far less than a stage.
constexpr std::size_t CLASS_CAP_BYTES = 256 * 1024;
constexpr std::size_t TOTAL_CAP_BYTES = 4 * 1024 * 1024;

// The link is written into the freed block itself, so keeping a block needs no extra memory; even
// the smallest class, 16 bytes, has room for the pointer.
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
    std::size_t floors[CLASSES] = {};  // the standing reserve, by class
};

Pool& ThePool()
{
    // Never destroyed: objects still go during the program's exit, after static destructors ran.
    static Pool* pool = new Pool;
    return *pool;
}

// Needs at least 1 byte: 0 would wrap round to a huge index, which is why callers raise it to 1
// first. 1 to 16 bytes give class 0, 17 gives 1, 8192 gives 511.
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
        // Counts only misses of pooled sizes; larger requests and the blocks TopUp takes are not
        // included.
        ++pool.heapAllocations;
    }
    // Takes the full class size, not the requested one: a 17-byte request gets 32 bytes, since the
    // block may later serve any request of its class.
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
        // Both caps are tested as if the block were already kept. For 8192-byte blocks the class
        // cap allows 32. A refused block is deleted below, after the lock is released.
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

// Takes blocks from the heap until the class keeps `count`, within the caps; the lock is held.
static std::size_t TopUp(Pool& pool, std::size_t cls, std::size_t count)
{
    const std::size_t size = BlockBytes(cls);
    std::size_t taken = 0;
    while (pool.counts[cls] < count && (pool.counts[cls] + 1) * size <= CLASS_CAP_BYTES &&
           pool.keptBytes + size <= TOTAL_CAP_BYTES) {
        auto* b = static_cast<FreeBlock*>(::operator new(size));
        b->next = pool.heads[cls];
        pool.heads[cls] = b;
        ++pool.counts[cls];
        ++pool.keptBlocks;
        pool.keptBytes += size;
        ++taken;
    }
    return taken;
}

std::size_t Reserve(std::size_t bytes, std::size_t count)
{
    if (bytes == 0) bytes = 1;
    if (bytes > MAX_POOLED_BYTES) return 0;
    const std::size_t cls = ClassOf(bytes);
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    TopUp(pool, cls, count);
    // Can be below `count` when a cap stopped the top-up, or above it when more were already kept.
    return pool.counts[cls];
}

std::size_t KeepAside(const Bill& bill)
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    // Classes missing from the new bill lose their floor, but the blocks they keep stay in the
    // lists.
    std::fill(std::begin(pool.floors), std::end(pool.floors), std::size_t{0});
    std::size_t bytes = 0;
    for (const Bill::Line& l : bill.Lines()) {
        if (l.classBytes > MAX_POOLED_BYTES) continue;
        const std::size_t cls = ClassOf(l.classBytes);
        // The floor records the full count even if the caps stop the top-up short, so Replenish
        // tries again for the rest.
        pool.floors[cls] = l.count;
        TopUp(pool, cls, l.count);
        bytes += pool.counts[cls] * BlockBytes(cls);
    }
    return bytes;
}

std::size_t Replenish()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    std::size_t taken = 0;
    for (std::size_t cls = 0; cls < CLASSES; ++cls)
        if (pool.counts[cls] < pool.floors[cls]) taken += TopUp(pool, cls, pool.floors[cls]);
    return taken;
}

std::size_t Kept(std::size_t bytes)
{
    if (bytes == 0) bytes = 1;
    if (bytes > MAX_POOLED_BYTES) return 0;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return pool.counts[ClassOf(bytes)];
}

Stats GetStats()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return Stats{pool.keptBlocks, pool.keptBytes, pool.heapAllocations};
}

#endif

void Bill::Add(std::size_t bytes, std::size_t count)
{
    if (count == 0) return;
    const std::size_t cls = ClassBytes(bytes);
    // Lines stay sorted with one per class: adding 3 of 20 bytes and then 2 of 30 leaves a single
    // 32-byte line with count 5.
    auto it = std::lower_bound(m_lines.begin(), m_lines.end(), cls, [](const Line& l, std::size_t c) { return l.classBytes < c; });
    if (it != m_lines.end() && it->classBytes == cls) it->count += count;
    else m_lines.insert(it, Line{cls, count});
}

void Bill::Add(const Bill& other, std::size_t times)
{
    for (const Line& l : other.m_lines) Add(l.classBytes, l.count * times);
}

std::size_t Bill::Count(std::size_t bytes) const
{
    const std::size_t cls = ClassBytes(bytes);
    for (const Line& l : m_lines)
        if (l.classBytes == cls) return l.count;
    return 0;
}

std::size_t Bill::Bytes() const
{
    std::size_t bytes = 0;
    for (const Line& l : m_lines) bytes += l.classBytes * l.count;
    return bytes;
}

} // namespace td::pool
