/*
 * Bills the memory a stage may need: Objects, Components and ListGrowth turn counts into pool
 * blocks, Add merges a whole bill times over, and zero counts leave the totals untouched.
 */
#include "platform/core/RunTimeMemory.h"

#include "platform/core/Object.h"

namespace td {

namespace {
// Capacity of a standard vector after growing one element at a time to n: doubling from one.
std::size_t Grown(std::size_t n)
{
    std::size_t c = n ? 1 : 0;
    while (c < n) c *= 2;
    return c;
}
} // namespace

// Growing from 0 to 5 with `times` 3 adds three blocks of 8 elements, then one each of 1, 2 and 4.
// From 4 to 5 the loop adds nothing, as Grown(5) is already the last block.
void RunTimeMemory::ListGrowth(std::size_t elementBytes, std::size_t from, std::size_t to, std::size_t times)
{
    if (to <= from || times == 0) return;
    const std::size_t last = Grown(to);
    blocks.Add(last * elementBytes, times);
    for (std::size_t c = Grown(from + 1); c < last; c *= 2) blocks.Add(c * elementBytes);
}

void RunTimeMemory::Objects(std::size_t n, std::size_t componentsEach)
{
    if (n == 0) return;
    blocks.Add(sizeof(SceneObject), n);
    ListGrowth(sizeof(ComponentList::value_type), 0, componentsEach, n);
    objects += n;
}

void RunTimeMemory::Components(std::size_t bytes, std::size_t n)
{
    if (n == 0 || bytes == 0) return;
    blocks.Add(bytes, n);
    components += n;
}

void RunTimeMemory::Add(const RunTimeMemory& other, std::size_t times)
{
    if (times == 0) return;
    blocks.Add(other.blocks, times);
    objects += other.objects * times;
    components += other.components * times;
}

} // namespace td
