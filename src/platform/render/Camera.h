#pragma once
// Cameras as data: projection settings, the main camera and the conversions between world and
// screen. The GL renderer draws through these; headless runs use the same numbers.
//
// Screen points are pixels of the game picture with the origin at the bottom left; the picture's
// size is Screen::Size() (1080 × 1920 until the host or a test says otherwise).

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

struct Ray {
    Vec3 origin;
    Vec3 direction{0, 0, 1};  // unit length

    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

namespace Screen {
inline constexpr float REFERENCE_WIDTH = 1080.0f;
inline constexpr float REFERENCE_HEIGHT = 1920.0f;
Vec2 Size();
inline float Width() { return Size().x; }
inline float Height() { return Size().y; }
// The host sets the game picture's size in pixels (not the window's, which may have bars).
void SetSize(Vec2 pixels);
} // namespace Screen

class Camera : public Component {
public:
    static void Reflect(TypeBuilder<Camera>& t);

    // The first enabled camera on an active object tagged "MainCamera"; null when there is none.
    static Camera* Main();
    // Every enabled camera on an active object, by depth (lowest first, drawn first).
    static std::vector<Camera*> AllCameras();

    bool m_orthographic = false;
    float m_fieldOfView = 60.0f;  // vertical, degrees
    float m_orthographicSize = 5.0f;  // half the view height, world units
    float m_nearClipPlane = 0.3f;
    float m_farClipPlane = 1000.0f;
    float m_depth = 0.0f;
    Rgba m_backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
    int m_cullingMask = -1;

    float FieldOfView() const { return m_fieldOfView; }
    void SetFieldOfView(float deg) { m_fieldOfView = deg; }
    float OrthographicSize() const { return m_orthographicSize; }
    void SetOrthographicSize(float s) { m_orthographicSize = s; }
    bool Orthographic() const { return m_orthographic; }

    // Width over height of the screen, unless an aspect was set on this camera.
    float Aspect() const;
    void SetAspect(float aspect) { m_aspectOverride = aspect; }
    void ResetAspect() { m_aspectOverride = 0.0f; }

    Mat4 ViewMatrix() const;  // world → camera (unscaled camera pose)
    Mat4 ProjectionMatrix() const;
    Mat4 ViewProjection() const { return ProjectionMatrix() * ViewMatrix(); }

    // x, y in pixels; z the distance in front of the camera in world units (negative behind it).
    Vec3 WorldToScreenPoint(Vec3 world) const;
    // The screen point at the given distance (z) in front of the camera.
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    // From the near plane through the screen point (z ignored).
    Ray ScreenPointToRay(Vec3 screen) const;
    Ray ScreenPointToRay(Vec2 screen) const { return ScreenPointToRay(Vec3(screen)); }

private:
    float m_aspectOverride = 0.0f;
};

} // namespace td
