#pragma once
// The user-visible texts by text id, in Japanese or English, read from one XML text resource per
// language ("Message/jp/strings", "Message/en/strings"). One instance for the process, made and
// loaded for the device's language on first use. A table that could not be read stays empty, so
// every lookup shows "None:" and the id instead of failing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace td {

// One value for a composite format item: an integer, a real number or a text.
class FormatArg {
public:
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    FormatArg(I value) : m_kind(std::is_signed_v<I> ? Kind::Int : Kind::UInt)
    {
        if constexpr (std::is_signed_v<I>)
            m_int = static_cast<int64_t>(value);
        else
            m_uint = static_cast<uint64_t>(value);
        m_is32 = sizeof(I) <= 4;
    }
    FormatArg(bool value) : m_kind(Kind::Text), m_text(value ? "True" : "False") {}
    FormatArg(float value) : m_kind(Kind::Float), m_real(value) {}
    FormatArg(double value) : m_kind(Kind::Double), m_real(value) {}
    FormatArg(std::string value) : m_kind(Kind::Text), m_text(std::move(value)) {}
    FormatArg(const char* value) : m_kind(Kind::Text), m_text(value ? value : "") {}
    FormatArg(std::string_view value) : m_kind(Kind::Text), m_text(value) {}

    // The value under a format string ("", "D3", "F2", "N0", "X4"); none when the format does not
    // apply to the value (a "D" for a real number).
    std::optional<std::string> Format(std::string_view formatString) const;

private:
    enum class Kind { Int, UInt, Float, Double, Text };
    Kind m_kind;
    bool m_is32 = false;
    int64_t m_int = 0;
    uint64_t m_uint = 0;
    double m_real = 0.0;
    std::string m_text;
};

class StringTable {
public:
    enum class Localize : int32_t { JP = 0, EN = 1 };

    static inline const std::string BUILT_IN_DATA_PATH_JP = "Message/jp/strings";
    static inline const std::string BUILT_IN_DATA_PATH_EN = "Message/en/strings";

    StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    static StringTable& Instance();

    // Picks the language from the device and reads its table.
    void Load();

    std::string GetText(const std::string& name) const;
    bool GetText(const std::string& name, std::string& text) const;
    // The text as a composite format: "{0}", "{1,5}", "{0,-5}", "{0:D3}", "{{" and "}}". A missing
    // id gives "None:" and the id unformatted; a text that is not a valid format (or names an
    // argument that was not given) is returned as it stands.
    std::string GetFormat(const std::string& name, const std::vector<FormatArg>& args) const;

    void SetLanguage(Localize language) { m_Localize = language; }
    Localize GetLanguage() const { return m_Localize; }
    const std::map<std::string, std::string>& Table() const { return m_StringTable; }

    static std::optional<std::string> GetBuiltInDataPath(Localize language);
    // Empty when the resource is missing, is not text or is not well-formed.
    std::map<std::string, std::string> LoadTextAssetTable(const std::string& table_path) const;
    std::map<std::string, std::string> LoadTable(const std::string& xml) const;

    // Composite formatting on its own; none when `format` is malformed or an index is out of range.
    static std::optional<std::string> FormatComposite(std::string_view format, const std::vector<FormatArg>& args);

private:
    Localize m_Localize = Localize::EN;
    std::map<std::string, std::string> m_StringTable;
};

} // namespace td
