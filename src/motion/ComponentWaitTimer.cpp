#include "motion/ComponentWaitTimer.h"

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(ComponentWaitTimer)

void ComponentWaitTimer::Reflect(TypeBuilder<ComponentWaitTimer>& t)
{
    t.Field("WaitSec", &ComponentWaitTimer::WaitSec);
    t.Field("ParamInt", &ComponentWaitTimer::ParamInt);
}

ComponentWaitTimer* ComponentWaitTimer::Add(SceneObject& obj, float waitSec, Proc proc)
{
    auto* t = obj.AddComponent<ComponentWaitTimer>();
    t->WaitSec = waitSec;
    t->FinishProc = std::move(proc);
    return t;
}

ComponentWaitTimer* ComponentWaitTimer::Add(SceneObject& obj, float waitSec, ProcObj proc)
{
    auto* t = obj.AddComponent<ComponentWaitTimer>();
    t->WaitSec = waitSec;
    t->FinishProcObj = std::move(proc);
    return t;
}

ComponentWaitTimer* ComponentWaitTimer::Add(SceneObject& obj, float waitSec, int32_t param, ProcInt proc)
{
    auto* t = obj.AddComponent<ComponentWaitTimer>();
    t->WaitSec = waitSec;
    t->ParamInt = param;
    t->FinishProcInt = std::move(proc);
    return t;
}

void ComponentWaitTimer::OnUpdate()
{
    // Checked before counting down, so the callbacks run one update after the time ran out.
    if (WaitSec > 0.0f) {
        WaitSec -= Time::DeltaTime();
        return;
    }
    // A callback may remove this timer or its object at once; copies keep the running callback
    // alive (a copy of a small callback takes no heap) and the ref tells whether there is still a
    // timer to go on with.
    Ref<ComponentWaitTimer> self(this);
    SceneObject& obj = Object();
    Ref<SceneObject> objAlive(&obj);
    if (auto proc = FinishProc) proc();
    if (!self) return;
    if (auto proc = FinishProcObj; proc && objAlive) proc(obj);
    if (!self) return;
    if (auto proc = FinishProcInt) proc(ParamInt);
    if (!self) return;
    // When the carrier is already on its way out it takes the timer with it.
    if (!obj.IsMarkedForRemoval()) Destroy(this);
}

} // namespace td
