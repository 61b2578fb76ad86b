#pragma once
// Deep copy of an object tree with its components' configuration fields. References that point
// inside the copied tree are remapped to the copy; the rest are kept as they are.

#include <memory>
#include <vector>

#include "platform/core/Object.h"

namespace td {

struct ClonedTree {
    std::vector<std::unique_ptr<SceneObject>> objects;  // objects[0] is the root; pre-order
};

// Throws std::runtime_error naming the class when a component's class is not registered.
ClonedTree CloneTree(const SceneObject& original);

} // namespace td
