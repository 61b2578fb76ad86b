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
    // The same layout written into `out`, whose storage is reused.
    void Layout(std::string_view utf8, const TextStyle& style, Vec2 box, TextLayout& out);
    // The layout of a text drawn frame after frame: kept from the last time the same text was laid
    // out in the same style and box, while the atlas still holds its glyphs where they were.
    // Valid until the next call on this font.
    const TextLayout& CachedLayout(std::string_view utf8, const TextStyle& style, Vec2 box);
    Vec2 Measure(std::string_view utf8, const TextStyle& style, float maxWidth = 0.0f);
    float LineHeight(float pixelSize) const;

    // Alpha8; changes as glyphs are added.
    const std::shared_ptr<Texture>& Atlas() const { return m_atlas; }
    // Before a frame's layouts: an atlas that filled up last frame starts over empty.
    void BeginFrame();
    int GlyphCount() const { return static_cast<int>(m_glyphCount); }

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
    // The glyphs placed in the atlas, by face, size and glyph, in an open-addressed table that
    // never holds more than half its slots: a glyph first drawn in a running frame takes nothing
    // from the heap. Key 0 is a free slot (a baked size is never 0).
    struct GlyphSlot {
        uint64_t key = 0;
        Glyph glyph;
    };
    static constexpr size_t GLYPH_SLOTS = 1024;

    Font();
    // The face and its glyph index that draw c (the primary's missing-glyph box if none does).
    std::pair<const Face*, int> Resolve(char32_t c) const;
    const Glyph* GlyphFor(const Face& face, int glyph, int pixelSize);
    bool Place(int w, int h, int& x, int& y);

    // A character in a line being laid out, and a laid-out line (a run of the characters).
    struct PlacedChar {
        char32_t c;
        float x;  // pen position in the line
    };
    struct LineSpan {
        size_t begin = 0, end = 0;
        float width = 0.0f;
    };
    struct CachedText {
        std::string text;
        TextStyle style;
        Vec2 box;
        uint64_t atlasGeneration = 0;
        uint64_t lastUse = 0;
        TextLayout layout;
    };
    static constexpr size_t LAYOUT_CACHE = 32;
    // Room each cached text keeps for its characters and quads: a new short text (a counter's
    // next value) is laid out without the heap; a longer one grows its slot once.
    static constexpr size_t CACHED_TEXT_ROOM = 48;

    std::unique_ptr<Face> m_face;
    std::vector<std::shared_ptr<Font>> m_fallbacks;
    std::shared_ptr<Texture> m_atlas;
    std::vector<GlyphSlot> m_glyphSlots;
    size_t m_glyphCount = 0;
    std::vector<Shelf> m_shelves;
    bool m_full = false;
    uint64_t m_atlasGeneration = 0;  // counts the times the atlas started over
    // Layout's working lists, kept for their storage.
    std::u32string m_decoded;
    std::vector<PlacedChar> m_chars;
    std::vector<LineSpan> m_lines;
    std::vector<CachedText> m_layoutCache;
    uint64_t m_layoutUses = 0;
};

} // namespace td
