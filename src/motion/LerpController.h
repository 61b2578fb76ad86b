#pragma once
// A linear tween of a float, a Vec3 or a Quat over a number of seconds, added to a scene object at
// run time. It hands the current value and a completion flag to its callback every frame and
// removes itself after the frame in which it completed. Holders keep the returned controller in a
// Ref<LerpController> (it tests false once the tween is gone) and cancel it with DestroyImmediate.

#include "platform/core/Callback.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class LerpController : public Component {
public:
    using ProcVec3 = Callback<void(Vec3, bool)>;
    using ProcObjVec3 = Callback<void(SceneObject&, Vec3, bool)>;
    using ProcFloat = Callback<void(float, bool)>;
    using ProcObjFloat = Callback<void(SceneObject&, float, bool)>;
    using ProcQuat = Callback<void(Quat, bool)>;
    using ProcObjQuat = Callback<void(SceneObject&, Quat, bool)>;

    static LerpController* Play(SceneObject& target, Vec3 start, Vec3 end, float sec, ProcVec3 updateProc);
    static LerpController* Play(SceneObject& target, Vec3 start, Vec3 end, float sec, ProcObjVec3 updateProc);
    static LerpController* Play(SceneObject& target, float start, float end, float sec, ProcFloat updateProc);
    static LerpController* Play(SceneObject& target, float start, float end, float sec, ProcObjFloat updateProc);
    static LerpController* Play(SceneObject& target, Quat start, Quat end, float sec, ProcQuat updateProc);
    static LerpController* Play(SceneObject& target, Quat start, Quat end, float sec, ProcObjQuat updateProc);

    // A reset rate above 0 moves the elapsed time to that fraction of the duration; the completion
    // flag is left as it is.
    void ChangeValue(float start, float end, float resetRate = -1.0f);
    void ChangeValue(Quat start, Quat end, float resetRate = -1.0f);
    void SetComplete() { m_isComplete = true; }

    void UpdateTimer();
    void UpdateValue();
    void UpdateValueVec3();
    void UpdateValueFloat();
    void UpdateValueQuat();

    bool IsComplete() const { return m_isComplete; }

    void OnStart() override;
    void OnUpdate() override;
    void OnLateUpdate() override;

private:
    static LerpController* Create(SceneObject& target, float sec);
    float Rate() const { return m_secondCount / m_secondMax; }

    ProcObjVec3 updateProcObjVec3;
    ProcVec3 updateProcVec3;
    Vec3 startVec3;
    Vec3 endVec3;
    ProcObjFloat updateProcObjFloat;
    ProcFloat updateProcFloat;
    float startFloat = 0.0f;
    float endFloat = 0.0f;
    ProcObjQuat updateProcObjQuat;
    ProcQuat updateProcQuat;
    Quat startQuat;
    Quat endQuat;
    Ref<SceneObject> targetObj;
    float m_secondMax = 0.0f;
    float m_secondCount = 0.0f;
    bool m_isComplete = false;
};

} // namespace td
