#pragma once
// Base of every course object: remembers the pose it was created at so it can be put back there
// (`Restart`), and carries a small generic state number with a phase and a state timer.

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class ObjBase : public Component {
public:
    static void Reflect(TypeBuilder<ObjBase>& t) {}

    // Overridable in this order: creation, first frame, Restart, after update. An override replaces
    // the base behaviour; the state timer advances only in the base after-update hook.
    void OnCreate() override;
    void OnStart() override {}
    virtual void Restart();
    void OnLateUpdate() override;

    void SetStateInt(int32_t st);
    void SetPhase(int32_t ph) { m_phaseInt = ph; }

protected:
    Vec3 m_restartPos;
    Quat m_restartRot;
    Transform* m_transform = nullptr;
    int32_t m_stateInt = 0;
    int32_t m_stateIntOld = 0;
    float m_stateSec = 0.0f;
    int32_t m_phaseInt = 0;
};

} // namespace td
