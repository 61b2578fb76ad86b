#pragma once
// A dangerous pillar throbs hot red over its hazard stripes until it is cut, so it reads as a
// threat from far down the course. Looks only: it tints the renderer and touches nothing else.

#include "gameplay/ObjPillar.h"
#include "platform/core/Object.h"
#include "platform/render/Renderer.h"
#include "platform/resources/Reflect.h"

namespace td {

class PartDangerGlow : public Component {
public:
    static void Reflect(TypeBuilder<PartDangerGlow>& t);

    static constexpr float PERIOD_SEC = 0.8f;

    Ref<MeshRenderer> m_renderer;
    Ref<ObjPillar> m_pillar;
    Rgba m_glowColor{1.0f, 0.3f, 0.25f, 1.0f};

    void OnLateUpdate() override;
};

} // namespace td
