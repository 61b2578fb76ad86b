#pragma once
// A number an object takes when it is made, in the order things are made; a copy takes a new one,
// and assigning keeps the target's own. Ordering by it comes out the same in every run, where
// ordering by address follows the heap's layout.

#include <atomic>
#include <cstdint>

namespace td {

class CreationSerial {
public:
    CreationSerial() : m_value(Next()) {}
    CreationSerial(const CreationSerial&) : m_value(Next()) {}
    CreationSerial& operator=(const CreationSerial&) { return *this; }
    uint64_t Value() const { return m_value; }

private:
    // Slicer workers make meshes too.
    static uint64_t Next()
    {
        static std::atomic<uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    uint64_t m_value;
};

} // namespace td
