#pragma once
// Canvases and the components that change how a UI subtree draws and takes touches.
//
// A root canvas (one with no canvas above it) in a screen mode places its own object: over the
// screen for ScreenSpaceOverlay (world units are then screen pixels), or in front of its camera at
// m_planeDistance for ScreenSpaceCamera, in both cases scaled so that the reference resolution
// fills the screen (matching width, height or a blend of both). WorldSpace canvases sit where their
// Transform puts them. Nested canvases draw as part of their parent unless they override sorting.

#include <string>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/Camera.h"
#include "platform/resources/Reflect.h"

namespace td {

class RectTransform;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Component {
public:
    static void Reflect(TypeBuilder<Canvas>& t);

    RenderMode m_renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> m_worldCamera;
    float m_planeDistance = 100.0f;
    bool m_overrideSorting = false;
    std::string m_sortingLayerName = "Default";
    int m_sortingOrder = 0;
    Vec2 m_referenceResolution{Screen::REFERENCE_WIDTH, Screen::REFERENCE_HEIGHT};
    // 0 scales by width, 1 by height, between blends the two (in log space).
    float m_matchWidthOrHeight = 0.0f;
    // Off: one canvas unit is one screen pixel.
    bool m_scaleWithScreenSize = true;

    RenderMode GetRenderMode() const { return m_renderMode; }
    void SetRenderMode(RenderMode m) { m_renderMode = m; }
    // The camera the canvas is drawn with: none for overlays, and none for a camera canvas whose
    // camera is not set (it then draws as an overlay).
    Camera* WorldCamera() const;
    void SetWorldCamera(Camera* c) { m_worldCamera = Ref<Camera>(c); }
    // The camera to convert screen points with for this canvas's UI (null for overlays).
    Camera* EventCamera() const;

    bool IsRootCanvas() const;
    Canvas* RootCanvas();
    RectTransform* GetRectTransform() const;

    // Screen pixels per canvas unit (of the root canvas).
    float ScaleFactor() const;
    // Size of a root screen canvas in canvas units.
    Vec2 CanvasSize() const;

    bool OverrideSorting() const { return m_overrideSorting; }
    void SetOverrideSorting(bool o) { m_overrideSorting = o; }
    const std::string& SortingLayerName() const { return m_sortingLayerName; }
    void SetSortingLayerName(std::string n) { m_sortingLayerName = std::move(n); }
    int SortingOrder() const { return m_sortingOrder; }
    void SetSortingOrder(int o) { m_sortingOrder = o; }

    // Places a root screen canvas's object for the current screen size and camera.
    void PlaceRoot();

    void OnCreate() override;
};

// Opacity, interactivity and hit blocking of a whole subtree. Groups multiply down the hierarchy
// until one that ignores its parents.
class CanvasGroup : public Component {
public:
    static void Reflect(TypeBuilder<CanvasGroup>& t);

    float m_alpha = 1.0f;
    bool m_interactable = true;
    bool m_blocksRaycasts = true;
    bool m_ignoreParentGroups = false;

    float Alpha() const { return m_alpha; }
    void SetAlpha(float a) { m_alpha = a; }
    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool i) { m_interactable = i; }
    bool BlocksRaycasts() const { return m_blocksRaycasts; }
    void SetBlocksRaycasts(bool b) { m_blocksRaycasts = b; }

    struct Effect {
        float alpha = 1.0f;
        bool interactable = true;
        bool blocksRaycasts = true;
    };
    // What the enabled groups on the object and its ancestors add up to.
    static Effect EffectOn(const SceneObject& obj);
};

// The per-object draw state of a UI graphic; its alpha multiplies the graphic's colour.
class CanvasRenderer : public Component {
public:
    static void Reflect(TypeBuilder<CanvasRenderer>& t);

    float m_alpha = 1.0f;

    float GetAlpha() const { return m_alpha; }
    void SetAlpha(float a) { m_alpha = a; }
};

} // namespace td
