#pragma once
// The UI of a scene: layout, draw order, hit testing and touch dispatch.
//
// A SceneSystem (one per scene, made by the first canvas that comes alive). At the start of each
// frame, right after the input system sampled the primary touch, it
//   1. synchronises every rectangle of every live canvas, top down;
//   2. hands the touch to the UI: on Began, pointer down to the nearest down handler at or above
//      the topmost graphic under the touch; on Ended, pointer up to that object and a click to the
//      nearest click handler at or above the topmost graphic, when it is the one the touch went
//      down on; Canceled (or the touch vanishing) ends the press without a click.
// So a button's click listeners run at the start of the frame in which the finger is lifted,
// before any component's update.
//
// Draw order: canvases that draw with a camera or in the world first, then overlays; among those
// by sorting order, then in the order they came alive. Inside a canvas, depth first in child order,
// so later siblings draw over earlier ones. A nested canvas that overrides sorting draws its
// subtree as a canvas of its own. The topmost hit is the last drawn raycast target under the touch.

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/ui/PointerEvents.h"

namespace td {

class Canvas;
class Graphic;
class RectTransform;

namespace RectTransformUtility {
// The ray a screen point casts: from the camera, or straight into the screen for overlays (null).
Ray ScreenPointToRay(const Camera* cam, Vec2 screenPoint);
bool ScreenPointToWorldPointInRectangle(RectTransform& rect, Vec2 screenPoint, const Camera* cam, Vec3& world);
// The point in the rectangle's local space (pivot at the origin) under the screen point; false
// when the ray misses the rectangle's plane.
bool ScreenPointToLocalPointInRectangle(RectTransform& rect, Vec2 screenPoint, const Camera* cam, Vec2& local);
bool RectangleContainsScreenPoint(RectTransform& rect, Vec2 screenPoint, const Camera* cam);
// Screen pixels of a world point: through the camera, or the point's x and y for overlays.
Vec2 WorldToScreenPoint(const Camera* cam, Vec3 world);
} // namespace RectTransformUtility

class UISystem : public SceneSystem {
public:
    explicit UISystem(Scene& scene);

    void OnFrameBegin() override;

    void RegisterCanvas(Canvas& canvas);

    struct DrawItem {
        Graphic* graphic = nullptr;
        Canvas* canvas = nullptr;       // the canvas it is drawn with (root or sorting override)
        Camera* eventCamera = nullptr;  // null for overlays
    };
    // Live root canvases, in the order they came alive.
    std::vector<Canvas*> RootCanvases();
    // Synchronises every rectangle under the live canvases.
    void Layout();
    // Every enabled graphic on an active object under a live canvas, first drawn first. The list
    // is the system's own, valid until the next call.
    const std::vector<DrawItem>& DrawOrder();
    // Raycast targets under the screen point, topmost first.
    std::vector<DrawItem> RaycastAll(Vec2 screenPoint);

    // The object the current touch went down on (null when no touch is held on the UI).
    SceneObject* PressedObject() const { return m_press.Get(); }

private:
    void Press(Vec2 position);
    void Release(Vec2 position, bool click);
    SceneObject* TopObject(Vec2 position, Camera** cam);

    void GatherRoots(std::vector<Canvas*>& out);
    void Collect(SceneObject& obj, uint32_t batch, Camera* cam, bool overlay);

    // DrawOrder's lists. A batch is a root canvas, or a nested one that sorts on its own.
    struct DrawBatch {
        Canvas* canvas = nullptr;
        bool overlay = false;
        int order = 0;
        uint32_t seq = 0;   // the order batches were met in
        uint32_t rank = 0;  // the place in the drawing order
    };
    struct PlacedItem {
        DrawItem item;
        uint32_t batch = 0;
        uint32_t seq = 0;  // the order graphics were met in
    };
    std::vector<Canvas*> m_drawRoots;
    std::vector<DrawBatch> m_batches;
    std::vector<uint32_t> m_batchOrder;
    std::vector<PlacedItem> m_drawItems;
    std::vector<DrawItem> m_drawOrder;
    std::vector<Ref<Canvas>> m_canvases;
    std::vector<Canvas*> m_layoutRoots;  // Layout's list, kept to reuse its storage every frame
    bool m_pressing = false;
    Ref<SceneObject> m_press;
    Ref<SceneObject> m_click;
    Vec2 m_pressPosition;
    Camera* m_pressCamera = nullptr;
};

} // namespace td
