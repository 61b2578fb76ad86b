/*
 * Picks the light a frame is drawn with: Find looks for it in the current scene and Resolve
 * flattens it into a plain LightSetup, which keeps its own defaults when there is no scene or no
 * enabled light.
 */
#include "platform/render/Light.h"

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(Light)

void Light::Reflect(TypeBuilder<Light>& t)
{
    t.Field("m_color", &Light::m_color);
    t.Field("m_intensity", &Light::m_intensity);
    t.Field("m_shadows", &Light::m_shadows);
    t.Field("m_shadowStrength", &Light::m_shadowStrength);
    t.Field("m_shadowDistance", &Light::m_shadowDistance);
    t.Field("m_ambientColor", &Light::m_ambientColor);
}

Light* Light::Find()
{
    Scene* scene = Scene::CurrentOrNull();
    if (!scene) return nullptr;
    Light* found = nullptr;
    // The walk goes on after a hit, so the test on `found` keeps a later light from replacing the
    // first.
    scene->ForEachObjectOfType<Light>(false, [&](Light& l) {
        if (!found && l.Enabled()) found = &l;
    });
    return found;
}

LightSetup LightSetup::Resolve()
{
    LightSetup s;
    if (Light* l = Light::Find()) {
        s.direction = l->Direction();
        s.color = l->m_color;
        s.intensity = l->m_intensity;
        s.ambient = l->m_ambientColor;
        s.shadows = l->m_shadows;
        s.shadowStrength = Mathf::Clamp01(l->m_shadowStrength);
        // A shadow distance below 0.5, zero and negatives included, becomes 0.5.
        s.shadowDistance = l->m_shadowDistance > 0.5f ? l->m_shadowDistance : 0.5f;
    }
    s.direction = s.direction.Normalized();
    if (s.direction.SqrMagnitude() == 0.0f) s.direction = Vec3::Down();
    return s;
}

} // namespace td
