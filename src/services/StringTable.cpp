/*
 * Looks up user-visible texts by id and fills in their placeholders. Creating the table picks a
 * language from the device, loads that language's XML resource and turns its entries into a map.
 * GetText reads the map; GetFormat passes the text found to FormatComposite, which parses each
 * item in braces and asks the matching FormatArg to render itself. Failures inside the formatter
 * travel up as an empty optional, and GetFormat then falls back to the raw text.
 */
#include "services/StringTable.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/core/NumberText.h"
#include "platform/device/Device.h"
#include "platform/device/Log.h"
#include "platform/resources/Resources.h"
#include "platform/resources/StringsXml.h"

namespace td {

namespace {

std::unique_ptr<StringTable> instance;

// Later entries of the same id replace earlier ones.
std::map<std::string, std::string> TableOf(const StringsXml& parsed)
{
    std::map<std::string, std::string> table;
    for (const auto& [name, text] : parsed.entries) table[name] = text;
    return table;
}

// Limits the field width in either direction: 1000 is accepted, 1001 makes the whole format
// invalid.
constexpr long MAX_ALIGNMENT = 1000;

// Precision of a standard format ("F2" → 2); `fallback` when it has no digits, none when the rest
// is not a number.
std::optional<int> Precision(std::string_view digits, int fallback)
{
    if (digits.empty()) return fallback;
    // from_chars would take a sign, and a negative width would pad by nearly the whole address space.
    if (digits.front() < '0' || digits.front() > '9') return std::nullopt;
    int p = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p);
    // The number must use up all the characters and be at most 99, so "F2x" and "F100" are both
    // refused.
    if (ec != std::errc() || end != digits.data() + digits.size() || p > 99) return std::nullopt;
    return p;
}

// Expects the output of Fixed, which is not empty. A comma goes before a digit when the count of
// integer digits from it to the point is a multiple of three: in "-1234567.50" that is before the
// 2 (six left) and the 5 (three left), giving "-1,234,567.50".
std::string GroupThousands(const std::string& fixed)
{
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t point = fixed.find('.');
    size_t intEnd = point == std::string::npos ? fixed.size() : point;
    std::string out = fixed.substr(0, start);
    for (size_t i = start; i < intEnd; ++i) {
        if (i > start && (intEnd - i) % 3 == 0) out += ',';
        out += fixed[i];
    }
    out += fixed.substr(intEnd);
    return out;
}

std::string Fixed(double v, int precision)
{
    // The first call only measures the text; the second writes it, with one more byte allowed for
    // the terminating zero.
    int n = std::snprintf(nullptr, 0, "%.*f", precision, v);
    std::string s(static_cast<size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, "%.*f", precision, v);
    // "-0.00" reads as a sign without a value.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// Works on the type it is given, so a float and a double of about the same value can yield
// different digits.
template <class R>
std::string Shortest(R v)
{
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    std::string s = ShortestText(v);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// Counts the characters of UTF-8 text by skipping continuation bytes (binary 10xxxxxx), so a
// Japanese character of three bytes counts as one. Padding by byte length would make such fields
// too narrow.
size_t CodePoints(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace

std::optional<std::string> FormatArg::Format(std::string_view formatString) const
{
    // A text ignores its format string, so "{0:D3}" with a text argument succeeds and shows the
    // text unchanged.
    if (m_kind == Kind::Text) return m_text;
    const bool integral = m_kind == Kind::Int || m_kind == Kind::UInt;
    const bool negative = m_kind == Kind::Int && m_int < 0;
    if (formatString.empty()) {
        if (m_kind == Kind::Int) return std::to_string(m_int);
        if (m_kind == Kind::UInt) return std::to_string(m_uint);
        // Floats are stored widened to double; casting back avoids printing the extra digits of
        // the wider type.
        if (m_kind == Kind::Float) return Shortest(static_cast<float>(m_real));
        return Shortest(m_real);
    }
    const char letter = formatString[0];
    const std::string_view digits = formatString.substr(1);
    switch (letter) {
    case 'D':
    case 'd': {
        auto p = Precision(digits, 0);
        if (!integral || !p) return std::nullopt;
        // The magnitude is taken in unsigned arithmetic because negating the smallest int64_t
        // would overflow. The sign is added after padding and does not count towards the width: -7
        // under "D3" gives "-007".
        std::string magnitude = m_kind == Kind::UInt ? std::to_string(m_uint)
                                : negative ? std::to_string(0 - static_cast<uint64_t>(m_int))
                                           : std::to_string(m_int);
        if (magnitude.size() < static_cast<size_t>(*p)) magnitude.insert(0, static_cast<size_t>(*p) - magnitude.size(), '0');
        return negative ? "-" + magnitude : magnitude;
    }
    case 'X':
    case 'x': {
        auto p = Precision(digits, 0);
        if (!integral || !p) return std::nullopt;
        // Negative numbers show their two's complement at the value's own width.
        uint64_t bits = m_kind == Kind::UInt ? m_uint
                        : m_is32             ? static_cast<uint64_t>(static_cast<uint32_t>(m_int))
                                             : static_cast<uint64_t>(m_int);
        // A 64-bit value has at most 16 hex digits, so the conversion cannot run out of room and
        // its error code needs no check.
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, bits, 16);
        std::string s(buf, end);
        if (letter == 'X')
            for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (s.size() < static_cast<size_t>(*p)) s.insert(0, static_cast<size_t>(*p) - s.size(), '0');
        return s;
    }
    case 'F':
    case 'f':
    case 'N':
    case 'n': {
        // Two decimals when none are given: 1234.5 gives "1234.50" under "F" and "1,234.50" under
        // "N". Integers are accepted too, but pass through double, which is exact only up to 2^53.
        auto p = Precision(digits, 2);
        if (!p) return std::nullopt;
        double v = m_kind == Kind::Int ? static_cast<double>(m_int)
                   : m_kind == Kind::UInt ? static_cast<double>(m_uint)
                                          : m_real;
        if (std::isnan(v)) return std::string("NaN");
        if (std::isinf(v)) return std::string(v > 0 ? "Infinity" : "-Infinity");
        std::string s = Fixed(v, *p);
        return letter == 'N' || letter == 'n' ? GroupThousands(s) : s;
    }
    default: return std::nullopt;
    }
}

// Walks the format once, copying plain characters and replacing items. Any malformed part makes
// the whole result none, so a half-filled text is not returned.
std::optional<std::string> StringTable::FormatComposite(std::string_view format, const std::vector<FormatArg>& args)
{
    std::string out;
    size_t i = 0;
    const size_t n = format.size();
    auto skipBlanks = [&] {
        while (i < n && format[i] == ' ') ++i;
    };
    while (i < n) {
        char c = format[i];
        if (c == '}') {
            // A doubled brace stands for one literal brace; a single closing brace outside an item
            // is an error.
            if (i + 1 < n && format[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            return std::nullopt;
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        ++i;
        // {index[,alignment][:formatString]}
        size_t index = 0;
        size_t digitsStart = i;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            index = index * 10 + static_cast<size_t>(format[i] - '0');
            // Stopping at a million keeps the running index from overflowing on a long row of
            // digits.
            if (index >= 1000000) return std::nullopt;
            ++i;
        }
        // The index must directly follow the brace, so "{}" and "{ 0}" are invalid. Blanks are
        // allowed only after it and around the alignment.
        if (i == digitsStart) return std::nullopt;
        skipBlanks();
        long alignment = 0;
        if (i < n && format[i] == ',') {
            ++i;
            skipBlanks();
            bool left = false;
            if (i < n && format[i] == '-') {
                left = true;
                ++i;
            }
            size_t alignStart = i;
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                alignment = alignment * 10 + (format[i] - '0');
                // No line on any screen is this wide; a huge width only eats memory.
                if (alignment > MAX_ALIGNMENT) return std::nullopt;
                ++i;
            }
            if (i == alignStart) return std::nullopt;
            if (left) alignment = -alignment;
            skipBlanks();
        }
        std::string formatString;
        if (i < n && format[i] == ':') {
            ++i;
            for (;;) {
                if (i >= n) return std::nullopt;
                // Inside the format string a doubled brace is also read as an escape, before the
                // item can close. In "{{{0:D2}}}" the first two closing braces become part of the
                // format string, "D2}", which an integer refuses, so the whole format fails.
                if (format[i] == '}') {
                    if (i + 1 < n && format[i + 1] == '}') {
                        formatString += '}';
                        i += 2;
                        continue;
                    }
                    break;
                }
                if (format[i] == '{') {
                    if (i + 1 < n && format[i + 1] == '{') {
                        formatString += '{';
                        i += 2;
                        continue;
                    }
                    return std::nullopt;
                }
                formatString += format[i++];
            }
        }
        if (i >= n || format[i] != '}') return std::nullopt;
        ++i;
        if (index >= args.size()) return std::nullopt;
        std::optional<std::string> value = args[index].Format(formatString);
        if (!value) return std::nullopt;
        // A positive alignment pads on the left and a negative one on the right: 42 gives "   42"
        // for "{0,5}" and "42   " for "{0,-5}". A value longer than the width is kept whole.
        size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
        size_t length = CodePoints(*value);
        if (length < width) {
            std::string pad(width - length, ' ');
            *value = alignment < 0 ? *value + pad : pad + *value;
        }
        out += *value;
    }
    return out;
}

// Loading happens in the constructor, so the first Instance call is the one that reads the
// resource.
StringTable::StringTable() { Load(); }

StringTable& StringTable::Instance()
{
    if (!instance) instance = std::make_unique<StringTable>();
    return *instance;
}

void StringTable::Load()
{
    // Any device language other than "ja" gets English. This overwrites a language chosen with
    // SetLanguage, which by itself does not reload the table.
    m_Localize = Device::SystemLanguage() == "ja" ? Localize::JP : Localize::EN;
    std::optional<std::string> path = GetBuiltInDataPath(m_Localize);
    if (path && !path->empty()) m_StringTable = LoadTextAssetTable(*path);
}

std::string StringTable::GetText(const std::string& name) const
{
    auto it = m_StringTable.find(name);
    return it == m_StringTable.end() ? "None:" + name : it->second;
}

// Tells a missing id from an existing text by its result; on a miss, text is cleared so that no
// earlier content remains.
bool StringTable::GetText(const std::string& name, std::string& text) const
{
    auto it = m_StringTable.find(name);
    if (it == m_StringTable.end()) {
        text.clear();
        return false;
    }
    text = it->second;
    return true;
}

std::string StringTable::GetFormat(const std::string& name, const std::vector<FormatArg>& args) const
{
    std::string text;
    if (!GetText(name, text)) return "None:" + name;
    std::optional<std::string> formatted = FormatComposite(text, args);
    // When formatting fails, the placeholders stay visible in the returned text.
    return formatted ? *formatted : text;
}

std::optional<std::string> StringTable::GetBuiltInDataPath(Localize language)
{
    switch (language) {
    case Localize::EN: return BUILT_IN_DATA_PATH_EN;
    case Localize::JP: return BUILT_IN_DATA_PATH_JP;
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return std::nullopt;
}

std::map<std::string, std::string> StringTable::LoadTextAssetTable(const std::string& table_path) const
{
    // Without its texts every label shows its id; say why once, where someone will look.
    auto text = Resources::Load<TextAsset>(table_path);
    if (!text) {
        EngineLog::Write("texts: " + Resources::LastError() + "; every text shows its id");
        return {};
    }
    const std::string file = Resources::DisplayName(Resources::FileFor(table_path, "xml"));
    const StringsXml parsed = StringsXml::Parse(text->Text());
    if (!parsed.Ok()) EngineLog::Write("texts: " + file + ": " + parsed.error + "; every text shows its id");
    else if (parsed.entries.empty()) EngineLog::Write("texts: " + file + ": no <string> entries; every text shows its id");
    return TableOf(parsed);
}

// Builds a table from XML already in memory. Like LoadTextAssetTable it returns the map and leaves
// m_StringTable alone, but it logs nothing.
std::map<std::string, std::string> StringTable::LoadTable(const std::string& xml) const
{
    return TableOf(StringsXml::Parse(xml));
}

} // namespace td
