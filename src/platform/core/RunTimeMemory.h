#pragma once
// What a running stage may have alive at once beyond what it starts with: pool blocks by size
// class, and how many objects and components, so the scene's own lists have room for them. A stage
// build adds up the copies of the templates it can make and what its components say they add by
// code (Component::NoteRunTimeMemory), and sets it aside (platform/resources/Reachable.h walks
// what the stage can reach; ReserveRunTimeMemory takes the memory).

#include <cstddef>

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
};

} // namespace td
