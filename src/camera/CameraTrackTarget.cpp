/*
 * Places a camera each late update at a base offset from a target and gives it a stored
 * orientation. UpdateCamera works out the desired position, then settles each axis separately: it
 * is either set directly or left to a tween that writes m_cameraPos between updates. Moves of the
 * offset, turns and target changes also run as tweens, which alter the members UpdateCamera reads
 * and never touch the camera transform themselves. OnCreate has to run first, since it seeds the
 * position and quaternion the updates start from.
 */
#include "camera/CameraTrackTarget.h"

#include <cmath>

#include "platform/core/RunTimeMemory.h"
#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(CameraTrackTarget)

void CameraTrackTarget::Reflect(TypeBuilder<CameraTrackTarget>& t)
{
    t.Field("m_camera", &CameraTrackTarget::m_camera);
    t.Field("m_basePosition", &CameraTrackTarget::m_basePosition);
    t.Field("m_baseRotation", &CameraTrackTarget::m_baseRotation);
    t.Field("m_fixX", &CameraTrackTarget::m_fixX);
    t.Field("m_fixY", &CameraTrackTarget::m_fixY);
    t.Field("m_fixZ", &CameraTrackTarget::m_fixZ);
    t.Field("m_chaseTimeLagX", &CameraTrackTarget::m_chaseTimeLagX);
    t.Field("m_chaseTimeLagY", &CameraTrackTarget::m_chaseTimeLagY);
    t.Field("m_chaseTimeLagZ", &CameraTrackTarget::m_chaseTimeLagZ);
}

void CameraTrackTarget::OnCreate()
{
    if (!m_camera) m_camera = Ref<Camera>(GetComponent<Camera>());
    // Saved before any tween can alter the offset or angles, so ResetBasePosition can return to
    // the authored values.
    m_basePositionInit = m_basePosition;
    m_baseRotationInit = m_baseRotation;
    m_baseQuat = Quat::Euler(m_baseRotation);
    m_stopPosition = false;
    m_baseDistance = m_basePosition.Magnitude();
    // A lagging axis starts from where the camera stands, not from the world origin.
    m_cameraPos = CameraTransform().Position();
    m_cameraPosPrev = m_cameraPos;
}

// The stop flag is tested only here, so SetTarget still repositions a stopped camera.
void CameraTrackTarget::OnLateUpdate()
{
    if (!m_stopPosition) UpdateCamera();
}

Transform& CameraTrackTarget::CameraTransform() const
{
    return m_camera ? m_camera->GetTransform() : GetTransform();
}

void CameraTrackTarget::UpdateCamera()
{
    // Taken before this update changes m_cameraPos, so it includes what the lag tweens wrote since
    // the last call.
    m_cameraPosPrev = m_cameraPos;
    Transform* target = TargetTransfrom();
    if (!target) return;

    const Vec3 targetPos = target->Position();
    // On a fixed axis the base value is a world coordinate. With base (0, 5, -8), target (2, 1,
    // 30) and only x fixed, the result is (0, 6, 22).
    m_cameraPosComplete = m_basePosition;
    if (!m_fixX) m_cameraPosComplete.x += targetPos.x;
    if (!m_fixY) m_cameraPosComplete.y += targetPos.y;
    if (!m_fixZ) m_cameraPosComplete.z += targetPos.z;
    // The glide offset applies on every axis, fixed or not, so a fixed axis glides as well.
    if (m_requestTargetChange) m_cameraPosComplete -= m_targetChangeVec;

    // The tween callbacks may outlive this component (they sit on the object), hence the ref. They
    // are made once: one made every frame would allocate every frame.
    if (!m_writeX) {
        Ref<CameraTrackTarget> self(this);
        m_writeX = [self](float v, bool) { if (self) self->m_cameraPos.x = v; };
        m_writeY = [self](float v, bool) { if (self) self->m_cameraPos.y = v; };
        m_writeZ = [self](float v, bool) { if (self) self->m_cameraPos.z = v; };
    }
    CalcCameraPos(m_chaseTimeLagX, m_cameraPos.x, m_cameraPosComplete.x, m_cameraPosPrev.x, m_lerpX, m_writeX);
    CalcCameraPos(m_chaseTimeLagY, m_cameraPos.y, m_cameraPosComplete.y, m_cameraPosPrev.y, m_lerpY, m_writeY);
    CalcCameraPos(m_chaseTimeLagZ, m_cameraPos.z, m_cameraPosComplete.z, m_cameraPosPrev.z, m_lerpZ, m_writeZ);

    Transform& cam = CameraTransform();
    cam.SetPosition(m_cameraPos);
    m_targetPosPrev = targetPos;
    cam.SetRotation(m_baseQuat);
}

void CameraTrackTarget::CalcCameraPos(bool timeLag, float& pos, float desired, float previous, Ref<LerpController>& slot,
                                      const LerpController::ProcFloat& write)
{
    // With a previous value of 5, a desired 5.0005 is taken directly, while 5.2 goes to the tween.
    if (!timeLag || std::fabs(desired - previous) <= LAG_SNAP_DISTANCE) {
        pos = desired;
        return;
    }
    // Either way the axis keeps its value this frame: only the tween writes a lagging axis.
    if (slot) {
        slot->ChangeValue(previous, desired, LAG_RESET_RATE);
        return;
    }
    // Kept in the slot so that later frames retarget this tween instead of adding another one to
    // the object.
    slot = Ref<LerpController>(LerpController::Play(Object(), previous, desired, LAG_TWEEN_SEC, write));
}

void CameraTrackTarget::SetTarget(Transform* target)
{
    Transform* current = TargetTransfrom();
    if (current && target && current != target) {
        m_requestTargetChange = true;
        // Going from a target at x = 10 to one at x = 30 gives 20. Subtracting it first yields the
        // old framing on a free axis, and the new one emerges as the tween takes it to zero.
        m_targetChangeVec = target->Position() - current->Position();
        Ref<CameraTrackTarget> self(this);
        LerpController::Play(Object(), m_targetChangeVec, Vec3::Zero(), TARGET_CHANGE_SEC,
                             LerpController::ProcVec3([self](Vec3 v, bool complete) {
                                 if (!self) return;
                                 self->m_targetChangeVec = v;
                                 if (complete) self->m_requestTargetChange = false;
                             }));
    }
    // Must follow the glide setup, which still needs the old target's position. With a null target
    // UpdateCamera returns early and the camera stays where it is.
    m_targetTransfrom = Ref<SceneObject>(target ? &target->Object() : nullptr);
    UpdateCamera();
}

void CameraTrackTarget::NoteRunTimeMemory(RunTimeMemory& memory) const
{
    // Three lag axes, one target change, and two each for moves and turns: 3 + 1 + 2 + 2.
    constexpr size_t TWEENS = 8;
    const size_t own = Object().Components().size();
    memory.Components<LerpController>(TWEENS);
    memory.ListGrowth(sizeof(ComponentList::value_type), own, own + TWEENS);
}

void CameraTrackTarget::ResetBasePosition()
{
    m_basePosition = m_basePositionInit;
    m_baseRotation = m_baseRotationInit;
    // The camera is oriented from the quaternion, so restoring the angles alone would not turn it.
    m_baseQuat = Quat::Euler(m_baseRotationInit);
}

void CameraTrackTarget::ChangeBasePosition(Vec3 newPos, float sec)
{
    if (newPos == m_basePosition) return;
    // Two live tweens would both write m_basePosition. The new one starts from the current offset,
    // so an interrupted move continues from where it had got to.
    if (m_lerpBasePos) DestroyImmediate(m_lerpBasePos.Get());
    m_lerpBasePos.Reset();
    Ref<CameraTrackTarget> self(this);
    m_lerpBasePos = Ref<LerpController>(LerpController::Play(Object(), m_basePosition, newPos, sec,
                                                             LerpController::ProcVec3([self](Vec3 v, bool) {
                                                                 if (self) self->m_basePosition = v;
                                                             })));
}

void CameraTrackTarget::ChangeBaseRotation(Vec3 newRot, float sec)
{
    // The angles take their final value at once while m_baseQuat turns gradually, so
    // GetBaseRotation and GetBaseQuat differ until the tween ends.
    m_baseRotation = newRot;
    Ref<CameraTrackTarget> self(this);
    LerpController::Play(Object(), m_baseQuat, Quat::Euler(newRot), sec, LerpController::ProcQuat([self](Quat q, bool) {
                             if (self) self->m_baseQuat = q;
                         }));
}

} // namespace td
