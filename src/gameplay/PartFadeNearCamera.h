#pragma once
// A hanging hazard the camera passes close to fades out as it comes near, so it never hides the
// runner under it: fully drawn from m_far away, down to m_minAlpha at m_near. Looks only; the
// renderer's material must be a transparent one for the fade to show.

#include "platform/core/Object.h"
#include "platform/render/Renderer.h"
#include "platform/resources/Reflect.h"

namespace td {

class PartFadeNearCamera : public Component {
public:
    static void Reflect(TypeBuilder<PartFadeNearCamera>& t);

    Ref<MeshRenderer> m_renderer;
    float m_near = 2.5f;
    float m_far = 5.0f;
    float m_minAlpha = 0.15f;

    void OnLateUpdate() override;
};

} // namespace td
