#include "camera/CameraAspectSetting.h"

#include <algorithm>
#include <cmath>

namespace td {

TD_REGISTER_COMPONENT(CameraAspectSetting)

void CameraAspectSetting::Reflect(TypeBuilder<CameraAspectSetting>& t)
{
    t.Field("m_camera", &CameraAspectSetting::m_camera);
    t.Field("m_baseWidth", &CameraAspectSetting::m_baseWidth);
    t.Field("m_baseHeight", &CameraAspectSetting::m_baseHeight);
}

float CameraAspectSetting::ScaleFor(Vec2 screen, float baseWidth, float baseHeight)
{
    // A window that reports no size yet (minimised at start) would give an infinite or NaN view.
    if (!(screen.x > 0.0f && screen.y > 0.0f && baseWidth > 0.0f && baseHeight > 0.0f)) return 1.0f;
    return std::max(screen.y / baseHeight * (baseWidth / screen.x), 1.0f);
}

void CameraAspectSetting::OnCreate()
{
    if (!m_camera) m_camera = Ref<Camera>(GetComponent<Camera>());
    if (!m_camera) return;
    const float scale = ScaleFor(Screen::Size(), m_baseWidth, m_baseHeight);
    if (m_camera->Orthographic()) {
        m_camera->SetOrthographicSize(m_camera->OrthographicSize() * scale);
        return;
    }
    // Widening the vertical angle keeps the horizontal angle of the design aspect.
    const float fov = 2.0f * std::atan(scale * std::tan(m_camera->FieldOfView() * 0.5f * 0.017453292f)) * 57.29578f;
    m_camera->SetFieldOfView(fov);
}

} // namespace td
