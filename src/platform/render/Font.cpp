/*
 * Loads TrueType faces, bakes their glyphs into one texture as texts first need them, and turns
 * UTF-8 into positioned quads. File and asset loading both end in FromMemory, which checks the
 * bytes before stb_truetype parses them. Layout decodes the text, breaks it into lines with
 * Resolve choosing a face for each character, then asks GlyphFor for atlas rectangles;
 * CachedLayout and Measure go through it too. The atlas, the glyph table and the working lists
 * belong to the font and change during a layout. BeginFrame belongs before a frame's layouts,
 * because emptying the atlas makes earlier quads point at the wrong pixels.
 */
#include "platform/render/Font.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "platform/device/Device.h"
#include "platform/device/Files.h"
#include "platform/device/Log.h"
#include "platform/render/FontCheck.h"
#include "platform/resources/AssetFiles.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace td {

namespace {

// Width and height in pixels. At one byte per pixel the atlas takes 4 MiB.
constexpr int ATLAS_SIZE = 2048;
// Empty pixels on every side of a glyph, so two neighbours lie at least two pixels apart and
// filtered sampling does not pick up the next letter's edge.
constexpr int PADDING = 1;
// Glyphs bigger than this are baked at this size and stretched; nobody reads a 300-pixel
// letter closely, and one would eat a good part of the atlas.
constexpr int MAX_BAKE_SIZE = 200;
// Serves twice: the decoder emits it for invalid bytes, and Resolve draws it for characters that
// no face has.
constexpr char32_t REPLACEMENT = 0xFFFD;

constexpr const char* UI_FONT = "Fonts/DejaVuSans.ttf";

// System fonts are the device's files, not game data, so they are read as plain files.
bool ReadSystemFile(const std::string& file, std::vector<uint8_t>& out)
{
    // A read that throws, finds nothing or yields an empty file ends the same way, as false, so
    // callers have one failure to handle.
    try {
        std::optional<std::string> bytes = Files::ReadAll(file);
        if (!bytes || bytes->empty()) return false;
        out.assign(bytes->begin(), bytes->end());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Scripts written without spaces: a line may break between any two of their characters.
bool BreaksAnywhere(char32_t c)
{
    // In Unicode order: CJK radicals through kana and the main ideographs, compatibility
    // ideographs, full- and half-width forms, and the supplementary ideographs. Hangul syllables
    // (from 0xAC00) lie outside these ranges, so Korean text wraps at its spaces.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

// 0x3000 is the full-width space of CJK text. The no-break space 0xA0 is left out, so it does not
// open a place to wrap.
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

std::shared_ptr<Font>& DefaultSlot()
{
    static std::shared_ptr<Font> font;
    return font;
}

// Set by the first attempt even if it fails, so a missing font is searched for and logged once,
// not at every text drawn.
bool g_defaultTried = false;

} // namespace

// A parsed font together with the bytes it was parsed from. stb_truetype keeps a pointer into
// those bytes and reads outlines from them on demand, so they must stay unchanged for as long as
// info is used.
struct Font::Face {
    std::vector<uint8_t> bytes;
    stbtt_fontinfo info{};
    int glyphs = 0;  // a damaged character map may name glyphs past these: they draw nothing
    int ascent = 0, descent = 0, lineGap = 0;
    int id = 0;  // 0 the font's own face, 1.. its fallbacks in order

    // Pixels per font unit: at 32 pixels, a face with 2048 units to the em gives 1/64.
    float Scale(float pixelSize) const { return stbtt_ScaleForMappingEmToPixels(&info, pixelSize); }
};

// Constructor and destructor are defined here because destroying m_face needs the complete Face,
// which the header only declares.
Font::Font() = default;
Font::~Font() = default;

std::shared_ptr<Font> Font::FromMemory(std::vector<uint8_t> bytes, int face, std::string* problem)
{
    auto refuse = [&](std::string why) -> std::shared_ptr<Font> {
        if (problem) *problem = std::move(why);
        return nullptr;
    };
    FontCheck::Face checked;
    if (std::string why = FontCheck::Problem(bytes.data(), bytes.size(), face, checked); !why.empty()) return refuse(why);
    auto f = std::make_unique<Face>();
    // The bytes move to their final home before stbtt_InitFont, since info will point at whatever
    // buffer it is given.
    f->bytes = std::move(bytes);
    f->glyphs = checked.glyphs;
    if (!stbtt_InitFont(&f->info, f->bytes.data(), checked.offset)) return refuse("not a font the text renderer can read");
    stbtt_GetFontVMetrics(&f->info, &f->ascent, &f->descent, &f->lineGap);
    // Descent is negative below the baseline, so the difference is the height of a line without
    // its gap; zero or less would stack lines on top of each other.
    if (f->ascent - f->descent <= 0) return refuse("ascent is not above descent");
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<Font> font(new Font());
    font->m_face = std::move(f);
    font->m_atlas = std::make_shared<Texture>(ATLAS_SIZE, ATLAS_SIZE,
                                              std::vector<uint8_t>(static_cast<size_t>(ATLAS_SIZE) * ATLAS_SIZE, 0),
                                              TextureFormat::Alpha8);
    font->m_atlas->SetWrap(TextureWrap::Clamp);
    // The table size must stay a power of two: GlyphFor wraps slot numbers with size - 1 as a bit
    // mask.
    font->m_glyphSlots.resize(GLYPH_SLOTS);
    // The layout cache's slots and the layout's working lists get their room now, with the font.
    font->m_layoutCache.resize(LAYOUT_CACHE);
    for (CachedText& e : font->m_layoutCache) {
        e.text.reserve(CACHED_TEXT_ROOM);
        e.layout.quads.reserve(CACHED_TEXT_ROOM);
    }
    font->m_decoded.reserve(CACHED_TEXT_ROOM * 2);
    font->m_chars.reserve(CACHED_TEXT_ROOM * 2);
    font->m_lines.reserve(8);
    font->m_shelves.reserve(64);
    return font;
}

std::shared_ptr<Font> Font::FromFile(const std::string& file, int face, std::string* problem)
{
    std::vector<uint8_t> bytes;
    if (!ReadSystemFile(file, bytes)) {
        if (problem) *problem = "cannot read it";
        return nullptr;
    }
    return FromMemory(std::move(bytes), face, problem);
}

std::shared_ptr<Font> Font::FromAsset(const std::string& file, int face, std::string* problem)
{
    std::optional<std::string> bytes;
    try {
        // Failure comes in two forms: an exception, whose message is passed on, and an empty
        // optional, reported as missing.
        bytes = AssetFiles::Read(file);
    } catch (const std::exception& e) {
        if (problem) *problem = e.what();
        return nullptr;
    }
    if (!bytes) {
        if (problem) *problem = "missing";
        return nullptr;
    }
    return FromMemory(std::vector<uint8_t>(bytes->begin(), bytes->end()), face, problem);
}

std::pair<std::string, int> Font::FindCjkFace()
{
    // In order of preference. The first path that exists is returned without being opened, so
    // loading it may still fail and the caller must handle that.
    static const std::pair<const char*, int> candidates[] = {
        {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
        {"/usr/share/fonts/opentype/noto/NotoSansCJKjp-Regular.otf", 0},
        {"/usr/share/fonts/truetype/noto/NotoSansJP-Regular.ttf", 0},
        {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0},
        {"/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf", 0},
        {"/usr/share/fonts/truetype/fonts-japanese-gothic.ttf", 0},
        {"/usr/share/fonts/truetype/takao-gothic/TakaoPGothic.ttf", 0},
        {"/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf", 0},
        {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},
        {"/system/fonts/NotoSansCJK-Regular.ttc", 0},
        {"/system/fonts/DroidSansFallback.ttf", 0},
    };
    for (const auto& [path, face] : candidates)
        if (Files::IsFile(path)) return {path, face};
    return {"", 0};
}

std::shared_ptr<Font> Font::Default()
{
    // After the first attempt this returns its outcome, null included, until ResetDefault.
    if (g_defaultTried) return DefaultSlot();
    g_defaultTried = true;
    std::string problem;
    std::shared_ptr<Font> font = FromAsset(UI_FONT, 0, &problem);
    if (!font) {
        // A stand-in keeps the texts readable, but whoever ships the data must hear of it.
        const std::string system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        // No problem pointer is passed, so the log line below still gives the reason the game's
        // own font failed.
        font = FromFile(system);
        EngineLog::Write("UI font " + AssetFiles::Name(UI_FONT) + ": " + problem + "; " +
                         (font ? "using " + system + " instead" : "texts are not drawn"));
        if (!font) return nullptr;
    }
    if (Device::SystemLanguage() == "ja") {
        auto [path, face] = FindCjkFace();
        if (!path.empty()) {
            if (auto cjk = FromFile(path, face, &problem)) font->AddFallback(cjk);
            else EngineLog::Write("Japanese font " + path + ": " + problem + "; Japanese characters show as boxes");
        } else {
            EngineLog::Write("no Japanese font on this system; Japanese characters show as boxes");
        }
    }
    DefaultSlot() = font;
    return font;
}

// Fonts already handed out live on through their shared pointers. The next Default call loads
// afresh and asks for the device language again.
void Font::ResetDefault()
{
    DefaultSlot().reset();
    g_defaultTried = false;
}

void Font::AddFallback(std::shared_ptr<Font> fallback)
{
    // A font that listed itself would own itself and never be freed.
    if (!fallback || fallback.get() == this) return;
    // The id becomes part of the glyph key. It keeps glyph 5 of this fallback apart from glyph 5
    // of the primary face, as both are baked into the primary font's atlas.
    fallback->m_face->id = static_cast<int>(m_fallbacks.size()) + 1;
    m_fallbacks.push_back(std::move(fallback));
}

namespace {
int FindGlyph(const stbtt_fontinfo& info, int glyphs, char32_t c)
{
    const int g = stbtt_FindGlyphIndex(&info, static_cast<int>(c));
    // Index 0 is TrueType's missing glyph, so an index out of range is treated just like a
    // character the face lacks.
    return g < glyphs ? g : 0;
}
} // namespace

// Tries the primary face, then each fallback's own face in order; fallbacks of a fallback are not
// searched. The result always names a face, with glyph 0 as the last resort.
std::pair<const Font::Face*, int> Font::Resolve(char32_t c) const
{
    if (int g = FindGlyph(m_face->info, m_face->glyphs, c)) return {m_face.get(), g};
    for (const auto& f : m_fallbacks)
        if (int g = FindGlyph(f->m_face->info, f->m_face->glyphs, c)) return {f->m_face.get(), g};
    // A space missing from every face must not turn into the replacement sign, whose width would
    // then be used for the gap.
    if (c != REPLACEMENT && !IsSpace(c)) {
        if (int g = FindGlyph(m_face->info, m_face->glyphs, REPLACEMENT)) return {m_face.get(), g};
    }
    return {m_face.get(), 0};
}

// Unlike Resolve, does not count the replacement sign as a match.
bool Font::HasGlyph(char32_t c) const
{
    if (FindGlyph(m_face->info, m_face->glyphs, c)) return true;
    for (const auto& f : m_fallbacks)
        if (FindGlyph(f->m_face->info, f->m_face->glyphs, c)) return true;
    return false;
}

float Font::LineHeight(float pixelSize) const
{
    const Face& f = *m_face;
    return static_cast<float>(f.ascent - f.descent + f.lineGap) * f.Scale(pixelSize);
}

void Font::BeginFrame()
{
    // The restart waits for this call because quads laid out earlier in the frame still refer to
    // the full atlas. The new generation number makes CachedLayout reject layouts made before it.
    if (!m_full) return;
    m_full = false;
    ++m_atlasGeneration;
    std::fill(m_glyphSlots.begin(), m_glyphSlots.end(), GlyphSlot{});
    m_glyphCount = 0;
    m_shelves.clear();
    // Baking writes just a glyph's own rectangle, so old pixels would otherwise show through in
    // the padding around new glyphs.
    std::fill(m_atlas->MutablePixels().begin(), m_atlas->MutablePixels().end(), uint8_t{0});
    m_atlas->MarkChanged();
}

// Packs glyphs left to right on horizontal shelves and returns the corner inside the padding.
// False means no room; nothing is changed then.
bool Font::Place(int w, int h, int& x, int& y)
{
    const int pw = w + PADDING * 2, ph = h + PADDING * 2;
    if (pw > ATLAS_SIZE || ph > ATLAS_SIZE) return false;
    for (Shelf& s : m_shelves) {
        // Shelves take glyphs a little shorter than themselves, so one size of text packs tightly.
        if (ph <= s.height && ph * 10 >= s.height * 7 && s.x + pw <= ATLAS_SIZE) {
            x = s.x + PADDING;
            y = s.y + PADDING;
            s.x += pw;
            return true;
        }
    }
    const int top = m_shelves.empty() ? 0 : m_shelves.back().y + m_shelves.back().height;
    if (top + ph > ATLAS_SIZE) return false;
    // The first glyph sets the shelf's height for good, and x starts just past that glyph.
    m_shelves.push_back({top, ph, pw});
    x = PADDING;
    y = top + PADDING;
    return true;
}

namespace {
// The multiplication carries the key's low bits, where glyph indices differ, into the upper half
// from which the slot is taken.
size_t GlyphHash(uint64_t key, size_t mask) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask; }
} // namespace

// Returns the cached glyph or bakes it now; null means the atlas had no room. The pointer holds
// only until the next call, which may grow the table and move its entries.
const Font::Glyph* Font::GlyphFor(const Face& face, int glyph, int pixelSize)
{
    // Glyph in the low 32 bits, size in the next 16, face id above. Face 1, size 32, glyph 5 gives
    // 0x0001002000000005.
    const uint64_t key = (static_cast<uint64_t>(face.id) << 48) | (static_cast<uint64_t>(pixelSize) << 32) |
                         static_cast<uint32_t>(glyph);
    size_t mask = m_glyphSlots.size() - 1;
    size_t at = GlyphHash(key, mask);
    // Linear probing. It ends because at least half the slots are free, and it leaves at on the
    // free slot where a new glyph goes.
    for (; m_glyphSlots[at].key; at = (at + 1) & mask)
        if (m_glyphSlots[at].key == key) return &m_glyphSlots[at].glyph;

    const float scale = face.Scale(static_cast<float>(pixelSize));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&face.info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    Glyph g;
    const int w = x1 - x0, h = y1 - y0;
    // Glyphs without an outline take no atlas room but are still stored, with placed false, so
    // they are not examined again.
    if (w > 0 && h > 0) {
        int ax = 0, ay = 0;
        if (!Place(w, h, ax, ay)) {
            // Nothing is stored for this glyph, so a later layout tries it again once BeginFrame
            // has emptied the atlas.
            m_full = true;
            return nullptr;
        }
        std::vector<uint8_t>& px = m_atlas->MutablePixels();
        stbtt_MakeGlyphBitmap(&face.info, px.data() + static_cast<size_t>(ay) * ATLAS_SIZE + static_cast<size_t>(ax), w, h,
                              ATLAS_SIZE, scale, scale, glyph);
        m_atlas->MarkRowsChanged(ay, h);
        // stb_truetype measures y downwards from the baseline. A letter spanning y0 = -18 to y1 =
        // 7 is 25 high and gets offset y -7, its bottom below the baseline.
        g.offset = {static_cast<float>(x0), static_cast<float>(-y1)};
        g.size = {static_cast<float>(w), static_cast<float>(h)};
        g.uvMin = {static_cast<float>(ax) / ATLAS_SIZE, static_cast<float>(ay) / ATLAS_SIZE};
        g.uvMax = {static_cast<float>(ax + w) / ATLAS_SIZE, static_cast<float>(ay + h) / ATLAS_SIZE};
        g.placed = true;
    }
    // With 1024 slots, the 513th glyph triggers this: 1026 > 1024.
    if ((m_glyphCount + 1) * 2 > m_glyphSlots.size()) {
        // Half full: twice the room (a page of text in a large script can get here).
        std::vector<GlyphSlot> old(m_glyphSlots.size() * 2);
        // After the swap old holds the filled table. Every entry is hashed again, since the wider
        // mask gives it another home slot.
        old.swap(m_glyphSlots);
        mask = m_glyphSlots.size() - 1;
        for (const GlyphSlot& e : old) {
            if (!e.key) continue;
            size_t i = GlyphHash(e.key, mask);
            while (m_glyphSlots[i].key) i = (i + 1) & mask;
            m_glyphSlots[i] = e;
        }
        // The free slot found earlier belonged to the smaller table, so the search is repeated.
        at = GlyphHash(key, mask);
        while (m_glyphSlots[at].key) at = (at + 1) & mask;
    }
    m_glyphSlots[at] = {key, g};
    ++m_glyphCount;
    return &m_glyphSlots[at].glyph;
}

namespace {

void DecodeUtf8Into(std::string_view s, std::u32string& out)
{
    out.clear();
    // Each code point takes at least one byte, so the byte count is always enough room.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the sequence length; 0 marks a stray continuation byte or
        // a byte that cannot start a sequence.
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // Keeps the lead byte's payload bits; each continuation byte then adds six. C3 A9 becomes
        // 0x03, then 0xC0 | 0x29 = 0xE9.
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cb & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms and surrogates are as invalid as broken bytes.
        if (ok && ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
                   (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(REPLACEMENT);
            // Skips a single byte, so a valid character right after broken ones survives: E2 82 41
            // decodes to two replacement signs and an A.
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<size_t>(len);
    }
}

} // namespace

std::u32string Font::DecodeUtf8(std::string_view s)
{
    std::u32string out;
    DecodeUtf8Into(s, out);
    return out;
}

TextLayout Font::Layout(std::string_view utf8, const TextStyle& style, Vec2 box)
{
    TextLayout out;
    Layout(utf8, style, box, out);
    return out;
}

const TextLayout& Font::CachedLayout(std::string_view utf8, const TextStyle& style, Vec2 box)
{
    // Counted up before use, so a used slot is never 0 and lastUse 0 can mean an empty slot.
    ++m_layoutUses;
    auto exactly = [](Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; };
    auto same = [&](const CachedText& e) {
        // Incomplete layouts never match, so a text that lacked glyphs is laid out again. Sizes
        // and boxes are compared exactly: the slightest change makes a new layout.
        return e.lastUse != 0 && e.atlasGeneration == m_atlasGeneration && !e.layout.incomplete && e.text == utf8 &&
               e.style.pixelSize == style.pixelSize && exactly(e.style.align, style.align) && e.style.wrap == style.wrap &&
               e.style.lineSpacing == style.lineSpacing && exactly(e.box, box);
    };
    for (CachedText& e : m_layoutCache)
        if (same(e)) {
            e.lastUse = m_layoutUses;
            return e.layout;
        }
    // The one left unused longest (or never used) makes room; its storage is reused.
    CachedText* slot = &*std::min_element(m_layoutCache.begin(), m_layoutCache.end(),
                                          [](const CachedText& x, const CachedText& y) { return x.lastUse < y.lastUse; });
    slot->text.assign(utf8.data(), utf8.size());
    slot->style = style;
    slot->box = box;
    slot->lastUse = m_layoutUses;
    Layout(utf8, style, box, slot->layout);
    // Laid out after any restart of the atlas the layout itself caused.
    slot->atlasGeneration = m_atlasGeneration;
    return slot->layout;
}

// Works in three passes: break the characters into lines with pen positions, measure each line,
// then place the quads. The working lists are members overwritten by every call, so one font must
// not lay out two texts at once.
void Font::Layout(std::string_view utf8, const TextStyle& style, Vec2 box, TextLayout& out)
{
    out.quads.clear();
    out.size = {};
    out.lines = 0;
    out.incomplete = false;
    const float px = std::max(style.pixelSize, 1.0f);
    // Size 300 is baked at 200 and stretched by 1.5; size 31.6 is baked at 32 and stretched by
    // 0.9875.
    const int bake = std::clamp(static_cast<int>(std::lround(px)), 1, MAX_BAKE_SIZE);
    const float stretch = px / static_cast<float>(bake);
    DecodeUtf8Into(utf8, m_decoded);
    const std::u32string& text = m_decoded;
    // Zero stands for no wrapping, either by style or because the box has no width.
    const float maxWidth = style.wrap && box.x > 0.0f ? box.x : 0.0f;

    // Measured at the exact size, not the baked one, so it needs no stretch. Kerning applies
    // within one face only, as glyph indices of different faces have nothing in common.
    auto advance = [&](char32_t c, char32_t next) {
        auto [face, g] = Resolve(c);
        const float scale = face->Scale(px);
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&face->info, g, &adv, &lsb);
        float a = static_cast<float>(adv) * scale;
        if (next) {
            auto [nface, ng] = Resolve(next);
            if (nface == face) a += static_cast<float>(stbtt_GetGlyphKernAdvance(&face->info, g, ng)) * scale;
        }
        return a;
    };

    // Break into lines: at line feeds, and where a line would run past the box. The lines are
    // runs of one list of characters; only the last line ever grows or splits.
    std::vector<PlacedChar>& chars = m_chars;
    std::vector<LineSpan>& lines = m_lines;
    chars.clear();
    lines.clear();
    lines.push_back({});
    float pen = 0.0f;
    size_t breakAt = std::u32string::npos;  // count of the line's chars after which it may break
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // Dropped, so CR LF counts as one line end.
        if (c == '\r') continue;
        if (c == '\n') {
            lines.back().end = chars.size();
            lines.push_back({chars.size(), chars.size(), 0.0f});
            pen = 0.0f;
            breakAt = std::u32string::npos;
            continue;
        }
        const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
        const float a = advance(c, next);
        const size_t lineBegin = lines.back().begin;
        const size_t lineCount = chars.size() - lineBegin;
        // Spaces may hang over the edge, and a line keeps at least one character, so a box
        // narrower than a letter still makes progress. The 0.01 absorbs float rounding when the
        // box is exactly as wide as the text.
        if (maxWidth > 0.0f && !IsSpace(c) && pen + a > maxWidth + 0.01f && lineCount > 0) {
            // Wrap: what follows the last break opportunity goes to a new line, without its
            // leading spaces.
            size_t keep = lineCount;
            // Without a break opportunity the word is cut right before c. With letters and spaces
            // 10 wide, "ab cd" in a box of 40 overflows at d: breakAt is 3, c moves from x 30 to
            // 0, and d follows at 10.
            if (breakAt != std::u32string::npos) keep = breakAt;
            const size_t split = lineBegin + keep;
            size_t firstKept = split;
            while (firstKept < chars.size() && IsSpace(chars[firstKept].c)) ++firstKept;
            chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(split), chars.begin() + static_cast<std::ptrdiff_t>(firstKept));
            const bool movedAny = split < chars.size();
            const float shift = movedAny ? chars[split].x : 0.0f;
            for (size_t k = split; k < chars.size(); ++k) chars[k].x -= shift;
            pen -= shift;
            if (!movedAny) pen = 0.0f;
            lines.back().end = split;
            lines.push_back({split, split, 0.0f});
            breakAt = std::u32string::npos;
        }
        chars.push_back({c, pen});
        pen += a;
        // A line may break after a space and on either side of a CJK character, so Latin text
        // directly before one can end its line there.
        if (IsSpace(c) || BreaksAnywhere(c) || (next && BreaksAnywhere(next))) breakAt = chars.size() - lines.back().begin;
    }
    lines.back().end = chars.size();

    // Widths without trailing spaces, so right and centred lines line up on their ink.
    for (LineSpan& line : lines) {
        line.width = 0.0f;
        // The decrement inside the test visits end - 1 down to begin without an unsigned index
        // passing below zero. A line of spaces keeps width 0.
        for (size_t k = line.end; k-- > line.begin;) {
            if (IsSpace(chars[k].c)) continue;
            const char32_t next = k + 1 < line.end ? chars[k + 1].c : 0;
            line.width = chars[k].x + advance(chars[k].c, next);
            break;
        }
    }

    // Line metrics come from the primary face even for fallback characters, so mixed scripts share
    // one baseline.
    const Face& primary = *m_face;
    const float scale = primary.Scale(px);
    const float ascent = static_cast<float>(primary.ascent) * scale;
    const float lineHeight = LineHeight(px) * style.lineSpacing;
    const float totalHeight = lineHeight * static_cast<float>(lines.size());
    // In a box 100 high, 40 pixels of text start at 60 for align 1 and at 30 for 0.5. Text taller
    // than the box gives a negative value and runs over.
    const float bottom = (box.y - totalHeight) * style.align.y;
    float widest = 0.0f;
    for (size_t li = 0; li < lines.size(); ++li) {
        const LineSpan& line = lines[li];
        widest = std::max(widest, line.width);
        const float x0 = std::round((box.x - line.width) * style.align.x);
        // Lines run downwards from the top of the block. With bottom 60, height 40, line height 20
        // and ascent 16, the baselines are 84 and 64.
        const float baseline = std::round(bottom + totalHeight - static_cast<float>(li) * lineHeight - ascent);
        for (size_t k = line.begin; k < line.end; ++k) {
            const PlacedChar& pc = chars[k];
            if (IsSpace(pc.c)) continue;
            auto [face, g] = Resolve(pc.c);
            const Glyph* glyph = GlyphFor(*face, g, bake);
            if (!glyph) {
                // The other glyphs are still placed, so the text appears with gaps rather than not
                // at all.
                out.incomplete = true;
                continue;
            }
            if (!glyph->placed) continue;
            GlyphQuad q;
            // Whole pixels keep unstretched bitmaps aligned with the screen's, and so sharp.
            const float gx = x0 + std::round(pc.x);
            q.min = {gx + glyph->offset.x * stretch, baseline + glyph->offset.y * stretch};
            q.max = q.min + Vec2{glyph->size.x * stretch, glyph->size.y * stretch};
            q.uvMin = glyph->uvMin;
            q.uvMax = glyph->uvMax;
            out.quads.push_back(q);
        }
    }
    out.size = {widest, totalHeight};
    out.lines = static_cast<int>(lines.size());
}

Vec2 Font::Measure(std::string_view utf8, const TextStyle& style, float maxWidth)
{
    // With maxWidth 0 the text breaks only at line feeds. The quads are thrown away, so the
    // alignment and the box height of 0 do not matter.
    TextStyle s = style;
    s.wrap = maxWidth > 0.0f;
    // Measuring also bakes the glyphs, which the draw right after needs anyway.
    return Layout(utf8, s, {maxWidth, 0.0f}).size;
}

} // namespace td
