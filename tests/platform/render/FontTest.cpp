#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/device/Log.h"
#include "platform/render/Font.h"
#include "platform/resources/AssetFiles.h"
#include "platform/resources/Resources.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ShippedFont()
{
    std::ifstream in(fs::path(TD_SOURCE_DIR) / "assets/Fonts/DejaVuSans.ttf", std::ios::binary);
    // The empty braces are the end-of-stream iterator, so the whole file is read; a file that
    // cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Font files store numbers high byte first: the bytes 01 02 read as 0x0102, which is 258.
unsigned U16(const Bytes& b, size_t at) { return static_cast<unsigned>(b[at] << 8 | b[at + 1]); }
size_t U32(const Bytes& b, size_t at) { return size_t(U16(b, at)) << 16 | U16(b, at + 2); }
// The casts keep only the low 16 bits, so a caller may pass a 32-bit offset to write its lower
// half.
void Put16(Bytes& b, size_t at, unsigned v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Where a table starts, and the record that describes it.
size_t Table(const Bytes& b, const char* tag, size_t* record = nullptr)
{
    // The table count is at byte 4 and the 16-byte records follow a 12-byte header. In a record
    // the tag comes first and the offset 8 bytes in, so the second record starts at 28 and its
    // offset is read at 36.
    for (unsigned i = 0, n = U16(b, 4); i < n; ++i) {
        const size_t rec = 12 + size_t(i) * 16;
        if (std::string(reinterpret_cast<const char*>(&b[rec]), 4) == tag) {
            if (record) *record = rec;
            return U32(b, rec + 8);
        }
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

// The field at byte 50 of 'head' tells how 'loca' stores offsets. The short form keeps half the
// offset in 16 bits, so an entry of 100 means byte 200 of 'glyf'; the long form keeps the full
// offset in 32 bits.
size_t GlyphAt(const Bytes& b, unsigned g)
{
    const bool shortLoca = U16(b, Table(b, "head") + 50) == 0;
    const size_t loca = Table(b, "loca");
    return Table(b, "glyf") + (shortLoca ? size_t(U16(b, loca + g * 2)) * 2 : U32(b, loca + g * 4));
}

// The first glyph whose outline is made of other glyphs (accented letters are).
unsigned FirstComposite(const Bytes& b)
{
    // Equal neighbouring 'loca' entries mean a glyph without an outline, whose position holds
    // another glyph's data, so it is skipped before the contour count is read. A negative count
    // marks a composite. Reading g + 1 is fine for the last glyph because 'loca' has one entry
    // more than there are glyphs.
    for (unsigned g = 1; g < U16(b, Table(b, "maxp") + 4); ++g)
        if (GlyphAt(b, g) != GlyphAt(b, g + 1) && static_cast<int16_t>(U16(b, GlyphAt(b, g))) < 0) return g;
    ADD_FAILURE() << "no composite glyph";
    return 0;
}

// The character map the reader uses (the last Unicode one), as the reader picks it.
size_t UnicodeMap(const Bytes& b)
{
    const size_t cmap = Table(b, "cmap");
    size_t chosen = 0;
    for (unsigned i = 0, n = U16(b, cmap + 2); i < n; ++i) {
        const size_t rec = cmap + 4 + size_t(i) * 8;
        const unsigned platform = U16(b, rec), encoding = U16(b, rec + 2);
        // Each later match overwrites the earlier one, which is what makes the last one win.
        // Record offsets count from the start of 'cmap', so its position is added; 0 is returned
        // when nothing matches.
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) chosen = cmap + U32(b, rec + 4);
    }
    return chosen;
}

// The shipped font's reader uses its full-range map; its segment map (format 4) is only read
// when the others are pointed at it.
size_t UseSegmentMap(Bytes& b)
{
    const size_t cmap = Table(b, "cmap");
    size_t segmentMap = 0;
    for (unsigned i = 0, n = U16(b, cmap + 2); i < n; ++i)
        if (U16(b, cmap + U32(b, cmap + 4 + size_t(i) * 8 + 4)) == 4) segmentMap = U32(b, cmap + 4 + size_t(i) * 8 + 4);
    // Every record gets the same offset, so whichever one is picked leads to the segment map.
    // Callers get back its position in the file, not within 'cmap'.
    for (unsigned i = 0, n = U16(b, cmap + 2); i < n; ++i) {
        const size_t rec = cmap + 4 + size_t(i) * 8;
        Put16(b, rec + 4, static_cast<unsigned>(segmentMap >> 16));
        Put16(b, rec + 6, static_cast<unsigned>(segmentMap));
    }
    return UnicodeMap(b);
}

// Lays out text that touches many glyphs, composites and kerning pairs.
void Exercise(Font& font, float size = 90.0f)
{
    std::string text = "AVATAR Wave To. ∑ ☃ 日本 ";
    // Everything from 0xA0 up to the limit fits in two bytes: é is 0xE9, which gives 0xC3 0xA9.
    // The control characters 0x80 to 0x9F are left out.
    for (char32_t c = 33; c < 0x250; ++c) {
        // UTF-8 of the Latin letters, accented ones included (those are composites).
        if (c < 0x80) text += static_cast<char>(c);
        else if (c >= 0xA0) text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    font.Layout(text, {size}, {4000.0f, 4000.0f});
}

} // namespace

TEST(FontTest, TheShippedFontPassesItsCheckAndDraws)
{
    const Bytes bytes = ShippedFont();
    std::string problem;
    auto font = Font::FromMemory(bytes, 0, &problem);
    ASSERT_TRUE(font) << problem;
    Exercise(*font);
    EXPECT_GT(font->GlyphCount(), 90);
    EXPECT_TRUE(font->HasGlyph(U'É'));
}

TEST(FontTest, DamagedFontsAreRefusedWithWhatIsWrong)
{
    const Bytes shipped = ShippedFont();
    // The problem text is a fragment that the refusal must contain, so a case fails if the font is
    // refused for some other reason.
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* problem;
    } cases[] = {
        {"cut short", [](Bytes& b) { b.resize(1000); }, "table 'GPOS' runs past the end of the file"},
        {"table count", [](Bytes& b) { Put16(b, 4, 0xFFFF); }, "the table directory runs past the end of the file"},
        {"no cmap", [](Bytes& b) { size_t r = 0; Table(b, "cmap", &r); b[r] = 'x'; }, "a required table is missing"},
        {"units per em", [](Bytes& b) { Put16(b, Table(b, "head") + 18, 0); }, "units per em out of range: 0"},
        {"no metrics", [](Bytes& b) { Put16(b, Table(b, "hhea") + 34, 0); }, "the horizontal metrics have no entries"},
        {"too many glyphs", [](Bytes& b) { Put16(b, Table(b, "maxp") + 4, 0xFFFF); }, "the 'hmtx' table is shorter"},
        {"cmap groups", [](Bytes& b) { Put16(b, UnicodeMap(b) + 12, 0x0FFF); }, "the character map runs past the 'cmap' table"},
        {"cmap format", [](Bytes& b) { Put16(b, UnicodeMap(b), 2); }, "unsupported character map format 2"},
        {"cmap search", [](Bytes& b) { Put16(b, UseSegmentMap(b) + 8, 2); }, "search fields do not match"},
        {"cmap range", [](Bytes& b) {
             // Point the first segment that indexes glyph ids far past the table.
             const size_t map = UseSegmentMap(b), segments = U16(b, map + 6) / 2;
             // Before the range offsets come a 14-byte header, three arrays of two bytes per
             // segment and two bytes of padding. With 10 segments they start 76 bytes into the
             // map.
             const size_t ranges = map + 16 + segments * 6;
             for (size_t s = 0; s < segments; ++s)
                 if (U16(b, ranges + s * 2)) { Put16(b, ranges + s * 2, 0xFFF0); return; }
             // When no segment uses a range offset, the first is made to.
             Put16(b, ranges, 0xFFF0);
         }, "points past the 'cmap' table"},
        {"loca past glyf", [](Bytes& b) { Put16(b, Table(b, "loca") + 37 * 2, 0xFFFF); }, "its data lies outside 'glyf'"},
        {"end points", [](Bytes& b) { Put16(b, GlyphAt(b, 36) + 10, 0xFFFF); }, "glyph 36: "},
        {"self reference", [](Bytes& b) {
             const unsigned g = FirstComposite(b);
             // A composite's first component follows the 10-byte glyph header: flags at 10, glyph
             // number at 12. Writing the glyph's own number there makes a loop of length one.
             Put16(b, GlyphAt(b, g) + 12, g);
         }, "its components refer back to themselves"},
        {"component past glyphs", [](Bytes& b) { Put16(b, GlyphAt(b, FirstComposite(b)) + 12, 0xFFFE); }, "a component names glyph 65534"},
        {"matched points", [](Bytes& b) {
             // Flag value 2 says the component's arguments are x and y offsets. With it cleared
             // they are point numbers to be matched, and the other flags stay as they were.
             const size_t at = GlyphAt(b, FirstComposite(b)) + 10;
             Put16(b, at, U16(b, at) & ~2u);
         }, "placed by matching points"},
        {"kerning lookups", [](Bytes& b) {
             // Byte 8 of the 'GPOS' header holds the offset of the lookup list, counted from the
             // start of the table.
             const size_t gpos = Table(b, "GPOS");
             Put16(b, gpos + 8, 0xFFF0);
         }, "the 'GPOS' table points past itself"},
    };
    for (const auto& c : cases) {
        // Each case starts from an undamaged copy, so the helpers can find their tables and no
        // damage carries over.
        Bytes b = shipped;
        c.damage(b);
        std::string problem;
        EXPECT_EQ(Font::FromMemory(b, 0, &problem), nullptr) << c.what;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
    std::string problem;
    EXPECT_EQ(Font::FromMemory(shipped, 1, &problem), nullptr);
    EXPECT_EQ(problem, "no face 1 in a single-face font");
    // Undamaged, the segment map reads as well as the full one.
    Bytes segments = shipped;
    // This also shows that the segment map cases above are refused for their damage and not for
    // the format.
    UseSegmentMap(segments);
    auto font = Font::FromMemory(segments, 0, &problem);
    ASSERT_TRUE(font) << problem;
    EXPECT_TRUE(font->HasGlyph(U'É'));
}

// Random damage anywhere in the file: every result is either refused or draws without touching
// memory outside the file (the sanitizer build turns a stray read into a failure).
TEST(FontTest, RandomlyDamagedFontsNeverCrash)
{
    const Bytes shipped = ShippedFont();
    // A fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 rng(20261224);
    int refused = 0;
    for (int round = 0; round < 120; ++round) {
        Bytes b = shipped;
        const int hits = 1 + static_cast<int>(rng() % 8);
        for (int h = 0; h < hits; ++h) {
            // Mostly where the reader looks while drawing Latin text: the character map, the
            // kerning lookups, the glyph index and the first outlines.
            static const char* const tables[] = {"cmap", "GPOS", "loca", "glyf", "hmtx", "head"};
            const char* table = tables[rng() % std::size(tables)];
            // Hits land at or after a table's start and so leave the directory at the front of the
            // file readable for the next Table call. The offset may run past the end of the file,
            // hence the size check before the write.
            const size_t at = Table(b, table) + rng() % (std::string(table) == "glyf" ? 60000 : 2048);
            if (at < b.size()) b[at] = static_cast<uint8_t>(rng());
        }
        if (auto font = Font::FromMemory(b)) Exercise(*font, 14.0f);
        else ++refused;
    }
    // Without a single refusal the damage would not be reaching the fields that the check looks
    // at.
    EXPECT_GT(refused, 0);
}

TEST(FontTest, ADamagedBundledFontIsReplacedAndSaysSo)
{
    const fs::path root = fs::temp_directory_path() / ("td_font_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(root / "Fonts");
    Bytes b = ShippedFont();
    Put16(b, 4, 0xFFFF);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the font is loaded.
    std::ofstream(root / "Fonts/DejaVuSans.ttf", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    const std::string oldRoot = Resources::Root();
    Resources::SetRoot(root.string());
    // The default font is dropped after the root changes, so that Default() loads from the
    // temporary folder. It is dropped again once the old root is back, or later tests would get
    // this one's result.
    Font::ResetDefault();
    EngineLog::StartCapture();
    auto font = Font::Default();
    std::string log;
    for (const std::string& line : EngineLog::Captured()) log += line + "\n";
    const std::string name = AssetFiles::Name("Fonts/DejaVuSans.ttf");
    EngineLog::StopCapture();
    Resources::SetRoot(oldRoot);
    Font::ResetDefault();
    fs::remove_all(root);

    const std::string expected = "UI font " + name + ": the table directory runs past the end of the file; ";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // The system's copy stands in where it is installed; texts are not drawn otherwise.
    EXPECT_EQ(font != nullptr, fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
}

TEST(FontTest, AKeptLayoutIsTheLayoutOfWhatIsAskedNow)
{
    auto font = Font::FromMemory(ShippedFont());
    ASSERT_TRUE(font);
    auto same = [](const TextLayout& a, const TextLayout& b) {
        if (a.quads.size() != b.quads.size() || a.lines != b.lines || !(a.size == b.size)) return false;
        for (size_t i = 0; i < a.quads.size(); ++i)
            if (!(a.quads[i].min == b.quads[i].min) || !(a.quads[i].max == b.quads[i].max) ||
                !(a.quads[i].uvMin == b.quads[i].uvMin))
                return false;
        return true;
    };
    TextStyle big{40.0f}, centred{40.0f, {0.5f, 0.5f}}, nowrap{40.0f};
    nowrap.wrap = false;
    struct Ask {
        std::string text;
        TextStyle style;
        Vec2 box;
    };
    std::vector<Ask> asks = {
        {"", TextStyle{}, {0, 0}},  // first, while no kept slot has been used
        {"Stage 1", big, {300, 80}},     {"Stage 2", big, {300, 80}},  {"Stage 1", centred, {300, 80}},
        {"Stage 1", big, {120, 200}},    {"Stage 1", nowrap, {120, 200}}, {"Stage 1", TextStyle{41.0f}, {300, 80}},
    };
    // More texts than are kept, so the first ones have gone when they come back.
    for (int i = 0; i < 40; ++i) asks.push_back({"text " + std::to_string(i), big, {300, 80}});
    for (int round = 0; round < 2; ++round)
        for (const Ask& a : asks) {
            SCOPED_TRACE(a.text);
            const TextLayout fresh = font->Layout(a.text, a.style, a.box);
            EXPECT_TRUE(same(font->CachedLayout(a.text, a.style, a.box), fresh));
            EXPECT_TRUE(same(font->CachedLayout(a.text, a.style, a.box), fresh)) << "asked again";
        }
}

// Past a few hundred glyphs the glyph table makes more room; the glyphs placed before are found
// where they were, and the count goes on.
TEST(FontTest, GlyphsPlacedBeforeTheTableGrowsAreFoundAfter)
{
    auto font = Font::FromMemory(ShippedFont());
    ASSERT_TRUE(font);
    const std::string digits = "0123456789";
    const TextLayout before = font->Layout(digits, TextStyle{40.0f}, {600, 80});
    ASSERT_EQ(before.quads.size(), 10u);
    for (int px = 10; px <= 70; ++px) ASSERT_FALSE(font->Layout(digits, TextStyle{static_cast<float>(px)}, {900, 90}).incomplete);
    EXPECT_EQ(font->GlyphCount(), 610);
    const TextLayout after = font->Layout(digits, TextStyle{40.0f}, {600, 80});
    ASSERT_EQ(after.quads.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(after.quads[i].uvMin, before.quads[i].uvMin) << "digit " << i;
        EXPECT_EQ(after.quads[i].uvMax, before.quads[i].uvMax) << "digit " << i;
    }
}
