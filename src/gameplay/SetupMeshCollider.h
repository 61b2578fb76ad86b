#pragma once
// Gives every mesh under its object a convex mesh collider before the first frame, so ray casts
// and physics see the visible meshes.

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class SetupMeshCollider : public Component {
public:
    void OnStart() override;
};

} // namespace td
