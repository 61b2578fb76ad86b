/*
 * Checks which text file a StringTable picks for the device language, how it reads the XML, how
 * lookups fall back to the id and how composite formats are filled in. The table loads in its
 * constructor, so the tests set the language override and the resource root first and build the
 * table afterwards. Both settings are static state shared by the whole process, which is why the
 * fixture puts them back after a test. The format cases call a static function and need neither a
 * table nor that fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Device.h"
#include "platform/device/Log.h"
#include "services/StringTable.h"
#include "services/TempAssets.h"

using namespace td;
using td::testing::TempAssets;

namespace {

using Table = std::map<std::string, std::string>;

struct StringTableTest : ::testing::Test {
    // Runs after the test's locals are gone, and also after a failed assertion, so a language
    // override or a temporary root can't leak into the next test.
    void TearDown() override
    {
        Device::SetSystemLanguageForTests(std::nullopt);
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
    }
};

// Pairs a device language with the table language it must lead to. The yes and no words tell the
// two files apart; word_ok reads OK in both and could not.
struct LanguageCase {
    const char* language;
    StringTable::Localize expected;
    const char* yes;
    const char* no;
};
// Shown where the test lists its parameter, instead of the case's bytes.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "device language " << c.language; }

// Takes WithParamInterface rather than TestWithParam: the latter already derives from
// ::testing::Test, and the class would then contain that base twice.
class StringTableLanguage : public StringTableTest, public ::testing::WithParamInterface<LanguageCase> {};

} // namespace

TEST_P(StringTableLanguage, LoadsTheShippedFileOfTheDeviceLanguage)
{
    const LanguageCase& c = GetParam();
    // Has to come before the table is built, because the constructor reads the device language and
    // loads the matching file.
    Device::SetSystemLanguageForTests(c.language);
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    StringTable table;
    EXPECT_EQ(table.GetLanguage(), c.expected);
    EXPECT_EQ(table.GetText("word_ok"), "OK");
    EXPECT_EQ(table.GetText("word_yes"), c.yes);
    EXPECT_EQ(table.GetText("word_no"), c.no);
}

// French and German show the fallback to English. The lambda makes the language code the test's
// name, so codes must be unique and hold just letters, digits and underscores; gtest would reject
// one with a hyphen.
INSTANTIATE_TEST_SUITE_P(Languages, StringTableLanguage,
                         ::testing::Values(LanguageCase{"ja", StringTable::Localize::JP, "はい", "いいえ"},
                                           LanguageCase{"en", StringTable::Localize::EN, "Yes", "No"},
                                           LanguageCase{"fr", StringTable::Localize::EN, "Yes", "No"},
                                           LanguageCase{"de", StringTable::Localize::EN, "Yes", "No"}),
                         [](const auto& p) { return std::string(p.param.language); });

// The name doubles as the test's name and must stay unique and alphanumeric. An empty expected map
// stands for input that yields no entries.
struct XmlCase {
    const char* name;
    const char* xml;
    Table expected;
};
void PrintTo(const XmlCase& c, std::ostream* os) { *os << c.name; }

class StringTableXml : public StringTableTest, public ::testing::WithParamInterface<XmlCase> {};

// Compares whole maps, so an entry too many fails as surely as a missing one. The constructor has
// done its own load by then, and none of those entries may turn up in the map LoadTable returns.
TEST_P(StringTableXml, ReadsEveryStringElement)
{
    Device::SetSystemLanguageForTests("en");
    StringTable table;
    EXPECT_EQ(table.LoadTable(GetParam().xml), GetParam().expected);
}

// Inner text is joined in document order: a, bold, a space, c and the raw CDATA text give one
// string. In the malformed case element a is complete before the error, yet the result is empty,
// since a parse failure drops the entire document. The expected text of ReferencesDecoded is split
// before its A because a hex escape swallows the hex digits that follow, and A is one.
INSTANTIATE_TEST_SUITE_P(
    Files, StringTableXml,
    ::testing::Values(
        XmlCase{"LaterDuplicateWins",
                "<r><string name=\"word_ok\">first</string><string name=\"word_ok\">second</string></r>",
                {{"word_ok", "second"}}},
        XmlCase{"MissingNameIsTheEmptyId", "<r><string>anon</string></r>", {{"", "anon"}}},
        XmlCase{"NestedAnywhereUnderAnyRoot",
                "<?xml version=\"1.0\"?><texts><group><deeper><string name=\"a\">A</string></deeper></group>"
                "<string name=\"b\">B</string></texts>",
                {{"a", "A"}, {"b", "B"}}},
        XmlCase{"RootItselfCanBeAnEntry", "<string name=\"only\">x</string>", {{"only", "x"}}},
        XmlCase{"ReferencesDecoded", "<r><string name=\"e\">&lt;b&gt; &amp; &quot;q&quot; &#x3042;&#65;</string></r>",
                {{"e", "<b> & \"q\" \xE3\x81\x82" "A"}}},
        XmlCase{"WhitespaceKept", "<r><string name=\"w\">  two\n lines </string><string name=\"s\"> </string></r>",
                {{"w", "  two\n lines "}, {"s", " "}}},
        XmlCase{"InnerTextOfChildrenAndCdata",
                "<r><string name=\"m\">a<b>bold</b> <i>c</i><![CDATA[<raw>]]></string></r>", {{"m", "abold c<raw>"}}},
        XmlCase{"NoEscapesBeyondXml", "<r><string name=\"n\">line\\nnext {0}</string></r>", {{"n", "line\\nnext {0}"}}},
        XmlCase{"OtherElementsAndAttributesIgnored",
                "<r lang=\"en\"><text name=\"t\">no</text><string name=\"k\" extra=\"1\">yes</string></r>", {{"k", "yes"}}},
        XmlCase{"MalformedGivesNothing", "<r><string name=\"a\">A</string><string name=\"b\">B</r>", {}},
        XmlCase{"TextThatIsNotXmlGivesNothing", "word_ok = OK", {}},
        XmlCase{"EmptyGivesNothing", "", {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Five kinds of unusable file pass through one temporary root. For each of them the constructor
// must return normally, log the reason and leave a table whose lookups still give something to
// show.
TEST_F(StringTableTest, UnusableFilesLeaveTheTableEmptyAndLookupsShowTheId)
{
    TempAssets assets("strings");
    Device::SetSystemLanguageForTests("en");
    // A null file means that nothing is written. The offset in the malformed case counts bytes: 11
    // for the resources tag, 23 for the string tag, 2 for OK and 2 for the opening of the end tag
    // make 38, where the mismatched tag name starts.
    struct Case {
        const char* what;
        const char* file;
        const char* content;
        const char* log;
    };
    // Each leaves one line that names the file and what is wrong with it.
    for (const Case& c : {Case{"missing", nullptr, nullptr, "no resource at path 'Message/en/strings'"},
                          Case{"malformed", "Message/en/strings.xml", "<resources><string name=\"word_ok\">OK</resources>",
                               "Message/en/strings.xml: offset 38: Start-end tags mismatch"},
                          Case{"empty", "Message/en/strings.xml", "", "Message/en/strings.xml: offset 0: No document element"},
                          Case{"no entries", "Message/en/strings.xml", "<resources><text name=\"word_ok\">OK</text></resources>",
                               "Message/en/strings.xml: no <string> entries"},
                          Case{"not text", "Message/en/strings.json", "{\"name\": \"strings\"}", "Message/en/strings"}}) {
        // The cases share one resource path, so what an earlier case left in the cache or on disk
        // has to go before the next file is written. Removing a file that isn't there is no error.
        Resources::ClearCache();
        assets.Remove("Message/en/strings.xml");
        assets.Remove("Message/en/strings.json");
        if (c.file) assets.Write(c.file, c.content);
        // Capture opens before the table is built because the constructor is what loads and logs.
        EngineLog::StartCapture();
        StringTable table;
        const std::vector<std::string> log = EngineLog::Captured();
        EngineLog::StopCapture();
        // Searching backwards from position 0 can match only at the start, which makes rfind a
        // prefix test. All three parts must stand in the same line.
        const auto said = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind("texts: ", 0) == 0 && line.find(c.log) != std::string::npos &&
                   line.find("; every text shows its id") != std::string::npos;
        });
        // back() on an empty log would be undefined, hence the check in front of it.
        EXPECT_NE(said, log.end()) << c.what << ": " << (log.empty() ? "(nothing logged)" : log.back());
        EXPECT_TRUE(table.Table().empty()) << c.what;
        EXPECT_EQ(table.GetText("word_ok"), "None:word_ok") << c.what;
        // Starts non-empty to prove that a failed lookup clears the caller's string.
        std::string text = "stale";
        EXPECT_FALSE(table.GetText("word_ok", text)) << c.what;
        EXPECT_EQ(text, "") << c.what;
        EXPECT_EQ(table.GetFormat("word_ok", {1}), "None:word_ok") << c.what;
    }
}

TEST_F(StringTableTest, LookupsAndFormats)
{
    TempAssets assets("strings_fmt");
    Device::SetSystemLanguageForTests("en");
    assets.Write("Message/en/strings.xml",
                 "<resources><string name=\"stage\">STAGE {0}</string><string name=\"score\">{0,-6}|{1,6:N0}</string>"
                 "<string name=\"broken\">{0} of {</string><string name=\"two\">{0} and {1}</string></resources>");
    StringTable table;
    std::string text;
    EXPECT_TRUE(table.GetText("stage", text));
    EXPECT_EQ(text, "STAGE {0}");
    EXPECT_EQ(table.GetText("nope"), "None:nope");
    EXPECT_EQ(table.GetFormat("stage", {3}), "STAGE 3");
    // Width -6 pads "ab" on the right with four spaces. "12,345" is already six characters long,
    // so width 6 adds none.
    EXPECT_EQ(table.GetFormat("score", {"ab", 12345}), "ab    |12,345");
    // A text that is no valid format, or wants more values than given, shows as it stands.
    EXPECT_EQ(table.GetFormat("broken", {1}), "{0} of {");
    // Index 1 has no value. Item 0 could be filled but stays as written too, so a half-filled text
    // can't appear.
    EXPECT_EQ(table.GetFormat("two", {1}), "{0} and {1}");
    EXPECT_EQ(table.GetFormat("missing {0}", {1}), "None:missing {0}");
}

TEST_F(StringTableTest, SetLanguageOnlyChoosesTheLanguageUntilTheNextLoad)
{
    Device::SetSystemLanguageForTests("en");
    StringTable table;
    table.SetLanguage(StringTable::Localize::JP);
    EXPECT_EQ(table.GetLanguage(), StringTable::Localize::JP);
    // The entries loaded by the constructor stay in use; SetLanguage changed just what GetLanguage
    // reports.
    EXPECT_EQ(table.GetText("word_yes"), "Yes");
    Device::SetSystemLanguageForTests("ja");
    table.Load();
    EXPECT_EQ(table.GetText("word_yes"), "はい");
}

// The paths carry no extension. A value outside the known languages gives nullopt instead of some
// default path.
TEST_F(StringTableTest, BuiltInDataPaths)
{
    EXPECT_EQ(StringTable::GetBuiltInDataPath(StringTable::Localize::JP), "Message/jp/strings");
    EXPECT_EQ(StringTable::GetBuiltInDataPath(StringTable::Localize::EN), "Message/en/strings");
    EXPECT_EQ(StringTable::GetBuiltInDataPath(static_cast<StringTable::Localize>(7)), std::nullopt);
}

// nullopt in expected means the format is refused as a whole, which is when GetFormat shows the
// text unformatted.
struct FormatCase {
    const char* name;
    const char* format;
    std::vector<FormatArg> args;
    std::optional<std::string> expected;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class CompositeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CompositeFormat, FollowsTheStandardCompositeRules)
{
    EXPECT_EQ(StringTable::FormatComposite(GetParam().format, GetParam().args), GetParam().expected)
        << "format \"" << GetParam().format << "\"";
}

// Doubled braces pair up from the left: in "{{{0}}}" the first two give a brace, {0} gives 5 and
// the last two close it, so the result is "{5}". D3 counts digits without the sign, hence -007.
// Hexadecimal shows a negative int as 32-bit two's complement, so -1 is FFFFFFFF. Alignment is
// accepted up to 1000 either way and refused from 1001. A precision is digits alone; a sign makes
// the format invalid.
INSTANTIATE_TEST_SUITE_P(
    Items, CompositeFormat,
    ::testing::Values(
        FormatCase{"PositionalItem", "STAGE {0}", {8}, "STAGE 8"},
        FormatCase{"ItemsReusedInAnyOrder", "{1}-{0}-{1}", {"a", "b"}, "b-a-b"},
        FormatCase{"NoItems", "no items", {}, "no items"},
        FormatCase{"RightAligned", "[{0,5}]", {"ab"}, "[   ab]"},
        FormatCase{"LeftAligned", "[{0,-5}]", {"ab"}, "[ab   ]"},
        FormatCase{"WidthShorterThanValue", "[{0,2}]", {"long"}, "[long]"},
        FormatCase{"WidthCountsCharactersNotBytes", "[{0,3}]", {"\xE3\x81\x82"}, "[  \xE3\x81\x82]"},
        FormatCase{"SpacesAroundTheAlignment", "[{0 , -4 }]", {7}, "[7   ]"},
        FormatCase{"EscapedBraces", "{{0}} {{{0}}}", {5}, "{0} {5}"},
        FormatCase{"EscapedClosingBeforeOpening", "}}{{", {}, "}{"},
        FormatCase{"DecimalDigits", "{0:D3}|{1:d3}", {7, -7}, "007|-007"},
        FormatCase{"FixedPoint", "{0:F2} {0:F0} {0:f}", {3.14159}, "3.14 3 3.14"},
        FormatCase{"GroupedNumber", "{0:N0} {1:N1}", {1234567, -9876.54}, "1,234,567 -9,876.5"},
        FormatCase{"Hexadecimal", "{0:X} {0:x4} {1:X}", {255, -1}, "FF 00ff FFFFFFFF"},
        FormatCase{"WidthWithFormat", "{0,6:F1}", {2.71f}, "   2.7"},
        FormatCase{"ShortestRoundTripFloats", "{0} {1} {2}", {1.5f, 0.1f, 0.25}, "1.5 0.1 0.25"},
        FormatCase{"BooleanAndText", "{0} {1}", {true, "x"}, "True x"},
        FormatCase{"NumericFormatOnTextIgnored", "{0:D2}", {"text"}, "text"},
        FormatCase{"IndexPastTheValues", "{2}", {1, 2}, std::nullopt},
        FormatCase{"DecimalFormatOnAFloat", "{0:D2}", {1.5}, std::nullopt},
        FormatCase{"LoneOpeningBrace", "{", {1}, std::nullopt},
        FormatCase{"LoneClosingBrace", "}", {1}, std::nullopt},
        FormatCase{"IndexNotANumber", "{a}", {1}, std::nullopt},
        FormatCase{"EmptyAlignment", "{0,}", {1}, std::nullopt},
        FormatCase{"UnclosedItem", "{0", {1}, std::nullopt},
        FormatCase{"NegativeIndex", "{-1}", {1}, std::nullopt},
        FormatCase{"WidestAlignment", "{0,1000}|{0,-1000}", {""}, std::string(1000, ' ') + "|" + std::string(1000, ' ')},
        FormatCase{"AlignmentWiderThanAnyScreen", "{0,1001}", {1}, std::nullopt},
        // Found by the string-table fuzzer: a signed precision once padded by a huge width.
        FormatCase{"SignedPrecision", "{0:D-8}|{0:X+2}|{0:F-1}", {7}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });
