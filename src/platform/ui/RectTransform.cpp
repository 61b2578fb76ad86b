/*
 * Derives UI rectangles from their parents and keeps each anchored position in step with the
 * Transform's local position. Sizes are computed on demand by recursing up the parents, ending at
 * a screen root canvas or an object whose parent has no rectangle. Sync tells which side moved by
 * comparing Transform versions, so the setters call it both before and after changing a field.
 */
#include "platform/ui/RectTransform.h"

#include <vector>

#include "platform/ui/Canvas.h"

namespace td {

TD_REGISTER_COMPONENT(RectTransform)

void RectTransform::Reflect(TypeBuilder<RectTransform>& t)
{
    t.Field("m_anchorMin", &RectTransform::m_anchorMin);
    t.Field("m_anchorMax", &RectTransform::m_anchorMax);
    t.Field("m_anchoredPosition", &RectTransform::m_anchoredPosition);
    t.Field("m_sizeDelta", &RectTransform::m_sizeDelta);
    t.Field("m_pivot", &RectTransform::m_pivot);
}

RectTransform* RectTransform::ParentRect() const
{
    SceneObject* p = Object().ParentObject();
    return p ? p->GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::ScreenRootCanvas() const
{
    Canvas* c = GetComponent<Canvas>();
    // Nested and world space canvases give null here and are sized like any other rectangle.
    return c && c->IsRootCanvas() && c->GetRenderMode() != RenderMode::WorldSpace ? c : nullptr;
}

Rect RectTransform::GetRect() const
{
    Vec2 size = m_sizeDelta;
    if (Canvas* c = ScreenRootCanvas()) {
        size = c->CanvasSize();
    } else if (RectTransform* parent = ParentRect()) {
        Vec2 ps = parent->GetRect().Size();
        // With a parent 1080 wide, anchors 0 and 1 and a delta of -40, the width is 1040. When
        // both anchors are equal, the delta alone is the size.
        size = Vec2::Scale(ps, m_anchorMax - m_anchorMin) + m_sizeDelta;
    }
    return {-m_pivot.x * size.x, -m_pivot.y * size.y, size.x, size.y};
}

Vec2 RectTransform::AnchorReference() const
{
    RectTransform* parent = ParentRect();
    if (!parent) return Vec2::Zero();
    Rect pr = parent->GetRect();
    // The point between the anchors that the pivot divides in the same proportion.
    Vec2 anchor{m_anchorMin.x + (m_anchorMax.x - m_anchorMin.x) * m_pivot.x,
                m_anchorMin.y + (m_anchorMax.y - m_anchorMin.y) * m_pivot.y};
    // For a parent spanning -100 to 100, anchors 0 and 0.5 with pivot 0.5 give the fraction 0.25,
    // so the reference is -50.
    return pr.Min() + Vec2::Scale(pr.Size(), anchor);
}

void RectTransform::Sync()
{
    Transform& t = GetTransform();
    if (Canvas* c = ScreenRootCanvas()) {
        c->PlaceRoot();
        m_syncedVersion = t.Version();
        m_synced = true;
        return;
    }
    Vec2 ref = AnchorReference();
    Vec3 lp = t.LocalPosition();
    // On the first Sync there is no recorded version to compare, so m_anchoredPosition wins over
    // the Transform.
    if (m_synced && t.Version() != m_syncedVersion) m_anchoredPosition = Vec2{lp.x, lp.y} - ref;
    Vec3 want{ref.x + m_anchoredPosition.x, ref.y + m_anchoredPosition.y, lp.z};
    if (!want.Exactly(lp)) t.SetLocalPosition(want);
    // Recorded after the write above, or the next Sync would take that write for a move from
    // outside.
    m_syncedVersion = t.Version();
    m_synced = true;
}

// Stops at the first parent object without a RectTransform; rectangles above such a gap are not
// synced.
void RectTransform::SyncChain()
{
    // Top down; by recursion, as UI trees are shallow, so asking costs no list.
    if (RectTransform* parent = ParentRect()) parent->SyncChain();
    Sync();
}

Vec2 RectTransform::AnchoredPosition()
{
    Sync();
    return m_anchoredPosition;
}

void RectTransform::SetAnchoredPosition(Vec2 v)
{
    // Without this, a pending Transform move would be taken in by the second Sync and overwrite v.
    Sync();
    m_anchoredPosition = v;
    Sync();
}

void RectTransform::SetAnchorMin(Vec2 v)
{
    // Takes in a pending move against the old anchors. The anchored position then stays the same,
    // and the object moves with its new reference point.
    Sync();
    m_anchorMin = v;
    Sync();
}

void RectTransform::SetAnchorMax(Vec2 v)
{
    Sync();
    m_anchorMax = v;
    Sync();
}

void RectTransform::SetPivot(Vec2 v)
{
    Sync();
    m_pivot = v;
    Sync();
}

void RectTransform::SetSizeDelta(Vec2 v)
{
    Sync();
    m_sizeDelta = v;
    Sync();
}

Vec2 RectTransform::OffsetMin()
{
    Sync();
    return m_anchoredPosition - Vec2::Scale(m_sizeDelta, m_pivot);
}

Vec2 RectTransform::OffsetMax()
{
    Sync();
    return m_anchoredPosition + Vec2::Scale(m_sizeDelta, Vec2::One() - m_pivot);
}

void RectTransform::SetOffsetMin(Vec2 v)
{
    // OffsetMin has already synced. The upper right edge stays put: with position 10, size 100 and
    // pivot 0.5 the edges are -40 and 60; setting -20 gives size 80 and position 20, so the edges
    // are -20 and 60.
    Vec2 offset = v - OffsetMin();
    m_sizeDelta -= offset;
    m_anchoredPosition += Vec2::Scale(offset, Vec2::One() - m_pivot);
    Sync();
}

void RectTransform::SetOffsetMax(Vec2 v)
{
    Vec2 offset = v - OffsetMax();
    m_sizeDelta += offset;
    m_anchoredPosition += Vec2::Scale(offset, m_pivot);
    Sync();
}

void RectTransform::GetWorldCorners(Vec3 corners[4])
{
    // World corners depend on the ancestors' Transforms as well, so those must be up to date
    // first.
    SyncChain();
    Rect r = GetRect();
    const Transform& t = GetTransform();
    corners[0] = t.TransformPoint({r.x, r.y, 0});
    corners[1] = t.TransformPoint({r.x, r.y + r.height, 0});
    corners[2] = t.TransformPoint({r.x + r.width, r.y + r.height, 0});
    corners[3] = t.TransformPoint({r.x + r.width, r.y, 0});
}

} // namespace td
