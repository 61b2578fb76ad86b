/*
 * Converts between world space and screen pixels for a camera, and finds the cameras of the
 * current scene. The conversions share one path: pixels map to a -1 to 1 range through the global
 * screen size, then to camera space through the half extents of the view, then to the world
 * through the transform. The screen size is shared by all cameras, and an aspect override replaces
 * only its ratio.
 */
#include "platform/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(Camera)

void Camera::Reflect(TypeBuilder<Camera>& t)
{
    t.Field("m_orthographic", &Camera::m_orthographic);
    t.Field("m_fieldOfView", &Camera::m_fieldOfView);
    t.Field("m_orthographicSize", &Camera::m_orthographicSize);
    t.Field("m_nearClipPlane", &Camera::m_nearClipPlane);
    t.Field("m_farClipPlane", &Camera::m_farClipPlane);
    t.Field("m_depth", &Camera::m_depth);
    t.Field("m_backgroundColor", &Camera::m_backgroundColor);
    t.Field("m_cullingMask", &Camera::m_cullingMask);
}

namespace {
Vec2 g_screenSize{Screen::REFERENCE_WIDTH, Screen::REFERENCE_HEIGHT};
} // namespace

Vec2 Screen::Size() { return g_screenSize; }

void Screen::SetSize(Vec2 pixels)
{
    // A zero-sized picture (a minimised window) would make every conversion divide by zero.
    g_screenSize = {std::max(pixels.x, 1.0f), std::max(pixels.y, 1.0f)};
}

Camera* Camera::Main()
{
    Scene* scene = Scene::CurrentOrNull();
    if (!scene) return nullptr;
    // Asked by many components every frame; the search over the scene only runs again once
    // something it could see has changed.
    static const Scene* s_scene = nullptr;
    // The result is valid only for the same scene and the same change count. A null result is
    // cached too, so a scene without a main camera is not searched on every call.
    static uint64_t s_changes = 0;
    static Ref<Camera> s_main;
    const uint64_t changes = SceneObject::StructureChangeCount();
    if (s_scene == scene && s_changes == changes) return s_main.Get();
    Camera* found = nullptr;
    scene->ForEachObjectOfType<Camera>(false, [&](Camera& c) {
        // The first match wins; the walk goes on, but later cameras are ignored.
        if (!found && c.Enabled() && c.CompareTag("MainCamera")) found = &c;
    });
    s_scene = scene;
    s_changes = changes;
    s_main = Ref<Camera>(found);
    return found;
}

std::vector<Camera*> Camera::AllCameras()
{
    std::vector<Camera*> out;
    Scene* scene = Scene::CurrentOrNull();
    if (!scene) return out;
    for (Camera* c : scene->FindObjectsOfType<Camera>())
        if (c->Enabled()) out.push_back(c);
    // Lowest depth comes first, and the stable sort keeps cameras of equal depth in the order they
    // were found.
    std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->m_depth < b->m_depth; });
    return out;
}

float Camera::Aspect() const
{
    if (m_aspectOverride > 0.0f) return m_aspectOverride;
    Vec2 s = Screen::Size();
    return s.x / s.y;
}

Mat4 Camera::ViewMatrix() const
{
    const Transform& t = GetTransform();
    // Scale is fixed at one, so a scaled object does not stretch the view.
    return Mat4::TRS(t.Position(), t.Rotation(), Vec3::One()).Inverse();
}

Mat4 Camera::ProjectionMatrix() const
{
    if (m_orthographic) {
        // The orthographic size is half the height: size 5 at aspect 2 shows 20 by 10 units.
        float h = m_orthographicSize;
        float w = h * Aspect();
        return Mat4::Ortho(-w, w, -h, h, m_nearClipPlane, m_farClipPlane);
    }
    return Mat4::Perspective(m_fieldOfView, Aspect(), m_nearClipPlane, m_farClipPlane);
}

namespace {

// Half extents of the view at one unit in front of the camera (perspective) or absolute
// (orthographic).
Vec2 HalfView(const Camera& c)
{
    if (c.Orthographic()) return {c.OrthographicSize() * c.Aspect(), c.OrthographicSize()};
    // The field of view is the full vertical angle, hence the half: 90 degrees gives a half height
    // of 1.
    float h = std::tan(c.FieldOfView() * Mathf::Deg2Rad * 0.5f);
    return {h * c.Aspect(), h};
}

// Pixel 0 maps to -1 and the full size to 1, so x = 480 on a 1920-wide screen gives -0.5. Points
// off the screen are not clamped.
Vec2 ScreenToNdc(Vec3 screen)
{
    Vec2 s = Screen::Size();
    return {screen.x / s.x * 2.0f - 1.0f, screen.y / s.y * 2.0f - 1.0f};
}

} // namespace

Vec3 Camera::WorldToScreenPoint(Vec3 world) const
{
    Vec3 local = ViewMatrix().MultiplyPoint3x4(world);
    Vec2 half = HalfView(*this);
    Vec2 ndc;
    if (m_orthographic) {
        ndc = {local.x / half.x, local.y / half.y};
    } else {
        // A point in the camera's plane has no projection; keep it finite and far off-screen.
        float z = std::fabs(local.z) > 1e-6f ? local.z : 1e-6f;
        ndc = {local.x / (z * half.x), local.y / (z * half.y)};
    }
    Vec2 s = Screen::Size();
    // The returned z is the distance along the camera's forward axis, negative behind it. In
    // perspective a point behind also comes out mirrored, so callers need to check z before using
    // x and y.
    return {(ndc.x + 1.0f) * 0.5f * s.x, (ndc.y + 1.0f) * 0.5f * s.y, local.z};
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const
{
    Vec2 ndc = ScreenToNdc(screen);
    Vec2 half = HalfView(*this);
    // screen.z is depth along the forward axis, not length along the ray. In perspective, depth 0
    // gives the camera's position for every pixel.
    Vec3 local = m_orthographic ? Vec3{ndc.x * half.x, ndc.y * half.y, screen.z}
                                : Vec3{ndc.x * half.x * screen.z, ndc.y * half.y * screen.z, screen.z};
    const Transform& t = GetTransform();
    return t.Position() + t.Rotation() * local;
}

Ray Camera::ScreenPointToRay(Vec3 screen) const
{
    Vec2 ndc = ScreenToNdc(screen);
    Vec2 half = HalfView(*this);
    const Transform& t = GetTransform();
    Quat r = t.Rotation();
    Ray ray;
    if (m_orthographic) {
        ray.origin = t.Position() + r * Vec3{ndc.x * half.x, ndc.y * half.y, m_nearClipPlane};
        ray.direction = (r * Vec3::Forward()).Normalized();
    } else {
        Vec3 dir = Vec3{ndc.x * half.x, ndc.y * half.y, 1.0f};
        // The direction still has z = 1 here, so multiplying by the near distance lands on the
        // near plane. Normalising it earlier would pull off-centre origins short of that plane.
        ray.origin = t.Position() + r * (dir * m_nearClipPlane);
        ray.direction = (r * dir).Normalized();
    }
    return ray;
}

} // namespace td
