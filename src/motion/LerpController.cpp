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

// The callbacks are copied before the call and the controller is checked after each one: a
// callback may remove the controller or its object at once.

void LerpController::UpdateValueVec3()
{
    float t = std::clamp(Rate(), 0.0f, 1.0f);
    Vec3 value{startVec3.x + (endVec3.x - startVec3.x) * t, startVec3.y + (endVec3.y - startVec3.y) * t,
               startVec3.z + (endVec3.z - startVec3.z) * t};
    bool complete = m_isComplete;
    Ref<LerpController> self(this);
    if (ProcVec3 proc = updateProcVec3) proc(value, complete);
    if (!self) return;
    if (ProcObjVec3 proc = updateProcObjVec3; proc && targetObj) proc(*targetObj, value, complete);
}

void LerpController::UpdateValueFloat()
{
    // The timer step already keeps t at or below 1.
    float value = startFloat + (endFloat - startFloat) * Rate();
    bool complete = m_isComplete;
    Ref<LerpController> self(this);
    if (ProcFloat proc = updateProcFloat) proc(value, complete);
    if (!self) return;
    if (ProcObjFloat proc = updateProcObjFloat; proc && targetObj) proc(*targetObj, value, complete);
}

void LerpController::UpdateValueQuat()
{
    Quat value = Quat::Lerp(startQuat, endQuat, Rate());
    bool complete = m_isComplete;
    Ref<LerpController> self(this);
    if (ProcQuat proc = updateProcQuat) proc(value, complete);
    if (!self) return;
    if (ProcObjQuat proc = updateProcObjQuat; proc && targetObj) proc(*targetObj, value, complete);
}

} // namespace td
