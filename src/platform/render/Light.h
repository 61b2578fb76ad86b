#pragma once
// The scene's light: one directional light shining along its object's forward axis (+Z), with an
// optional shadow map, and the ambient light that fills what it does not reach.
//
// The renderer takes the first enabled light on an active object. A scene without one is lit by
// a default light from above and in front, without shadows, so forgotten lighting in the data
// still shows the shapes.

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class Light : public Component {
public:
    static void Reflect(TypeBuilder<Light>& t);

    Rgba m_color = Rgba::White();
    float m_intensity = 1.0f;
    bool m_shadows = true;
    // 0: shadows invisible, 1: shadowed surfaces get ambient light only.
    float m_shadowStrength = 0.75f;
    // Shadows are drawn for what lies within this many world units of the camera.
    float m_shadowDistance = 40.0f;
    Rgba m_ambientColor{0.42f, 0.44f, 0.50f, 1.0f};

    Vec3 Direction() const { return GetTransform().Forward(); }

    // The light the renderer uses: the first enabled light on an active object, or null.
    static Light* Find();
};

// What the renderer lights with, whether or not a Light component provides it.
struct LightSetup {
    Vec3 direction{0.35f, -0.8f, 0.5f};  // normalised by Resolve()
    Rgba color = Rgba::White();
    float intensity = 1.0f;
    Rgba ambient{0.42f, 0.44f, 0.50f, 1.0f};
    bool shadows = false;
    float shadowStrength = 0.75f;
    float shadowDistance = 40.0f;

    // From the scene's light, or the default one.
    static LightSetup Resolve();
};

} // namespace td
