#pragma once
// Keeps a camera at an offset (the base position) from a target, rigidly or with a lag per axis,
// under a fixed orientation. The offset and the orientation can be moved smoothly at run time, a
// new target is reached by a glide from the old one's framing, and following can be stopped.
// All smoothing runs on tweens added to this component's scene object.

#include <functional>

#include "motion/LerpController.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/Camera.h"
#include "platform/resources/Reflect.h"

namespace td {

class CameraTrackTarget : public Component {
public:
    // The lag is a one-second tween retargeted every frame at this fraction of its duration, so
    // each frame the axis covers (LAG_RESET_RATE + frame time) of the remaining distance.
    static constexpr float LAG_RESET_RATE = 0.1f;
    static constexpr float LAG_TWEEN_SEC = 1.0f;
    // Closer than this the axis snaps instead of lagging.
    static constexpr float LAG_SNAP_DISTANCE = 0.001f;
    static constexpr float TARGET_CHANGE_SEC = 2.5f;

    static void Reflect(TypeBuilder<CameraTrackTarget>& t);

    void OnCreate() override;
    void OnLateUpdate() override;
    // Its tweens at once: one per lagging axis, a target change, a move and a turn of its base,
    // and one more of the last two, which a new call does not replace.
    void NoteRunTimeMemory(RunTimeMemory& memory) const override;

    // Between two existing targets the camera glides from the old framing to the new one.
    void SetTarget(Transform* target);
    void ResetBasePosition();
    void ChangeBasePosition(Vec3 newPos, float sec = 1.0f);
    void ChangeBaseRotation(Vec3 newRot, float sec = 1.0f);
    void SetPositionStop(bool stop) { m_stopPosition = stop; }
    Transform* TargetTransfrom() const { return m_targetTransfrom ? &m_targetTransfrom->GetTransform() : nullptr; }
    void UpdateCamera();

    bool IsPositionStop() const { return m_stopPosition; }
    Vec3 GetBasePosition() const { return m_basePosition; }
    Vec3 GetBaseRotation() const { return m_baseRotation; }
    Quat GetBaseQuat() const { return m_baseQuat; }
    bool IsTargetChanging() const { return m_requestTargetChange; }
    Camera* GetCamera() const { return m_camera.Get(); }

    Ref<Camera> m_camera;
    Vec3 m_basePosition;
    Vec3 m_baseRotation;
    bool m_fixX = false;
    bool m_fixY = false;
    bool m_fixZ = false;
    bool m_chaseTimeLagX = false;
    bool m_chaseTimeLagY = false;
    bool m_chaseTimeLagZ = false;

private:
    void CalcCameraPos(bool timeLag, float& pos, float desired, float previous, Ref<LerpController>& slot,
                       const LerpController::ProcFloat& write);
    // The transform the camera pose is written to: the camera's, else this object's.
    Transform& CameraTransform() const;

    Ref<SceneObject> m_targetTransfrom;
    Ref<LerpController> m_lerpX;
    Ref<LerpController> m_lerpY;
    Ref<LerpController> m_lerpZ;
    // What the lag tweens of each axis write through.
    LerpController::ProcFloat m_writeX, m_writeY, m_writeZ;
    Ref<LerpController> m_lerpBasePos;
    Quat m_baseQuat;
    Vec3 m_basePositionInit;
    Vec3 m_baseRotationInit;
    float m_baseDistance = 0.0f;
    bool m_stopPosition = false;
    Vec3 m_cameraPosComplete;
    Vec3 m_cameraPosPrev;
    Vec3 m_cameraPos;
    bool m_requestTargetChange = false;
    Vec3 m_targetChangeVec;
    Vec3 m_targetPosPrev;
};

} // namespace td
