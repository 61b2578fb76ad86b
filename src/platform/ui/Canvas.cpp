/*
 * Places root canvases in the world, works out their scale, and combines canvas-group settings up
 * the object tree. Scale and event camera come from the topmost canvas, found by walking the
 * parents, so a nested canvas's own values for them are ignored. PlaceRoot turns the scale into a
 * transform and has to run again when the screen, camera or settings change, since nothing here
 * caches or watches them.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Scene.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"

namespace td {

TD_REGISTER_COMPONENT(Canvas)
TD_REGISTER_COMPONENT(CanvasGroup)
TD_REGISTER_COMPONENT(CanvasRenderer)
TD_REGISTER_ENUM(RenderMode, {"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}, {"WorldSpace", 2})

void Canvas::Reflect(TypeBuilder<Canvas>& t)
{
    t.Field("m_renderMode", &Canvas::m_renderMode);
    t.Field("m_worldCamera", &Canvas::m_worldCamera);
    t.Field("m_planeDistance", &Canvas::m_planeDistance);
    t.Field("m_overrideSorting", &Canvas::m_overrideSorting);
    t.Field("m_sortingLayerName", &Canvas::m_sortingLayerName);
    t.Field("m_sortingOrder", &Canvas::m_sortingOrder);
    t.Field("m_referenceResolution", &Canvas::m_referenceResolution);
    t.Field("m_matchWidthOrHeight", &Canvas::m_matchWidthOrHeight);
    t.Field("m_scaleWithScreenSize", &Canvas::m_scaleWithScreenSize);
}

void CanvasGroup::Reflect(TypeBuilder<CanvasGroup>& t)
{
    t.Field("m_alpha", &CanvasGroup::m_alpha);
    t.Field("m_interactable", &CanvasGroup::m_interactable);
    t.Field("m_blocksRaycasts", &CanvasGroup::m_blocksRaycasts);
    t.Field("m_ignoreParentGroups", &CanvasGroup::m_ignoreParentGroups);
}

void CanvasRenderer::Reflect(TypeBuilder<CanvasRenderer>& t) { t.Field("m_alpha", &CanvasRenderer::m_alpha); }

void Canvas::OnCreate()
{
    if (Scene* s = Object().GetScene()) s->GetSystem<UISystem>().RegisterCanvas(*this);
}

Camera* Canvas::WorldCamera() const { return m_renderMode == RenderMode::ScreenSpaceOverlay ? nullptr : m_worldCamera.Get(); }

Camera* Canvas::EventCamera() const
{
    const Canvas* root = this;
    // The walk does not stop at the first canvas found: the last one seen is the topmost.
    for (SceneObject* p = Object().ParentObject(); p; p = p->ParentObject())
        if (Canvas* c = p->GetComponent<Canvas>()) root = c;
    if (root->m_renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
    if (Camera* c = root->m_worldCamera.Get()) return c;
    // A world canvas without a camera is seen through the main camera.
    return root->m_renderMode == RenderMode::WorldSpace ? Camera::Main() : nullptr;
}

bool Canvas::IsRootCanvas() const
{
    for (SceneObject* p = Object().ParentObject(); p; p = p->ParentObject())
        if (p->GetComponent<Canvas>()) return false;
    return true;
}

Canvas* Canvas::RootCanvas()
{
    Canvas* root = this;
    for (SceneObject* p = Object().ParentObject(); p; p = p->ParentObject())
        if (Canvas* c = p->GetComponent<Canvas>()) root = c;
    return root;
}

RectTransform* Canvas::GetRectTransform() const { return GetComponent<RectTransform>(); }

float Canvas::ScaleFactor() const
{
    const Canvas* root = this;
    for (SceneObject* p = Object().ParentObject(); p; p = p->ParentObject())
        if (Canvas* c = p->GetComponent<Canvas>()) root = c;
    if (!root->m_scaleWithScreenSize || root->m_renderMode == RenderMode::WorldSpace) return 1.0f;
    Vec2 screen = Screen::Size();
    Vec2 ref = root->m_referenceResolution;
    // Both sides are divisors below, so an unset reference size falls back to no scaling.
    if (ref.x <= 0.0f || ref.y <= 0.0f) return 1.0f;
    float m = Mathf::Clamp01(root->m_matchWidthOrHeight);
    float logW = std::log2(screen.x / ref.x);
    float logH = std::log2(screen.y / ref.y);
    // Blends width and height ratios as logarithms, so doubling one and halving the other cancel
    // out. With ratios 4 and 1 and a match of 0.5, the logs 2 and 0 blend to 1, giving a scale of
    // 2, not 2.5.
    return std::exp2(logW + (logH - logW) * m);
}

Vec2 Canvas::CanvasSize() const { return Screen::Size() / ScaleFactor(); }

void Canvas::PlaceRoot()
{
    if (!IsRootCanvas() || m_renderMode == RenderMode::WorldSpace) return;
    Transform& t = GetTransform();
    float s = ScaleFactor();
    Vec2 screen = Screen::Size();
    // A camera-mode canvas with no camera gets null here and is placed like an overlay.
    Camera* cam = WorldCamera();
    Vec3 pos;
    Quat rot = Quat::Identity();
    float worldScale = s;
    if (cam) {
        const Transform& ct = cam->GetTransform();
        rot = ct.Rotation();
        pos = ct.Position() + rot * Vec3::Forward() * m_planeDistance;
        float viewHeight = cam->Orthographic()
                               ? 2.0f * cam->OrthographicSize()
                               : 2.0f * m_planeDistance * std::tan(cam->FieldOfView() * Mathf::Deg2Rad * 0.5f);
        // The canvas is screen.y / s units tall and must fill the view height at its plane. An
        // orthographic size of 5 gives a height of 10; with 1000 pixels and s = 2 that is 10 / 500
        // = 0.02 world units per canvas unit.
        worldScale = viewHeight / (screen.y / s);
    } else {
        // Overlay: world units are screen pixels, the canvas centred on the screen.
        pos = {screen.x * 0.5f, screen.y * 0.5f, 0.0f};
    }
    // Written only on an exact difference, so an unchanged canvas does not touch its transform.
    if (!t.Position().Exactly(pos)) t.SetPosition(pos);
    if (!t.Rotation().Exactly(rot)) t.SetRotation(rot);
    Vec3 scale{worldScale, worldScale, worldScale};
    if (!t.LocalScale().Exactly(scale)) t.SetLocalScale(scale);
    // The position computed above is the centre of the view, so the pivot has to be the canvas's
    // centre.
    if (RectTransform* r = GetRectTransform()) r->m_pivot = {0.5f, 0.5f};
}

// Starts at the object itself and goes up. Alphas multiply, so two groups at 0.5 contribute 0.25,
// while one group refusing interaction or raycasts is enough to turn it off.
CanvasGroup::Effect CanvasGroup::EffectOn(const SceneObject& obj)
{
    Effect e;
    for (const SceneObject* o = &obj; o; o = o->ParentObject()) {
        bool stop = false;
        for (CanvasGroup* g : o->GetComponents<CanvasGroup>()) {
            // A disabled group counts for nothing, including its request to ignore parents.
            if (!g->Enabled()) continue;
            e.alpha *= g->m_alpha;
            e.interactable = e.interactable && g->m_interactable;
            e.blocksRaycasts = e.blocksRaycasts && g->m_blocksRaycasts;
            stop = stop || g->m_ignoreParentGroups;
        }
        // Checked after the inner loop, so the other groups on the same object still count; only
        // ancestors are cut off.
        if (stop) break;
    }
    return e;
}

} // namespace td
