#pragma once
// Text: TrueType faces rasterised on demand into one glyph atlas, and line layout with wrapping
// and alignment inside a box.
//
// Glyphs are baked at the pixel size they are drawn at, so UI text stays sharp at any window
// size. A font can carry fallback faces for characters its own face lacks (the system's CJK face
// for Japanese text).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/Texture.h"

namespace td {

struct GlyphQuad {
    // Pixels relative to the layout box's bottom-left corner, y up.
    Vec2 min, max;
    // Atlas coordinates, v down (row 0 is the atlas's top).
    Vec2 uvMin, uvMax;
};

struct TextLayout {
    std::vector<GlyphQuad> quads;
    Vec2 size;  // of the laid-out lines, pixels
    int lines = 0;
    // A glyph did not fit in the atlas this time; the next frame lays it out again.
    bool incomplete = false;
};

struct TextStyle {
    float pixelSize = 32.0f;  // em size in pixels
    // Where the lines sit in the box: 0 left/bottom, 0.5 centre, 1 right/top.
    Vec2 align{0.0f, 1.0f};
    bool wrap = true;
    float lineSpacing = 1.0f;
};

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Null when the file is missing, is not a font or is damaged; `problem` then says why.
    // `face` picks one face of a collection. FromFile reads a file of the system (installed
    // fonts); FromAsset one of the game's data.
    static std::shared_ptr<Font> FromFile(const std::string& file, int face = 0, std::string* problem = nullptr);
    static std::shared_ptr<Font> FromAsset(const std::string& file, int face = 0, std::string* problem = nullptr);
    static std::shared_ptr<Font> FromMemory(std::vector<uint8_t> bytes, int face = 0, std::string* problem = nullptr);
    // The bundled UI font (Fonts/DejaVuSans.ttf under the assets root), with the system's CJK
    // face as a fallback when the device language is Japanese and such a face is installed.
    // Null only when no font file can be read at all.
    static std::shared_ptr<Font> Default();
    static void ResetDefault();
    // A Japanese-capable face installed on this system (path and face index), or an empty path.
    static std::pair<std::string, int> FindCjkFace();

    // Characters the primary face lacks are looked up in the fallbacks, in order.
    void AddFallback(std::shared_ptr<Font> fallback);
    size_t FallbackCount() const { return m_fallbacks.size(); }
    bool HasGlyph(char32_t c) const;

    TextLayout Layout(std::string_view utf8, const TextStyle& style, Vec2 box);
    Vec2 Measure(std::string_view utf8, const TextStyle& style, float maxWidth = 0.0f);
    float LineHeight(float pixelSize) const;

    // Alpha8; changes as glyphs are added.
    const std::shared_ptr<Texture>& Atlas() const { return m_atlas; }
    // Before a frame's layouts: an atlas that filled up last frame starts over empty.
    void BeginFrame();
    int GlyphCount() const { return static_cast<int>(m_glyphs.size()); }

    // UTF-8 to code points; invalid bytes become U+FFFD.
    static std::u32string DecodeUtf8(std::string_view utf8);

private:
    struct Face;
    struct Glyph {
        Vec2 offset;  // bitmap's bottom-left from the pen position, pixels, y up
        Vec2 size;
        Vec2 uvMin, uvMax;
        bool placed = false;
    };
    struct Shelf {
        int y, height, x;
    };

    Font();
    // The face and its glyph index that draw c (the primary's missing-glyph box if none does).
    std::pair<const Face*, int> Resolve(char32_t c) const;
    const Glyph* GlyphFor(const Face& face, int glyph, int pixelSize);
    bool Place(int w, int h, int& x, int& y);

    std::unique_ptr<Face> m_face;
    std::vector<std::shared_ptr<Font>> m_fallbacks;
    std::shared_ptr<Texture> m_atlas;
    std::unordered_map<uint64_t, Glyph> m_glyphs;
    std::vector<Shelf> m_shelves;
    bool m_full = false;
};

} // namespace td
