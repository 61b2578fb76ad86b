#include "motion/LerpController.h"

#include <algorithm>

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(LerpController)

LerpController* LerpController::Create(SceneObject& target, float sec)
{
    auto* c = target.AddComponent<LerpController>();
    c->targetObj = Ref<SceneObject>(&target);
    c->m_secondMax = sec;
    return c;
}

LerpController* LerpController::Play(SceneObject& target, Vec3 start, Vec3 end, float sec, ProcVec3 updateProc)
{
    LerpController* c = Create(target, sec);
    c->startVec3 = start;
    c->endVec3 = end;
    c->updateProcVec3 = std::move(updateProc);
    return c;
}

LerpController* LerpController::Play(SceneObject& target, Vec3 start, Vec3 end, float sec, ProcObjVec3 updateProc)
{
    LerpController* c = Create(target, sec);
    c->startVec3 = start;
    c->endVec3 = end;
    c->updateProcObjVec3 = std::move(updateProc);
    return c;
}

LerpController* LerpController::Play(SceneObject& target, float start, float end, float sec, ProcFloat updateProc)
{
    LerpController* c = Create(target, sec);
    c->startFloat = start;
    c->endFloat = end;
    c->updateProcFloat = std::move(updateProc);
    return c;
}

LerpController* LerpController::Play(SceneObject& target, float start, float end, float sec, ProcObjFloat updateProc)
{
    LerpController* c = Create(target, sec);
    c->startFloat = start;
    c->endFloat = end;
    c->updateProcObjFloat = std::move(updateProc);
    return c;
}

LerpController* LerpController::Play(SceneObject& target, Quat start, Quat end, float sec, ProcQuat updateProc)
{
    LerpController* c = Create(target, sec);
    c->startQuat = start;
    c->endQuat = end;
    c->updateProcQuat = std::move(updateProc);
    return c;
}

LerpController* LerpController::Play(SceneObject& target, Quat start, Quat end, float sec, ProcObjQuat updateProc)
{
    LerpController* c = Create(target, sec);
    c->startQuat = start;
    c->endQuat = end;
    c->updateProcObjQuat = std::move(updateProc);
    return c;
}

void LerpController::ChangeValue(float start, float end, float resetRate)
{
    startFloat = start;
    endFloat = end;
    if (resetRate > 0.0f) m_secondCount = m_secondMax * resetRate;
}

void LerpController::ChangeValue(Quat start, Quat end, float resetRate)
{
    startQuat = start;
    endQuat = end;
    if (resetRate > 0.0f) m_secondCount = m_secondMax * resetRate;
}

void LerpController::OnStart() { m_secondCount = 0.0f; }

void LerpController::OnUpdate()
{
    if (!m_isComplete) UpdateValue();
}

void LerpController::OnLateUpdate()
{
    // When the carrier is already on its way out it takes the tween with it.
    if (m_isComplete && !Object().IsMarkedForRemoval()) Destroy(this);
}

void LerpController::UpdateTimer()
{
    m_secondCount = std::min(m_secondCount + Time::DeltaTime(), m_secondMax);
    m_isComplete = m_secondCount >= m_secondMax;
}

void LerpController::UpdateValue()
{
    UpdateTimer();
    if (updateProcVec3 || updateProcObjVec3)
        UpdateValueVec3();
    else if (updateProcFloat || updateProcObjFloat)
        UpdateValueFloat();
    else if (updateProcQuat || updateProcObjQuat)
        UpdateValueQuat();
}

// A callback may remove the controller or its object at once, so it runs from a local and the
// controller is checked after each one. It is moved out and back rather than copied: a copy of a
// callback too big to sit inside the function object allocates, every frame of the tween.
namespace {

template <class Proc, class... Args>
void CallKept(Proc& member, const Ref<LerpController>& self, Args&&... args)
{
    if (!member) return;
    Proc proc = std::move(member);
    member = nullptr;
    proc(std::forward<Args>(args)...);
    // Unless the callback removed the controller or gave it another callback.
    if (self && !member) member = std::move(proc);
}

} // namespace

void LerpController::UpdateValueVec3()
{
    float t = std::clamp(Rate(), 0.0f, 1.0f);
    Vec3 value{startVec3.x + (endVec3.x - startVec3.x) * t, startVec3.y + (endVec3.y - startVec3.y) * t,
               startVec3.z + (endVec3.z - startVec3.z) * t};
    bool complete = m_isComplete;
    Ref<LerpController> self(this);
    CallKept(updateProcVec3, self, value, complete);
    if (!self) return;
    if (SceneObject* target = targetObj.Get()) CallKept(updateProcObjVec3, self, *target, value, complete);
}

void LerpController::UpdateValueFloat()
{
    // The timer step already keeps t at or below 1.
    float value = startFloat + (endFloat - startFloat) * Rate();
    bool complete = m_isComplete;
    Ref<LerpController> self(this);
    CallKept(updateProcFloat, self, value, complete);
    if (!self) return;
    if (SceneObject* target = targetObj.Get()) CallKept(updateProcObjFloat, self, *target, value, complete);
}

void LerpController::UpdateValueQuat()
{
    Quat value = Quat::Lerp(startQuat, endQuat, Rate());
    bool complete = m_isComplete;
    Ref<LerpController> self(this);
    CallKept(updateProcQuat, self, value, complete);
    if (!self) return;
    if (SceneObject* target = targetObj.Get()) CallKept(updateProcObjQuat, self, *target, value, complete);
}

} // namespace td
