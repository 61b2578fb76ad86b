#pragma once
// The memory a stage can take while it runs, found and set aside when it is built: the object
// pool's blocks for the copies of every template the scene can reach (as many copies as the
// setting naming each allows alive at once) and for what its components add by code, and room in
// the scene's lists. The pool's caps bound it; under AddressSanitizer the pool keeps nothing.

#include <cstddef>

#include "platform/core/RunTimeMemory.h"

namespace td {

class Scene;
class SceneObject;

// One copy of the tree: its objects and their lists, its components with what they note.
RunTimeMemory CopyMemoryOf(const SceneObject& root);
// Everything the scene can make while it runs (see ReachableWalk for what it can reach).
RunTimeMemory RunTimeMemoryOf(const Scene& scene);
// Sets RunTimeMemoryOf(scene) aside. Returns the bytes the pool keeps in the size classes of the
// bill afterwards.
std::size_t ReserveRunTimeMemory(Scene& scene);

} // namespace td
