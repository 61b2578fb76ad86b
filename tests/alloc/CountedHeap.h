#pragma once
// Every heap allocation of this test program is counted (CountedHeap.cpp replaces the global
// allocation functions): a test reads the count before and after what it must do without the heap.

#include <cstdint>

namespace td::test {
uint64_t HeapAllocations();
} // namespace td::test
