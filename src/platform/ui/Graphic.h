#pragma once
// UI graphics: images and texts. A graphic builds its geometry through an overridable call (the
// renderer draws what it builds) and answers hit tests through another (the UI system asks it
// whether a screen point touches it). Subclasses may override either.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "platform/ui/PointerEvents.h"

namespace td {

class Camera;
class Canvas;
class CanvasRenderer;
class RectTransform;

struct UIVertex {
    Vec3 position;  // in the graphic's local space
    Rgba color;
    Vec2 uv;
};

// The vertex buffer a graphic fills for drawing.
class VertexHelper {
public:
    void Clear()
    {
        m_vertices.clear();
        m_indices.clear();
    }
    int CurrentVertCount() const { return static_cast<int>(m_vertices.size()); }
    int CurrentIndexCount() const { return static_cast<int>(m_indices.size()); }
    void AddVert(const UIVertex& v) { m_vertices.push_back(v); }
    void AddTriangle(int a, int b, int c);
    // Corners in order lower left, upper left, upper right, lower right.
    void AddQuad(const UIVertex corners[4]);
    const std::vector<UIVertex>& Vertices() const { return m_vertices; }
    const std::vector<uint32_t>& Indices() const { return m_indices; }

private:
    std::vector<UIVertex> m_vertices;
    std::vector<uint32_t> m_indices;
};

class Graphic : public Component {
public:
    static void Reflect(TypeBuilder<Graphic>& t);

    Rgba m_color = Rgba::White();
    bool m_raycastTarget = true;

    Rgba Color() const { return m_color; }
    void SetColor(Rgba c) { m_color = c; }
    bool RaycastTarget() const { return m_raycastTarget; }
    void SetRaycastTarget(bool r) { m_raycastTarget = r; }

    RectTransform* GetRectTransform() const;
    CanvasRenderer* GetCanvasRenderer() const;
    // The nearest canvas at or above the graphic.
    Canvas* GetCanvas() const;

    // Builds the geometry to draw; the default is one quad over the rectangle in m_color.
    virtual void OnPopulateMesh(VertexHelper& vh);
    // Whether the screen point touches this graphic: inside its rectangle, and no hit filter on it
    // or above it (a canvas group that does not block hits, say) refuses the point.
    virtual bool Raycast(Vec2 screenPoint, const Camera* eventCamera);

    // The opacity it is drawn with: colour alpha × canvas renderer alpha × canvas groups' alpha.
    float DrawAlpha() const;
};

class Image : public Graphic {
public:
    static void Reflect(TypeBuilder<Image>& t);

    // Texture path under the assets root; empty draws the plain colour.
    std::string m_sprite;
    bool m_preserveAspect = false;

    const std::string& Sprite() const { return m_sprite; }
    void SetSprite(std::string s) { m_sprite = std::move(s); }
};

enum class TextAnchor {
    UpperLeft = 0,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// A text; the renderer lays it out with its font, so its geometry is built there.
class Text : public Graphic {
public:
    static void Reflect(TypeBuilder<Text>& t);

    std::string m_text;
    int m_fontSize = 14;
    TextAnchor m_alignment = TextAnchor::UpperLeft;

    const std::string& GetText() const { return m_text; }
    void SetText(std::string s) { m_text = std::move(s); }
    int FontSize() const { return m_fontSize; }
    void SetFontSize(int s) { m_fontSize = s; }
    TextAnchor Alignment() const { return m_alignment; }
    void SetAlignment(TextAnchor a) { m_alignment = a; }

    void OnPopulateMesh(VertexHelper& vh) override { vh.Clear(); }
};

// A rim of another colour round the glyphs of the text on the same object, drawn under them, so a
// text reads over any picture: the glyphs are drawn again in the effect colour at offsets all
// round, m_effectDistance canvas units out. A shadow offset moves that rim down and to the right.
class Outline : public Component {
public:
    static void Reflect(TypeBuilder<Outline>& t);

    Rgba m_effectColor{0, 0, 0, 1};
    float m_effectDistance = 3.0f;
    Vec2 m_shadowOffset{0, 0};
};

} // namespace td
