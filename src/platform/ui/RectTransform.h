#pragma once
// Rectangle transforms: how a UI object is placed and sized inside its parent's rectangle.
//
// A UI object carries a RectTransform next to its Transform. The rectangle's size comes from the
// anchors (fractions of the parent's rectangle) plus m_sizeDelta; its pivot sits at m_anchoredPosition
// from the anchors' reference point. The result is written into the Transform's local position (x
// and y; z is left alone), so world positions, parenting and drawing all go through the Transform.
//
// Either side may move the object. Setting the anchored position places the Transform; code that
// sets the Transform's local position directly (or re-parents it) moves the rectangle, and the
// anchored position is taken back from the Transform at the next synchronisation. Templates author
// m_anchoredPosition, which wins over an authored "position" when the copy first synchronises.
//
// Units are those of the canvas: reference pixels of the 1080 × 1920 design for screen canvases.

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    Vec2 Min() const { return {x, y}; }
    Vec2 Max() const { return {x + width, y + height}; }
    Vec2 Size() const { return {width, height}; }
    Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

class RectTransform : public Component {
public:
    static void Reflect(TypeBuilder<RectTransform>& t);

    Vec2 m_anchorMin{0.5f, 0.5f};
    Vec2 m_anchorMax{0.5f, 0.5f};
    Vec2 m_anchoredPosition;
    Vec2 m_sizeDelta{100.0f, 100.0f};
    Vec2 m_pivot{0.5f, 0.5f};

    Vec2 AnchorMin() const { return m_anchorMin; }
    Vec2 AnchorMax() const { return m_anchorMax; }
    Vec2 Pivot() const { return m_pivot; }
    Vec2 SizeDelta() const { return m_sizeDelta; }
    Vec2 AnchoredPosition();
    void SetAnchorMin(Vec2 v);
    void SetAnchorMax(Vec2 v);
    void SetPivot(Vec2 v);
    void SetSizeDelta(Vec2 v);
    void SetAnchoredPosition(Vec2 v);
    // Edges of the rectangle relative to the anchors: lower left and upper right.
    Vec2 OffsetMin();
    Vec2 OffsetMax();
    void SetOffsetMin(Vec2 v);
    void SetOffsetMax(Vec2 v);

    // The rectangle in this object's local space (the pivot at the origin).
    Rect GetRect() const;
    Vec2 Size() const { return GetRect().Size(); }
    // World corners: lower left, upper left, upper right, lower right.
    void GetWorldCorners(Vec3 corners[4]);

    // The RectTransform of the parent object, if it has one.
    RectTransform* ParentRect() const;

    // Writes the anchored position into the Transform, first taking in any move made through the
    // Transform since the last time. The UI system calls it for every rectangle each frame.
    void Sync();
    // Sync of this rectangle's ancestors from the top down, then of this one.
    void SyncChain();

private:
    Vec2 AnchorReference() const;
    // The root canvas of a screen canvas places and sizes its object itself.
    class Canvas* ScreenRootCanvas() const;

    unsigned m_syncedVersion = 0;
    bool m_synced = false;
};

} // namespace td
