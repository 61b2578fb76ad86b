#pragma once
// What a running stage may have alive at once beyond what it starts with: pool blocks by size
// class, and how many objects and components, so the scene's own lists have room for them. A stage
// build adds up the copies of the templates it can make and what its components say they add by
// code (Component::NoteRunTimeMemory), and sets it aside (platform/resources/Reachable.h walks
// what the stage can reach; ReserveRunTimeMemory takes the memory).

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "platform/core/ObjectPool.h"

namespace td {

class SceneObject;

class RunTimeMemory {
public:
    pool::Bill blocks;
    std::size_t objects = 0;
    std::size_t components = 0;

    // `n` objects made by code with `componentsEach` components each (their component lists grown
    // one at a time, as AddComponent does).
    void Objects(std::size_t n, std::size_t componentsEach);
    // `n` components of `bytes` each (the class's size), added to objects that already exist.
    void Components(std::size_t bytes, std::size_t n);
    template <class T>
    void Components(std::size_t n)
    {
        Components(sizeof(T), n);
    }
    // The blocks a pool-backed list of `elementBytes` elements takes growing one element at a time
    // from `from` to `to` elements, `times` times at once: its last block each, and the blocks it
    // passed through once (they are freed as it grows).
    void ListGrowth(std::size_t elementBytes, std::size_t from, std::size_t to, std::size_t times = 1);
    // Another bill, `times` over.
    void Add(const RunTimeMemory& other, std::size_t times = 1);
    // The blocks a pool-backed deque of T takes at most while it slides (pushed at one end, popped
    // at the other) holding up to `most` elements: its nodes and its map, as the standard library
    // lays them out, learnt by sliding a deque of the same kind that far.
    template <class T>
    void DequeNodes(std::size_t most)
    {
        std::vector<Peak> peaks;
        {
            std::deque<T, Probe<T>> probe{Probe<T>(&peaks)};
            for (std::size_t i = 0; i < 4 * most + 1; ++i) {
                probe.emplace_back();
                if (probe.size() > most) probe.pop_front();
            }
        }
        for (const Peak& p : peaks) blocks.Add(p.bytes, p.most);
    }

private:
    struct Peak {
        std::size_t bytes = 0, alive = 0, most = 0;
    };
    // Counts the blocks of each size a container has alive at once.
    template <class T>
    struct Probe {
        using value_type = T;
        std::vector<Peak>* peaks;
        explicit Probe(std::vector<Peak>* p) : peaks(p) {}
        template <class U>
        Probe(const Probe<U>& o) : peaks(o.peaks)
        {
        }
        Peak& Of(std::size_t bytes)
        {
            for (Peak& p : *peaks)
                if (p.bytes == bytes) return p;
            return peaks->emplace_back(Peak{bytes, 0, 0});
        }
        T* allocate(std::size_t n)
        {
            Peak& p = Of(n * sizeof(T));
            p.most = std::max(p.most, ++p.alive);
            return std::allocator<T>().allocate(n);
        }
        void deallocate(T* q, std::size_t n) noexcept
        {
            --Of(n * sizeof(T)).alive;
            std::allocator<T>().deallocate(q, n);
        }
        template <class U>
        bool operator==(const Probe<U>&) const noexcept
        {
            return true;
        }
    };
};

} // namespace td
