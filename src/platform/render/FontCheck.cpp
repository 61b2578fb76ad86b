/*
 * Decides whether a font file can be given to stb_truetype, called the reader here, by following
 * the offsets and counts it would follow and refusing those that leave their table. Problem finds
 * the chosen face and runs the checks in a fixed order, stopping at the first message; an empty
 * string means success. The order matters: the directory supplies the table positions, the header
 * the glyph count, and the outline and kerning checks build on them. Multi-byte values are read
 * without bounds checks of their own, so a range has to be tested before it is read.
 */
#include "platform/render/FontCheck.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

namespace td {

namespace {

// All offsets are 64-bit so that no sum of counts from the file can wrap.
using u64 = uint64_t;

// Outlines made of more points than this once composites are expanded are refused: a few
// hundred bytes of nested composites could otherwise ask for gigabytes of vertices.
constexpr u64 MAX_EXPANDED_POINTS = 1u << 16;
// Applied twice: on the way down it limits the recursion here, and on the way up it limits the
// nesting the reader will meet.
constexpr int MAX_COMPOSITE_DEPTH = 8;
constexpr u64 MAX_FACES = 1024;

// Big-endian access to the file's bytes. Only Has tests bounds; the other methods expect the
// caller to have done so.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Subtracting avoids a sum that could wrap. With 100 bytes in the file, 20 bytes at 90 fail
    // because 20 > 100 - 90.
    bool Has(u64 at, u64 bytes) const { return at <= m_size && bytes <= m_size - at; }
    unsigned U8(u64 at) const { return m_data[at]; }
    // Bytes 01 02 give 0x0102 = 258.
    unsigned U16(u64 at) const { return static_cast<unsigned>(m_data[at] << 8 | m_data[at + 1]); }
    int S16(u64 at) const { return static_cast<int16_t>(U16(at)); }
    u64 U32(u64 at) const { return static_cast<u64>(U16(at)) << 16 | U16(at + 2); }
    std::string_view Tag(u64 at) const { return {reinterpret_cast<const char*>(m_data + at), 4}; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// `at` counts from the start of the file. A table that was not found keeps position and length 0.
struct Table {
    u64 at = 0, length = 0;
    bool present = false;
    u64 End() const { return at + length; }
};

// Keeps a reference to the Reader, which must outlive it. Each step leaves its results in these
// fields for the steps after it.
struct Checker {
    explicit Checker(const Reader& reader) : r(reader) {}
    const Reader& r;
    u64 faceStart = 0;
    Table cmap, head, hhea, hmtx, maxp, loca, glyf, kern, gpos;
    unsigned glyphs = 0;
    int locFormat = 0;
    std::vector<int> depth;   // composite nesting per glyph: -1 not seen yet, -2 being walked
    std::vector<u64> points;  // expanded outline points per glyph

    std::string Directory()
    {
        // A 12-byte header holds the table count, followed by one 16-byte record per table. The
        // header is tested first because the count is read from it.
        if (!r.Has(faceStart, 12)) return "the table directory runs past the end of the file";
        const unsigned tables = r.U16(faceStart + 4);
        if (!r.Has(faceStart + 12, u64(tables) * 16)) return "the table directory runs past the end of the file";
        struct Want {
            const char* tag;
            Table* table;
        } wants[] = {{"cmap", &cmap}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}, {"maxp", &maxp},
                     {"loca", &loca}, {"glyf", &glyf}, {"kern", &kern}, {"GPOS", &gpos}};
        for (unsigned i = 0; i < tables; ++i) {
            const u64 rec = faceStart + 12 + u64(i) * 16;
            const std::string_view tag = r.Tag(rec);
            // Table offsets count from the start of the file even inside a collection, so
            // faceStart is not added.
            const u64 at = r.U32(rec + 8), length = r.U32(rec + 12);
            // A table whose name is not in the list is passed over, so a wrong extent there does
            // not refuse the font.
            for (Want& w : wants) {
                // The reader takes the first table of a name, so only that one matters.
                if (tag != w.tag || w.table->present) continue;
                if (!r.Has(at, length)) return "table '" + std::string(tag) + "' runs past the end of the file";
                *w.table = {at, length, true};
            }
        }
        // The other tables are optional here; the steps that use them deal with their absence.
        for (Table* t : {&cmap, &head, &hhea, &hmtx})
            if (!t->present) return "a required table is missing (cmap, head, hhea and hmtx are needed)";
        return {};
    }

    std::string Header()
    {
        // These lengths cover the fixed fields read from both tables, here and later in Outlines.
        if (head.length < 54) return "the 'head' table is too short";
        if (hhea.length < 36) return "the 'hhea' table is too short";
        // Font scales divide by this number, so zero in particular must not get through.
        const unsigned unitsPerEm = r.U16(head.at + 18);
        if (unitsPerEm < 16 || unitsPerEm > 16384) return "units per em out of range: " + std::to_string(unitsPerEm);
        if (maxp.present) {
            if (maxp.length < 6) return "the 'maxp' table is too short";
            glyphs = r.U16(maxp.at + 4);
        } else {
            // The metrics and glyph index must then be long enough for 65535 glyphs.
            glyphs = 0xFFFF;  // what the reader assumes without one
        }
        if (glyphs == 0) return "the font has no glyphs";
        // Glyphs past this count share the last full entry's advance. With none, the reader would
        // look for the entry before the table's start.
        const unsigned longMetrics = r.U16(hhea.at + 34);
        if (longMetrics == 0) return "the horizontal metrics have no entries";
        // A full entry takes 4 bytes, and each remaining glyph 2 for its side bearing. With 100
        // glyphs and 80 full entries that is 320 + 40 = 360 bytes.
        const u64 need = u64(longMetrics) * 4 + (glyphs > longMetrics ? u64(glyphs - longMetrics) * 2 : 0);
        if (hmtx.length < need) return "the 'hmtx' table is shorter than its glyphs need";
        if (r.S16(hhea.at + 4) - r.S16(hhea.at + 6) <= 0) return "ascent is not above descent";
        return {};
    }

    // The subtable the reader will pick, with the same rules it uses.
    std::string CharacterMap()
    {
        if (cmap.length < 4) return "the 'cmap' table is too short";
        const unsigned count = r.U16(cmap.at + 2);
        if (cmap.length < 4 + u64(count) * 8) return "the 'cmap' encoding records run past the table";
        // Zero means none found. The loop has no early exit, because the last matching record
        // wins.
        u64 chosen = 0;
        for (unsigned i = 0; i < count; ++i) {
            const u64 rec = cmap.at + 4 + u64(i) * 8;
            const unsigned platform = r.U16(rec), encoding = r.U16(rec + 2);
            if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) chosen = cmap.at + r.U32(rec + 4);
        }
        if (chosen == 0) return "no Unicode character map";
        const u64 end = cmap.End();
        // Subtable offsets come from the file, so both ends are tested; subtracting from `end`
        // keeps the sum from wrapping.
        auto within = [&](u64 at, u64 bytes) { return at >= cmap.at && at <= end && bytes <= end - at; };
        if (!within(chosen, 4)) return "the character map runs past the 'cmap' table";
        const unsigned format = r.U16(chosen);
        switch (format) {
        case 0:
            // A stated length below the 6-byte header is raised to 6, so that the header itself is
            // covered.
            if (!within(chosen, std::max<u64>(r.U16(chosen + 2), 6))) return "the character map runs past the 'cmap' table";
            return {};
        case 6:
            // The first test covers the header holding the count, so it must come before the
            // second, which reads that count. Each character takes 2 bytes.
            if (!within(chosen, 10) || !within(chosen, 10 + u64(r.U16(chosen + 8)) * 2))
                return "the character map runs past the 'cmap' table";
            return {};
        case 12:
        case 13:
            // The group count has 32 bits and a group takes 12 bytes; the product still fits in 64
            // bits.
            if (!within(chosen, 16) || !within(chosen, 16 + r.U32(chosen + 12) * 12))
                return "the character map runs past the 'cmap' table";
            return {};
        case 4: return SegmentMap(chosen, within);
        default: return "unsupported character map format " + std::to_string(format);
        }
    }

    template <class Within>
    std::string SegmentMap(u64 map, const Within& within)
    {
        if (!within(map, 14)) return "the character map runs past the 'cmap' table";
        // The field stores twice the segment count.
        const unsigned segments = r.U16(map + 6) / 2;
        if (segments == 0) return "the character map has no segments";
        // The reader's search trusts these three; only the values the format defines keep it in bounds.
        unsigned power = 1, log = 0;
        // Finds the largest power of two within the count. Five segments give power 4 and log 2,
        // so the three fields must hold 8, 2 and 2.
        while (power * 2 <= segments) {
            power *= 2;
            ++log;
        }
        if (r.U16(map + 8) != 2 * power || r.U16(map + 10) != log || r.U16(map + 12) != 2 * segments - 2 * power)
            return "the character map's search fields do not match its segment count";
        // After the 14-byte header come the ends, 2 bytes of padding, the starts, the deltas and
        // the range offsets. With 5 segments these lie at 14, 26, 36 and 46 (the padding at 24),
        // 56 bytes in all, which is 16 + 5 × 8.
        const u64 ends = map + 14, starts = ends + u64(segments) * 2 + 2, ranges = starts + u64(segments) * 4;
        if (!within(map, 16 + u64(segments) * 8)) return "the character map's segments run past the 'cmap' table";
        for (unsigned s = 0; s < segments; ++s) {
            const unsigned first = r.U16(starts + s * 2), last = r.U16(ends + s * 2), offset = r.U16(ranges + s * 2);
            // With offset 0 the glyph comes from adding the delta, with no array to read; a
            // segment whose start is past its end matches nothing.
            if (offset == 0 || first > last) continue;
            // The offset counts from its own position in the file. A segment for characters 65 to
            // 90 needs 26 entries, 52 bytes.
            if (!within(ranges + s * 2 + offset, (u64(last - first) + 1) * 2))
                return "character map segment " + std::to_string(s) + " points past the 'cmap' table";
        }
        return {};
    }

    u64 GlyphOffset(unsigned g) const
    {
        // The short format stores half the offset, so 50 means byte 100. The result is relative to
        // the start of 'glyf', and is valid once locFormat is set and the length of 'loca' is
        // checked.
        return locFormat == 0 ? u64(r.U16(loca.at + u64(g) * 2)) * 2 : r.U32(loca.at + u64(g) * 4);
    }

    std::string Outlines()
    {
        if (!glyf.present) {
            // Outlines in the compact format read through the reader's own bounded buffers.
            return {};
        }
        if (!loca.present) return "glyph outlines without their 'loca' index";
        locFormat = r.S16(head.at + 50);
        if (locFormat != 0 && locFormat != 1) return "unknown glyph index format " + std::to_string(locFormat);
        // One entry more than there are glyphs, because a glyph ends where the next begins.
        if (loca.length < (u64(glyphs) + 1) * (locFormat == 0 ? 2 : 4)) return "the 'loca' table is shorter than its glyphs need";
        depth.assign(glyphs, -1);
        points.assign(glyphs, 0);
        // Every range is checked before the first outline is walked, since a composite can refer
        // to a glyph much later in the file.
        for (unsigned g = 0; g < glyphs; ++g) {
            const u64 begin = GlyphOffset(g), end = GlyphOffset(g + 1);
            if (begin > end || end > glyf.length) return "glyph " + std::to_string(g) + ": its data lies outside 'glyf'";
        }
        for (unsigned g = 0; g < glyphs; ++g)
            if (std::string p = Glyph(g, 0); !p.empty()) return "glyph " + std::to_string(g) + ": " + p;
        return {};
    }

    std::string Glyph(unsigned g, int level)
    {
        // Meeting a glyph that is still being walked means a cycle, such as 5 using 7 and 7 using
        // 5.
        if (depth[g] == -2) return "its components refer back to themselves";
        // A finished glyph keeps its depth and point count, so a part shared by many composites is
        // walked once.
        if (depth[g] >= 0) return {};
        const u64 begin = glyf.at + GlyphOffset(g), end = glyf.at + GlyphOffset(g + 1);
        // No data is legal for glyphs without ink, such as a space; they add no points.
        if (begin == end) {
            depth[g] = 0;
            return {};
        }
        // The header is the contour count and four bounds, 2 bytes each. A negative count marks a
        // composite.
        if (end - begin < 10) return "its header runs past its data";
        const int contours = r.S16(begin);
        if (contours >= 0) {
            depth[g] = 0;
            return Simple(g, begin, end, static_cast<unsigned>(contours));
        }
        if (level >= MAX_COMPOSITE_DEPTH) return "components nested too deep";
        depth[g] = -2;
        u64 at = begin + 10, total = 0;
        int deepest = 0;
        for (bool more = true; more;) {
            if (at + 4 > end) return "a component runs past its data";
            const unsigned flags = r.U16(at), part = r.U16(at + 2);
            at += 4;
            if (!(flags & 2)) return "a component placed by matching points (not supported)";
            // The two offsets are words or bytes. Then comes an optional transform: one scale,
            // separate x and y scales, or a 2 × 2 matrix, 2 bytes per number. A component with
            // word offsets and one scale takes 4 + 4 + 2 = 10 bytes.
            at += (flags & 1) ? 4 : 2;
            at += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
            if (at > end) return "a component runs past its data";
            // Must come before the recursion, which uses `part` to index depth and points.
            if (part >= glyphs) return "a component names glyph " + std::to_string(part) + " of " + std::to_string(glyphs);
            if (std::string p = Glyph(part, level + 1); !p.empty()) return p;
            deepest = std::max(deepest, depth[part] + 1);
            // Two parts of 40000 points each make 80000 and are refused. Testing after each part
            // keeps the running sum small.
            total += points[part];
            if (total > MAX_EXPANDED_POINTS) return "its components expand to too many points";
            // Bit 0x20 says that another component follows.
            more = flags & 0x20;
        }
        // The reader walks components by recursion: keep its depth small.
        if (deepest > MAX_COMPOSITE_DEPTH) return "components nested too deep";
        // Replaces the -2 mark, so later uses of this glyph take the stored results.
        depth[g] = deepest;
        points[g] = total;
        return {};
    }

    std::string Simple(unsigned g, u64 begin, u64 end, unsigned contours)
    {
        if (contours == 0) return {};
        const u64 endPoints = begin + 10;
        // The extra 2 bytes hold the instruction length, which is read right after the list.
        if (endPoints + u64(contours) * 2 + 2 > end) return "its contour list runs past its data";
        int previous = -1;
        for (unsigned c = 0; c < contours; ++c) {
            const int last = static_cast<int>(r.U16(endPoints + c * 2));
            // The last end point sets the number of points, so the ends must rise: 3 and 7
            // describe two contours with 8 points in all.
            if (last <= previous) return "its contours' end points are not increasing";
            previous = last;
        }
        const u64 count = u64(previous) + 1;
        u64 at = endPoints + u64(contours) * 2;
        // This may jump past the end; there is at least one point, so the loop's first test
        // catches it.
        at += 2 + r.U16(at);  // instructions
        // Flags, then how many bytes each coordinate takes.
        u64 xBytes = 0, yBytes = 0;
        for (u64 i = 0; i < count;) {
            if (at >= end) return "its outline runs past its data";
            const unsigned flags = r.U8(at++);
            u64 repeat = 1;
            // Bit 8 says the next byte holds how many more times these flags apply.
            if (flags & 8) {
                if (at >= end) return "its outline runs past its data";
                repeat += r.U8(at++);
            }
            // A run may claim more points than remain; the surplus has no coordinates and must not
            // be counted.
            repeat = std::min(repeat, count - i);
            // The short bit means 1 byte. Without it, the second bit means the coordinate is
            // unchanged and takes none, and otherwise it takes 2. Flags of 2 thus cost 1 byte for
            // x and 2 for y.
            xBytes += repeat * ((flags & 2) ? 1 : (flags & 16) ? 0 : 2);
            yBytes += repeat * ((flags & 4) ? 1 : (flags & 32) ? 0 : 2);
            i += repeat;
        }
        if (at + xBytes + yBytes > end) return "its outline runs past its data";
        points[g] = count;
        return {};
    }

    std::string Kerning()
    {
        // The reader uses the positioning table when there is one and the old table otherwise.
        if (gpos.present) return Positioning();
        if (!kern.present) return {};
        if (kern.length < 10) return "the 'kern' table is too short";
        // The reader looks at the first subtable only, and gives no kerning unless it is plain
        // horizontal, so nothing more needs checking here.
        if (r.U16(kern.at + 2) < 1 || r.U16(kern.at + 8) != 1) return {};
        // The pairs start at byte 18 and take 6 bytes each, so 100 pairs need 618 bytes.
        if (kern.length < 18 + u64(r.U16(kern.at + 10)) * 6) return "the 'kern' pairs run past the table";
        return {};
    }

    // Only the pair-adjustment lookups the reader walks.
    std::string Positioning()
    {
        const u64 base = gpos.at, end = gpos.End();
        auto within = [&](u64 at, u64 bytes) { return at >= base && at <= end && bytes <= end - at; };
        const std::string bad = "the 'GPOS' table points past itself";
        if (!within(base, 10)) return bad;
        // The reader ignores versions other than 1.0.
        if (r.U16(base) != 1 || r.U16(base + 2) != 0) return {};
        // Offsets in this table count from the structure that holds them: the list from the table,
        // a lookup from the list and a subtable from its lookup.
        const u64 list = base + r.U16(base + 8);
        if (!within(list, 2) || !within(list, 2 + u64(r.U16(list)) * 2)) return bad;
        for (unsigned l = 0, lookups = r.U16(list); l < lookups; ++l) {
            const u64 lookup = list + r.U16(list + 2 + l * 2);
            if (!within(lookup, 6)) return bad;
            // Type 2 is pair adjustment; the reader passes over other types.
            if (r.U16(lookup) != 2) continue;
            const unsigned subtables = r.U16(lookup + 4);
            if (!within(lookup, 6 + u64(subtables) * 2)) return bad;
            for (unsigned s = 0; s < subtables; ++s)
                if (!PairSubtable(lookup + r.U16(lookup + 6 + s * 2), within)) return bad;
        }
        return {};
    }

    template <class Within>
    bool Coverage(u64 at, const Within& within, int64_t& largest)
    {
        // The highest index the coverage can give a glyph, or -1 for none. PairSubtable uses it to
        // bound the list of pair sets.
        largest = -1;
        if (!within(at, 4)) return false;
        const unsigned format = r.U16(at), count = r.U16(at + 2);
        if (format == 1) {
            if (!within(at, 4 + u64(count) * 2)) return false;
            // Format 1 lists glyphs one by one, so 40 entries give indices 0 to 39.
            largest = int64_t(count) - 1;
        } else if (format == 2) {
            if (!within(at, 4 + u64(count) * 6)) return false;
            for (unsigned i = 0; i < count; ++i) {
                const u64 range = at + 4 + u64(i) * 6;
                const unsigned first = r.U16(range), last = r.U16(range + 2), index = r.U16(range + 4);
                // The starting index is taken from the file. A range of glyphs 10 to 19 that
                // starts at 5 reaches index 14.
                if (last >= first) largest = std::max<int64_t>(largest, int64_t(index) + (last - first));
            }
        }
        return true;
    }

    // Classes out of range are refused by the reader itself; only the table's extent matters.
    template <class Within>
    bool ClassDef(u64 at, const Within& within)
    {
        if (!within(at, 4)) return false;
        const unsigned format = r.U16(at);
        if (format == 1) {
            // Format 1 gives one class to each glyph in a run, 2 bytes apiece. The 6-byte header
            // is tested first because it holds the count.
            if (!within(at, 6) || !within(at, 6 + u64(r.U16(at + 4)) * 2)) return false;
        } else if (format == 2) {
            if (!within(at, 4 + u64(r.U16(at + 2)) * 6)) return false;
        }
        return true;
    }

    template <class Within>
    bool PairSubtable(u64 table, const Within& within)
    {
        if (!within(table, 8)) return false;
        int64_t largest = -1;
        if (!Coverage(table + r.U16(table + 2), within, largest)) return false;
        // Value format 4 is a horizontal advance for the first glyph and 0 is nothing for the
        // second. That fixes the record sizes below: 4 bytes for a glyph pair and 2 for a class
        // pair.
        if (r.U16(table + 4) != 4 || r.U16(table + 6) != 0) return true;  // formats the reader skips
        const unsigned format = r.U16(table);
        if (format == 1) {
            const unsigned sets = r.U16(table + 8);
            // The reader fetches the pair set's offset before it compares the index with the count.
            if (largest >= 0 && !within(table + 10, u64(largest + 1) * 2)) return false;
            for (int64_t i = 0; i <= largest; ++i) {
                const u64 set = table + r.U16(table + 10 + u64(i) * 2);
                if (!within(set, 2)) return false;
                // Past the stated number of sets the reader still fetches a set's count but then
                // gives up, so those 2 bytes are enough there.
                if (i < sets && !within(set, 2 + u64(r.U16(set)) * 4)) return false;
            }
        } else if (format == 2) {
            if (!within(table, 16)) return false;
            const unsigned first = r.U16(table + 12), second = r.U16(table + 14);
            if (!ClassDef(table + r.U16(table + 8), within) || !ClassDef(table + r.U16(table + 10), within))
                return false;
            // One advance for each pair of classes: 10 × 20 classes need 400 bytes. The 64-bit
            // product cannot wrap.
            if (!within(table + 16, u64(first) * second * 2)) return false;
        }
        return true;
    }
};

} // namespace

std::string FontCheck::Problem(const uint8_t* data, size_t size, int index, Face& face)
{
    const Reader r(data, size);
    if (!data || size < 12) return "too short to be a font";
    u64 start = 0;
    if (std::string_view(reinterpret_cast<const char*>(data), 4) == "ttcf") {
        // A collection starts with 12 bytes that include the face count, followed by a 4-byte
        // offset for each face.
        const u64 faces = r.U32(8);
        if (faces == 0 || faces > MAX_FACES || !r.Has(12, faces * 4)) return "the collection's face list is damaged";
        if (index < 0 || u64(index) >= faces) return "no face " + std::to_string(index) + " in the collection";
        // Only the entry itself has been checked; Directory tests where it points.
        start = r.U32(12 + u64(index) * 4);
    } else if (index != 0) {
        return "no face " + std::to_string(index) + " in a single-face font";
    }
    // The offset is handed on as an int, so a larger one must be refused before the conversion
    // below.
    if (start > INT_MAX) return "the collection's face list is damaged";
    Checker c(r);
    c.faceStart = start;
    for (auto step : {&Checker::Directory, &Checker::Header, &Checker::CharacterMap, &Checker::Outlines, &Checker::Kerning})
        if (std::string problem = (c.*step)(); !problem.empty()) return problem;
    // Written only on success. The glyph count goes along so that the caller can reject indices
    // from the character map that lie past it.
    face.offset = static_cast<int>(start);
    face.glyphs = static_cast<int>(c.glyphs);
    return {};
}

} // namespace td
