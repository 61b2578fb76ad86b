/*
 * Hangs the confetti under the main camera at start and destroys it when the effect is removed.
 */
#include "flow/EffectStageClear.h"

#include "platform/core/Scene.h"
#include "platform/render/Camera.h"

namespace td {

TD_REGISTER_COMPONENT(EffectStageClear)

void EffectStageClear::Reflect(TypeBuilder<EffectStageClear>& t) { t.Field("m_confetti", &EffectStageClear::m_confetti); }

void EffectStageClear::OnStart()
{
    Camera* cam = Camera::Main();
    // Without a main camera the confetti stays where it was, and OnRemove still destroys it.
    if (!m_confetti || !cam) return;
    Transform& confetti = m_confetti->GetTransform();
    confetti.SetParent(&cam->GetTransform(), false);
    confetti.SetLocalPosition(CONFETTI_LOCAL_POSITION);
    // Only x and y become 2; z keeps its own scale.
    confetti.SetLocalScale({CONFETTI_SCALE_XY, CONFETTI_SCALE_XY, confetti.LocalScale().z});
}

void EffectStageClear::OnRemove()
{
    // Under the camera it is no longer removed along with the effect.
    if (m_confetti) Destroy(m_confetti.Get());
}

} // namespace td
