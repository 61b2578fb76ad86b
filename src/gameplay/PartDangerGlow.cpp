#include "gameplay/PartDangerGlow.h"

#include <cmath>

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(PartDangerGlow)

void PartDangerGlow::Reflect(TypeBuilder<PartDangerGlow>& t)
{
    t.Field("m_renderer", &PartDangerGlow::m_renderer);
    t.Field("m_pillar", &PartDangerGlow::m_pillar);
    t.Field("m_glowColor", &PartDangerGlow::m_glowColor);
}

void PartDangerGlow::OnLateUpdate()
{
    MeshRenderer* renderer = m_renderer.Get();
    if (!renderer) return;
    if (m_pillar && m_pillar->m_state != ObjBase002::State::None) {
        // Cut: the pieces are harmless and stop throbbing.
        renderer->SetColor(Rgba::White());
        SetEnabled(false);
        return;
    }
    // One clock for every pillar: they throb together and keep drawing as one batch.
    const double phase = std::fmod(Time::GameTime(), static_cast<double>(PERIOD_SEC)) / PERIOD_SEC;
    const float k = 0.5f + 0.5f * static_cast<float>(std::sin(phase * 2.0 * Mathf::PI));
    renderer->SetColor(Rgba::Lerp(Rgba::White(), m_glowColor, k));
}

} // namespace td
