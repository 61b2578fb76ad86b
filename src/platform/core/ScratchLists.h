#pragma once
// Working lists for passes that may run inside one another (a removal hook that removes more, a
// creation hook that makes objects): each depth of nesting keeps a list of its own, so the lists'
// storage stays from one frame to the next instead of being allocated by every pass.

#include <cstddef>
#include <memory>
#include <vector>

namespace td {

template <class T>
class ScratchLists {
public:
    // The list of one pass, empty when taken and emptied when given back.
    class Lease {
    public:
        explicit Lease(ScratchLists& owner) : m_owner(owner), m_list(owner.Take()) {}
        ~Lease()
        {
            m_list.clear();
            --m_owner.m_depth;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        std::vector<T>& operator*() const { return m_list; }
        std::vector<T>* operator->() const { return &m_list; }

    private:
        ScratchLists& m_owner;
        std::vector<T>& m_list;
    };

    Lease Borrow() { return Lease(*this); }

private:
    static constexpr size_t INITIAL_ROOM = 64;

    std::vector<T>& Take()
    {
        if (m_depth == m_lists.size()) {
            m_lists.push_back(std::make_unique<std::vector<T>>());
            m_lists.back()->reserve(INITIAL_ROOM);
        }
        return *m_lists[m_depth++];
    }
    std::vector<std::unique_ptr<std::vector<T>>> m_lists;
    size_t m_depth = 0;
};

} // namespace td
