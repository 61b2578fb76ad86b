/*
 * Wakes the pieces of a broken blade, makes each one dynamic, throws it with
 * PartChainsawBlade::Throw, and starts a timer that deactivates the object holding this component
 * after four seconds.
 */
#include "gameplay/PartBreakChainsawBlade.h"

#include <functional>

#include "gameplay/PartChainsawBlade.h"
#include "motion/ComponentWaitTimer.h"
#include "platform/physics/Rigidbody.h"

namespace td {

TD_REGISTER_COMPONENT(PartBreakChainsawBlade)

void PartBreakChainsawBlade::Reflect(TypeBuilder<PartBreakChainsawBlade>& t)
{
    t.Field("m_bladeObjs", &PartBreakChainsawBlade::m_bladeObjs);
}

void PartBreakChainsawBlade::Break(GameDefine::Direction dir)
{
    for (auto& piece : m_bladeObjs) {
        if (!piece) continue;
        piece->Object().SetActive(true);
        // An impulse has no effect on a kinematic body, so this comes before the throw.
        piece->SetKinematic(false);
        // Each piece draws its own random values, so the pieces spread.
        PartChainsawBlade::Throw(*piece, dir);
    }
    ComponentWaitTimer::Add(Object(), 4.0f, ComponentWaitTimer::ProcObj([](SceneObject& o) { o.SetActive(false); }));
}

} // namespace td
