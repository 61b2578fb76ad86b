/*
 * Builds the default quad of a UI graphic, tests screen points against its rectangle and works out
 * the opacity it is drawn with. Geometry and hit tests both start from the RectTransform on the
 * same object, so without one a graphic draws nothing by default and takes no hits. Groups and
 * filters are looked up through the hierarchy at each call and not cached here.
 */
#include "platform/ui/Graphic.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"

namespace td {

TD_REGISTER_COMPONENT(Graphic)
TD_REGISTER_COMPONENT(Image)
TD_REGISTER_COMPONENT(Text)
TD_REGISTER_COMPONENT(Outline)
TD_REGISTER_ENUM(TextAnchor, {"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3},
                 {"MiddleCenter", 4}, {"MiddleRight", 5}, {"LowerLeft", 6}, {"LowerCenter", 7}, {"LowerRight", 8})

void Graphic::Reflect(TypeBuilder<Graphic>& t)
{
    t.Field("m_color", &Graphic::m_color);
    t.Field("m_raycastTarget", &Graphic::m_raycastTarget);
}

void Image::Reflect(TypeBuilder<Image>& t)
{
    t.Base<Graphic>();
    t.Field("m_sprite", &Image::m_sprite);
    t.Field("m_preserveAspect", &Image::m_preserveAspect);
}

void Text::Reflect(TypeBuilder<Text>& t)
{
    t.Base<Graphic>();
    t.Field("m_text", &Text::m_text);
    t.Field("m_fontSize", &Text::m_fontSize);
    t.Field("m_alignment", &Text::m_alignment);
}

void Outline::Reflect(TypeBuilder<Outline>& t)
{
    t.Field("m_effectColor", &Outline::m_effectColor);
    t.Field("m_effectDistance", &Outline::m_effectDistance);
    t.Field("m_shadowOffset", &Outline::m_shadowOffset);
}

void VertexHelper::AddTriangle(int a, int b, int c)
{
    m_indices.push_back(static_cast<uint32_t>(a));
    m_indices.push_back(static_cast<uint32_t>(b));
    m_indices.push_back(static_cast<uint32_t>(c));
}

void VertexHelper::AddQuad(const UIVertex corners[4])
{
    // Taken before the corners are added, so a quad can follow others in the buffer. With 4
    // vertices already there, the triangles are 4, 5, 6 and 6, 7, 4.
    int base = CurrentVertCount();
    for (int i = 0; i < 4; ++i) AddVert(corners[i]);
    AddTriangle(base, base + 1, base + 2);
    AddTriangle(base + 2, base + 3, base);
}

RectTransform* Graphic::GetRectTransform() const { return GetComponent<RectTransform>(); }

CanvasRenderer* Graphic::GetCanvasRenderer() const { return GetComponent<CanvasRenderer>(); }

Canvas* Graphic::GetCanvas() const { return Object().GetComponentInParent<Canvas>(true); }

void Graphic::OnPopulateMesh(VertexHelper& vh)
{
    vh.Clear();
    RectTransform* rt = GetRectTransform();
    if (!rt) return;
    Rect r = rt->GetRect();
    UIVertex v[4];
    const Vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The pivot is the origin: a 100 × 50 rectangle with a centred pivot runs from (-50, -25) to
    // (50, 25).
    const Vec2 p[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    for (int i = 0; i < 4; ++i) v[i] = UIVertex{Vec3{p[i].x, p[i].y, 0.0f}, m_color, uv[i]};
    vh.AddQuad(v);
}

// Does not look at m_raycastTarget; UISystem::RaycastAll checks that before it calls.
bool Graphic::Raycast(Vec2 screenPoint, const Camera* eventCamera)
{
    RectTransform* rt = GetRectTransform();
    if (!rt || !RectTransformUtility::RectangleContainsScreenPoint(*rt, screenPoint, eventCamera)) return false;
    bool ignoreGroups = false;
    for (const SceneObject* o = &Object(); o; o = o->ParentObject()) {
        // Kept apart from ignoreGroups until the whole object is done, so the other groups on the
        // same object still count whatever the component order. Only groups further up are
        // skipped.
        bool stopGroups = false;
        for (auto& c : o->Components()) {
            if (!c->IsAlive() || !c->Enabled()) continue;
            if (auto* group = ComponentCast<CanvasGroup>(c.get())) {
                if (ignoreGroups) continue;
                if (!group->BlocksRaycasts()) return false;
                stopGroups = stopGroups || group->m_ignoreParentGroups;
            } else if (auto* filter = ComponentCast<ICanvasRaycastFilter>(c.get())) {
                // Filters are still asked above a group that ignores its parents; only canvas
                // groups are cut off there.
                if (!filter->IsRaycastLocationValid(screenPoint, eventCamera)) return false;
            }
        }
        ignoreGroups = ignoreGroups || stopGroups;
    }
    return true;
}

float Graphic::DrawAlpha() const
{
    float a = m_color.a * CanvasGroup::EffectOn(Object()).alpha;
    // A missing renderer counts as 1. Colour alpha 0.8, groups 0.5 and renderer 0.5 give 0.2.
    if (CanvasRenderer* cr = GetCanvasRenderer()) a *= cr->GetAlpha();
    return a;
}

} // namespace td
