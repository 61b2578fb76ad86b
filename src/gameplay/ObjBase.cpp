#include "gameplay/ObjBase.h"

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(ObjBase)

void ObjBase::OnCreate()
{
    m_transform = &GetTransform();
    m_restartPos = m_transform->Position();
    m_restartRot = m_transform->Rotation();
    SetStateInt(0);
}

void ObjBase::Restart()
{
    // An object that never came to life on an active parent has no pose to go back to.
    if (!m_transform) return;
    m_transform->SetPosition(m_restartPos);
    m_transform->SetRotation(m_restartRot);
}

void ObjBase::OnLateUpdate() { m_stateSec += Time::DeltaTime(); }

void ObjBase::SetStateInt(int32_t st)
{
    m_stateIntOld = m_stateInt;
    m_stateInt = st;
    m_stateSec = 0.0f;
    m_phaseInt = 0;
}

} // namespace td
