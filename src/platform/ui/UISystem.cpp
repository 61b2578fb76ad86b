/*
 * Turns the scene's canvases into a drawing order and the primary touch into pointer events. Each
 * frame starts with Layout, which places the rectangles, and then the touch phase leads to Press
 * or Release. Both find their target through TopObject, which rebuilds the draw order and walks it
 * backwards, so what is seen on top is hit first. The press lives in m_pressing, m_press and
 * m_click between those two calls. Canvases enter through RegisterCanvas, and the order of that
 * list settles ties in drawing.
 */
#include "platform/ui/UISystem.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/input/Touch.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace td {

// ---- Screen and rectangle points -------------------------------------------------------------

Ray RectTransformUtility::ScreenPointToRay(const Camera* cam, Vec2 screenPoint)
{
    if (cam) return cam->ScreenPointToRay(screenPoint);
    // Overlay canvases live in screen pixels at z = 0; look at them from in front.
    return Ray{{screenPoint.x, screenPoint.y, -100.0f}, Vec3::Forward()};
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(RectTransform& rect, Vec2 screenPoint, const Camera* cam,
                                                              Vec3& world)
{
    // The plane is read from the Transform, so moves of this rectangle or its ancestors since the
    // last layout must be written there first.
    rect.SyncChain();
    const Transform& t = rect.GetTransform();
    Vec3 normal = t.Rotation() * Vec3::Back();
    Ray ray = ScreenPointToRay(cam, screenPoint);
    // The distance along the ray is the plane's offset divided by the ray's approach to it. For an
    // unrotated overlay rectangle at z = 0, the ray starts at z = -100, denom is -1, the dot
    // product is -100 and d is 100. A ray parallel to the plane would divide by about zero, so it
    // returns early and leaves world unset.
    float denom = Vec3::Dot(ray.direction, normal);
    if (std::fabs(denom) < 1e-8f) return false;
    float d = Vec3::Dot(t.Position() - ray.origin, normal) / denom;
    world = ray.GetPoint(d);
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(RectTransform& rect, Vec2 screenPoint, const Camera* cam,
                                                              Vec2& local)
{
    Vec3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, cam, world)) return false;
    // The point already lies in the rectangle's plane, so its local z is about zero and can be
    // dropped.
    Vec3 l = rect.GetTransform().InverseTransformPoint(world);
    local = {l.x, l.y};
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(RectTransform& rect, Vec2 screenPoint, const Camera* cam)
{
    Vec2 local;
    return ScreenPointToLocalPointInRectangle(rect, screenPoint, cam, local) && rect.GetRect().Contains(local);
}

Vec2 RectTransformUtility::WorldToScreenPoint(const Camera* cam, Vec3 world)
{
    if (!cam) return {world.x, world.y};
    Vec3 s = cam->WorldToScreenPoint(world);
    return {s.x, s.y};
}

// ---- The system --------------------------------------------------------------------------------

UISystem::UISystem(Scene& scene)
{
    // Made first, so that the touch is sampled before the UI dispatches it in every frame.
    scene.GetSystem<InputSystem>();
}

void UISystem::RegisterCanvas(Canvas& canvas)
{
    // A canvas listed twice would be laid out and drawn twice.
    for (auto& c : m_canvases)
        if (c.Get() == &canvas) return;
    m_canvases.emplace_back(&canvas);
}

void UISystem::GatherRoots(std::vector<Canvas*>& out)
{
    // Dead refs go first because the loop below dereferences each entry. remove_if keeps the
    // survivors in their order, which the draw order relies on.
    m_canvases.erase(std::remove_if(m_canvases.begin(), m_canvases.end(), [](const Ref<Canvas>& c) { return !c; }),
                     m_canvases.end());
    out.clear();
    for (auto& c : m_canvases)
        if (c->IsActiveAndEnabled() && !c->Object().IsMarkedForRemoval() && c->IsRootCanvas()) out.push_back(c.Get());
}

std::vector<Canvas*> UISystem::RootCanvases()
{
    std::vector<Canvas*> out;
    GatherRoots(out);
    return out;
}

void UISystem::Layout()
{
    GatherRoots(m_layoutRoots);
    for (Canvas* root : m_layoutRoots) {
        // The root is sized before its tree is walked, since the rectangles below take their size
        // from their parent's.
        root->PlaceRoot();
        root->Object().VisitTree(false, [](const SceneObject& o) {
            for (auto& c : o.Components())
                if (auto* r = ComponentCast<RectTransform>(c.get()); r && c->IsAlive()) r->Sync();
            return true;
        });
    }
}

// Walks one subtree, adding its graphics to the given batch. The batch is passed by value, so a
// nested canvas that opens its own changes it for its subtree only, and its siblings stay in the
// outer one.
void UISystem::Collect(SceneObject& obj, uint32_t batch, Camera* cam, bool overlay)
{
    if (!obj.ActiveInHierarchy()) return;
    // The walk of a root begins at the object of the batch's own canvas, which must not be taken
    // for a nested one.
    if (Canvas* c = obj.GetComponent<Canvas>(); c && &c->Object() != &m_batches[batch].canvas->Object()) {
        // A switched-off canvas hides everything under it.
        if (!c->Enabled()) return;
        if (c->OverrideSorting()) {
            DrawBatch b;
            b.canvas = c;
            b.overlay = overlay;
            b.order = c->SortingOrder();
            b.seq = static_cast<uint32_t>(m_batches.size());
            // This may move the whole vector, which is why batches are referred to by index and
            // not by pointer.
            m_batches.push_back(b);
            batch = b.seq;
        }
    }
    for (auto& comp : obj.Components())
        if (auto* g = ComponentCast<Graphic>(comp.get()); g && comp->IsAlive() && g->Enabled())
            m_drawItems.push_back({{g, m_batches[batch].canvas, cam}, batch, static_cast<uint32_t>(m_drawItems.size())});
    for (Transform* child : obj.GetTransform().Children()) Collect(child->Object(), batch, cam, overlay);
}

const std::vector<UISystem::DrawItem>& UISystem::DrawOrder()
{
    // Every list here is kept from frame to frame for its storage.
    m_batches.clear();
    m_drawItems.clear();
    GatherRoots(m_drawRoots);
    for (Canvas* root : m_drawRoots) {
        DrawBatch b;
        b.canvas = root;
        // A world-space canvas without a camera is still part of the world, not an overlay.
        b.overlay = root->WorldCamera() == nullptr && root->GetRenderMode() != RenderMode::WorldSpace;
        b.order = root->SortingOrder();
        b.seq = static_cast<uint32_t>(m_batches.size());
        m_batches.push_back(b);
        Collect(root->Object(), b.seq, root->EventCamera(), b.overlay);
    }
    // Batches by kind, then sorting order, then the order they were met; inside a batch, the order
    // its graphics were met. Both are full orders, so no stable sort is needed.
    m_batchOrder.resize(m_batches.size());
    // Indices are sorted instead of the batches, because the draw items refer to batches by
    // position. With batch 0 an overlay, batch 1 a camera canvas of order 5 and batch 2 one of
    // order 1, the result is 2, 1, 0.
    for (size_t i = 0; i < m_batches.size(); ++i) m_batchOrder[i] = static_cast<uint32_t>(i);
    std::sort(m_batchOrder.begin(), m_batchOrder.end(), [&](uint32_t x, uint32_t y) {
        const DrawBatch& a = m_batches[x];
        const DrawBatch& b = m_batches[y];
        if (a.overlay != b.overlay) return !a.overlay;
        if (a.order != b.order) return a.order < b.order;
        return a.seq < b.seq;
    });
    // Inverts that list so that an item can look up its batch's place: in the example, batch 2
    // gets rank 0 and batch 0 gets rank 2.
    for (size_t rank = 0; rank < m_batchOrder.size(); ++rank) m_batches[m_batchOrder[rank]].rank = static_cast<uint32_t>(rank);
    std::sort(m_drawItems.begin(), m_drawItems.end(), [&](const PlacedItem& x, const PlacedItem& y) {
        const uint32_t rx = m_batches[x.batch].rank, ry = m_batches[y.batch].rank;
        return rx != ry ? rx < ry : x.seq < y.seq;
    });
    m_drawOrder.clear();
    for (const PlacedItem& p : m_drawItems) m_drawOrder.push_back(p.item);
    return m_drawOrder;
}

std::vector<UISystem::DrawItem> UISystem::RaycastAll(Vec2 screenPoint)
{
    Layout();
    const std::vector<DrawItem>& order = DrawOrder();
    std::vector<DrawItem> hits;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (it->graphic->RaycastTarget() && it->graphic->Raycast(screenPoint, it->eventCamera)) hits.push_back(*it);
    return hits;
}

namespace {

// Disabled handlers do not stop the search, which goes on to the parent. It returns the object,
// not the component, as Send then calls all the matching handlers on it.
template <class I>
SceneObject* HandlerAtOrAbove(SceneObject* obj)
{
    for (; obj; obj = obj->ParentObject())
        for (auto& c : obj->Components())
            if (c->IsAlive() && c->IsActiveAndEnabled() && ComponentCast<I>(c.get())) return obj;
    return nullptr;
}

template <class I, class F>
void Send(SceneObject* obj, F&& call)
{
    if (!obj) return;
    // Held by ref, as a handler may remove its own object or its neighbours. An object has a
    // handful of handlers at most; a few in place, more in a list.
    constexpr size_t IN_PLACE = 8;
    std::array<Ref<Component>, IN_PLACE> first;
    std::vector<Ref<Component>> more;
    size_t count = 0;
    for (auto& c : obj->Components())
        if (c->IsAlive() && c->IsActiveAndEnabled() && ComponentCast<I>(c.get())) {
            if (count < IN_PLACE) first[count] = Ref<Component>(c.get());
            else more.emplace_back(c.get());
            ++count;
        }
    // With ten handlers, 0 to 7 come from first, and 8 and 9 from more[0] and more[1]. Each ref is
    // resolved just before its call, so a handler removed by an earlier one is skipped.
    for (size_t i = 0; i < count; ++i)
        if (Component* c = (i < IN_PLACE ? first[i] : more[i - IN_PLACE]).Get()) call(*ComponentCast<I>(c));
}

} // namespace

SceneObject* UISystem::TopObject(Vec2 position, Camera** cam)
{
    // The topmost graphic that takes the point, found in the kept draw order (no lists made).
    Layout();
    const std::vector<DrawItem>& order = DrawOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (it->graphic->RaycastTarget() && it->graphic->Raycast(position, it->eventCamera)) {
            // Written only on a hit, so callers set their camera to null beforehand.
            if (cam) *cam = it->eventCamera;
            return &it->graphic->Object();
        }
    return nullptr;
}

void UISystem::Press(Vec2 position)
{
    Camera* cam = nullptr;
    SceneObject* top = TopObject(position, &cam);
    SceneObject* down = HandlerAtOrAbove<IPointerDownHandler>(top);
    SceneObject* click = HandlerAtOrAbove<IPointerClickHandler>(top);
    // Set even when nothing was hit, and stored with the rest before the handlers run, so they
    // already see the new press.
    m_pressing = true;
    m_pressPosition = position;
    m_pressCamera = cam;
    // An object that takes only clicks still counts as pressed and is the one sent the pointer up.
    m_press = Ref<SceneObject>(down ? down : click);
    m_click = Ref<SceneObject>(click);
    PointerEventData e{position, position, top, m_press.Get(), cam};
    Send<IPointerDownHandler>(down, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
}

void UISystem::Release(Vec2 position, bool click)
{
    Camera* cam = nullptr;
    SceneObject* top = click ? TopObject(position, &cam) : nullptr;
    PointerEventData e{position, m_pressPosition, top, m_press.Get(), m_pressCamera};
    SceneObject* press = m_press.Get();
    // The press is cleared before any handler runs; the event and the local pointer were filled
    // from it first.
    m_pressing = false;
    m_press.Reset();
    Send<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
    // Read after the pointer-up handlers, so a click target they removed is not called.
    SceneObject* clickTarget = m_click.Get();
    m_click.Reset();
    // Handler objects are compared, not the graphics hit: pressing a button's label and lifting on
    // its icon still clicks when both lead up to the same button.
    if (click && clickTarget && HandlerAtOrAbove<IPointerClickHandler>(top) == clickTarget)
        Send<IPointerClickHandler>(clickTarget, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
}

void UISystem::OnFrameBegin()
{
    Layout();
    Touch t = Input::PrimaryTouch();
    switch (t.phase) {
    case TouchPhase::Began:
        // A new touch while a press is still held ends the old one without a click, so its object
        // still gets its pointer up.
        if (m_pressing) Release(t.position, false);
        Press(t.position);
        break;
    case TouchPhase::Ended:
        if (m_pressing) Release(t.position, true);
        break;
    case TouchPhase::Canceled:
    case TouchPhase::None:
        // With no touch this branch runs every frame; the flag makes it act once, on the first
        // frame after the touch is gone.
        if (m_pressing) Release(t.position, false);
        break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: break;
    }
}

} // namespace td
