#pragma once
// A one-shot delayed callback added to a scene object at run time. It fires in the update after
// the one in which the remaining time reached zero, then removes itself. Holders that want to
// cancel keep the returned timer in a Ref and remove it with DestroyImmediate.

#include <cstdint>
#include <functional>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class ComponentWaitTimer : public Component {
public:
    static void Reflect(TypeBuilder<ComponentWaitTimer>& t);

    static ComponentWaitTimer* Add(SceneObject& obj, float waitSec, std::function<void()> proc);
    static ComponentWaitTimer* Add(SceneObject& obj, float waitSec, std::function<void(SceneObject&)> proc);
    static ComponentWaitTimer* Add(SceneObject& obj, float waitSec, int32_t param, std::function<void(int32_t)> proc);

    void OnUpdate() override;

    float WaitSec = 0.0f;
    std::function<void()> FinishProc;
    std::function<void(SceneObject&)> FinishProcObj;
    std::function<void(int32_t)> FinishProcInt;
    int32_t ParamInt = 0;
};

} // namespace td
