#pragma once
// The last N values pushed, oldest first, in place: pushing onto a full queue drops the oldest.
// Nothing is ever taken from the heap, so a history kept every frame costs no allocation.

#include <array>
#include <cassert>
#include <cstddef>

namespace td {

template <class T, std::size_t N>
class RingQueue {
    static_assert(N > 0);

public:
    void push_back(const T& v)
    {
        m_items[(m_first + m_size) % N] = v;
        if (m_size < N) ++m_size;
        else m_first = (m_first + 1) % N;
    }
    void clear()
    {
        m_first = 0;
        m_size = 0;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    static constexpr std::size_t capacity() { return N; }
    // i = 0 is the oldest.
    const T& operator[](std::size_t i) const
    {
        assert(i < m_size);
        return m_items[(m_first + i) % N];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[m_size - 1]; }

private:
    std::array<T, N> m_items{};
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};

} // namespace td
