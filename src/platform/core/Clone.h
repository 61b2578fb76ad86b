#pragma once
// Deep copy of an object tree with its components' configuration fields. References that point
// inside the copied tree are remapped to the copy; the rest are kept as they are.

#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/ObjectPool.h"

namespace td {

struct ClonedTree {
    // objects[0] is the root; pre-order. The list's storage comes from the object pool.
    std::vector<std::unique_ptr<SceneObject>, pool::PoolAllocator<std::unique_ptr<SceneObject>>> objects;
};

// Throws std::runtime_error naming the class when a component's class is not registered.
ClonedTree CloneTree(const SceneObject& original);

// The same copy made a few objects at a time, so that a large tree (a whole stage) can be copied
// over several frames before it is needed; Finish gives what CloneTree would have. The original
// must stay alive and unchanged until then. Nothing of the copy is in a scene, so no hook runs and
// no search finds it until the tree is adopted (Scene::Adopt).
class TreeCopier {
public:
    explicit TreeCopier(const SceneObject& original);
    ~TreeCopier();
    TreeCopier(const TreeCopier&) = delete;
    TreeCopier& operator=(const TreeCopier&) = delete;

    // Copies up to `objects` more objects; true once every object is copied. Throws as CloneTree.
    bool Step(size_t objects);
    bool Done() const;
    const SceneObject& Original() const { return *m_original; }
    // Copies what is left, then points the references inside the tree at the copy.
    ClonedTree Finish();

    struct State;  // a copy in progress; finished ones are kept for their storage

private:
    const SceneObject* m_original;
    std::unique_ptr<State> m_state;
};

} // namespace td
