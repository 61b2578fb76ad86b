#pragma once
// Marks a collider for drawing in the developers' tools, in the given colour. The game itself never
// reads it at run time.

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class VisualizeCollider : public Component {
public:
    static void Reflect(TypeBuilder<VisualizeCollider>& t);

    bool display = true;
    Rgba color{1.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace td
