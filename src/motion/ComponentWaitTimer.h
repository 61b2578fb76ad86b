#pragma once
// A one-shot delayed callback added to a scene object at run time. It fires in the update after
// the one in which the remaining time reached zero, then removes itself. Holders that want to
// cancel keep the returned timer in a Ref and remove it with DestroyImmediate.

#include <cstdint>

#include "platform/core/Callback.h"

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class ComponentWaitTimer : public Component {
public:
    static void Reflect(TypeBuilder<ComponentWaitTimer>& t);

    using Proc = Callback<void()>;
    using ProcObj = Callback<void(SceneObject&)>;
    using ProcInt = Callback<void(int32_t)>;

    static ComponentWaitTimer* Add(SceneObject& obj, float waitSec, Proc proc);
    static ComponentWaitTimer* Add(SceneObject& obj, float waitSec, ProcObj proc);
    static ComponentWaitTimer* Add(SceneObject& obj, float waitSec, int32_t param, ProcInt proc);

    void OnUpdate() override;

    float WaitSec = 0.0f;
    Proc FinishProc;
    ProcObj FinishProcObj;
    ProcInt FinishProcInt;
    int32_t ParamInt = 0;
};

} // namespace td
