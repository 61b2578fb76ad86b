/*
 * Turns the distance between this object's origin and the main camera into the alpha of one
 * renderer each late update, leaving red, green and blue as they were.
 */
#include "gameplay/PartFadeNearCamera.h"

#include "platform/render/Camera.h"

namespace td {

TD_REGISTER_COMPONENT(PartFadeNearCamera)

void PartFadeNearCamera::Reflect(TypeBuilder<PartFadeNearCamera>& t)
{
    t.Field("m_renderer", &PartFadeNearCamera::m_renderer);
    t.Field("m_near", &PartFadeNearCamera::m_near);
    t.Field("m_far", &PartFadeNearCamera::m_far);
    t.Field("m_minAlpha", &PartFadeNearCamera::m_minAlpha);
}

void PartFadeNearCamera::OnLateUpdate()
{
    MeshRenderer* renderer = m_renderer.Get();
    Camera* cam = Camera::Main();
    if (!renderer || !cam) return;
    const float d = (GetTransform().Position() - cam->GetTransform().Position()).Magnitude();
    // With near 2.5, far 5 and minimum 0.15, a distance of 3.75 gives k 0.5 and alpha 0.575. A far
    // not above near means fully drawn and avoids dividing by zero.
    const float k = m_far > m_near ? Mathf::Clamp01((d - m_near) / (m_far - m_near)) : 1.0f;
    Rgba c = renderer->Color();
    c.a = m_minAlpha + (1.0f - m_minAlpha) * k;
    renderer->SetColor(c);
}

} // namespace td
