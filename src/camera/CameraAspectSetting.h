#pragma once
// Widens a camera's view once, on creation, so that screens narrower than the 9:16 design still
// show the full design width. Screens as wide or wider keep the authored view.

#include "platform/core/Object.h"
#include "platform/render/Camera.h"
#include "platform/resources/Reflect.h"

namespace td {

class CameraAspectSetting : public Component {
public:
    static void Reflect(TypeBuilder<CameraAspectSetting>& t);

    void OnCreate() override;

    // How much the view must widen for the current screen; never below 1.
    static float ScaleFor(Vec2 screen, float baseWidth, float baseHeight);

    Ref<Camera> m_camera;
    float m_baseWidth = 9.0f;
    float m_baseHeight = 16.0f;
};

} // namespace td
