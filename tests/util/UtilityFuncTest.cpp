/*
 * Checks the static helpers of UtilityFunc by comparing their results with fixed expected values:
 * dates, stopwatch, number grouping, tables, circle tests, share links and device data. Several
 * helpers read process-wide state, namely the time zone, the stopwatch and its clock, the device
 * culture, the OS description and the URL handler. Tests that depend on such state set it first
 * and put it back afterwards, through a fixture's TearDown, a scoped object or a closing call.
 * Without that step a later test in the same process would see the leftover value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/Device.h"
#include "util/UtilityFunc.h"

namespace td {
namespace {

using namespace std::chrono;
using U = UtilityFunc;

constexpr int64_t T_2023_11_14_221320 = 1'700'000'000; // a Tuesday

struct FormatCase {
    int64_t unixTime;
    const char* format;
    const char* expected;
};

TEST(UtilityFuncTime, FormatsUnixTimesAsUtcWithCustomAndStandardPatterns)
{
    // A letter standing alone is a standard pattern, while the same letter in a longer text is a
    // custom one: "d" gives the whole date, but the "d" in "d dd" gives only the day, 14. In
    // custom text, quotes and backslashes protect literals, "%d" forces the custom reading, and an
    // unknown letter such as T is copied through. The years 0001 and 9999 are the ends of the
    // supported range.
    const FormatCase cases[] = {
        {0, "yyyy/MM/dd HH:mm:ss", "1970/01/01 00:00:00"},
        {T_2023_11_14_221320, "yyyy/MM/dd HH:mm:ss", "2023/11/14 22:13:20"},
        {-1, "yyyy/MM/dd HH:mm:ss", "1969/12/31 23:59:59"},
        {-62'135'596'800, "yyyy/MM/dd HH:mm:ss", "0001/01/01 00:00:00"},
        {253'402'300'799, "yyyy/MM/dd HH:mm:ss", "9999/12/31 23:59:59"},
        {T_2023_11_14_221320, "y yy yyy yyyyy", "23 23 2023 02023"},
        {1'230'768'000, "y yy", "9 09"}, // 2009-01-01
        {T_2023_11_14_221320, "M MM MMM MMMM", "11 11 Nov November"},
        {T_2023_11_14_221320, "d dd ddd dddd", "14 14 Tue Tuesday"},
        {T_2023_11_14_221320, "h hh H HH t tt", "10 10 22 22 P PM"},
        {0, "h hh H tt", "12 12 0 AM"},
        {3661, "H:m:s HH:mm:ss", "1:1:1 01:01:01"},
        {T_2023_11_14_221320, "z zz zzz K g", "+0 +00 +00:00 Z A.D."},
        {T_2023_11_14_221320, "'yyyy' \"MM\" \\d %d 'it\\'s' T", "yyyy MM d 14 it's T"},
        {T_2023_11_14_221320, "", "11/14/2023 22:13:20"},
        {T_2023_11_14_221320, "d", "11/14/2023"},
        {T_2023_11_14_221320, "s", "2023-11-14T22:13:20"},
        {T_2023_11_14_221320, "u", "2023-11-14 22:13:20Z"},
        {T_2023_11_14_221320, "R", "Tue, 14 Nov 2023 22:13:20 GMT"},
        {T_2023_11_14_221320, "O", "2023-11-14T22:13:20.0000000Z"},
        {T_2023_11_14_221320, "D", "Tuesday, 14 November 2023"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(U::ConvertUnixTimeToString(c.unixTime, c.format), c.expected) << c.format << " @ " << c.unixTime;
    // Leaving the format out must give the same result as "yyyy/MM/dd HH:mm:ss".
    EXPECT_EQ(U::ConvertUnixTimeToString(T_2023_11_14_221320), "2023/11/14 22:13:20");
}

TEST(UtilityFuncTime, FractionsTruncateAndTrimOnlyWithF)
{
    const U::DateTime base = U::ConvertUnixTimeToDateTime(T_2023_11_14_221320);
    // A tick is 100 ns, so 1'234'567 ticks are 0.1234567 s, and each pattern cuts that off at its
    // own length.
    EXPECT_EQ(U::FormatDateTime(base + U::Ticks {1'234'567}, "ss.f ss.fff ss.fffffff ss.FFF"),
              "20.1 20.123 20.1234567 20.123");
    EXPECT_EQ(U::FormatDateTime(base + U::Ticks {1'200'000}, "ss.FFFF ss.ffff"), "20.12 20.1200");
    // With a zero fraction, F drops the decimal point before it as well as the digits.
    EXPECT_EQ(U::FormatDateTime(base, "HH:mm:ss.FFF"), "22:13:20");
    // Rounding would give 21.00 here and carry into the seconds, so digits must be cut off.
    EXPECT_EQ(U::FormatDateTime(base + U::Ticks {9'999'999}, "ss.ff"), "20.99");
}

TEST(UtilityFuncTime, MalformedPatternsAndOutOfRangeTimesThrow)
{
    const U::DateTime t = U::ConvertUnixTimeToDateTime(0);
    // Eight f's ask for one digit more than a tick can hold. "x" and "q" stand alone, so they are
    // looked up as standard patterns and rejected, unlike an unknown letter inside a longer
    // pattern.
    for (const char* bad : {"'open", "yyyy\"MM", "HH\\", "%", "%%d", "ffffffff", "x", "q"})
        EXPECT_THROW(U::FormatDateTime(t, bad), std::invalid_argument) << bad;
    // One second past the last valid time, and below, one second before the first.
    EXPECT_THROW(U::ConvertUnixTimeToDateTime(253'402'300'800), std::out_of_range);
    EXPECT_THROW(U::ConvertUnixTimeToDateTime(-62'135'596'801), std::out_of_range);
    EXPECT_THROW(U::ConvertUnixTimeToString(INT64_MAX), std::out_of_range);
}

TEST(UtilityFuncTime, DateTimeToUnixTakesTheReadingAsItIsAndTruncatesTowardZero)
{
    const U::DateTime reading {sys_days {year {2023} / November / 14} + 22h + 13min + 20s};
    EXPECT_EQ(U::ConvertDateTimeToUnix(reading), T_2023_11_14_221320);
    EXPECT_EQ(U::ConvertDateTimeToUnix(reading + U::Ticks {9'999'999}), T_2023_11_14_221320);
    // Rounding down would give -1 here and -2 for the -1.5 s on the next line; truncation gives 0
    // and -1.
    EXPECT_EQ(U::ConvertDateTimeToUnix(U::DateTime {} - U::Ticks {5'000'000}), 0); // -0.5 s
    EXPECT_EQ(U::ConvertDateTimeToUnix(U::DateTime {} - U::Ticks {15'000'000}), -1);
    EXPECT_EQ(U::ConvertUnixTimeToDateTime(T_2023_11_14_221320), reading);
    EXPECT_EQ(U::ConvertDateTimeToUnix(U::DATETIME_MIN), -62'135'596'800);
}

// The local clock is only observable through the process time zone, so pin it.
class TimeZone {
public:
    explicit TimeZone(const char* tz)
    {
        // The value is copied at once because the setenv call below may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (m_old) ::setenv("TZ", m_old->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which the destructor must restore with unsetenv; an empty
    // string would be a different setting.
    std::optional<std::string> m_old;
};

TEST(UtilityFuncTime, LocalTimeIsUtcPlusTheZoneOffset)
{
    // POSIX zone strings count hours west of UTC, so the sign is reversed: "JST-9" is 9 * 3600 =
    // 32'400 seconds ahead and "EST5" is 18'000 behind.
    for (const auto& [tz, offset] : {std::pair {"JST-9", 32'400}, std::pair {"UTC0", 0}, std::pair {"EST5", -18'000}}) {
        TimeZone zone(tz);
        EXPECT_EQ(U::GetUtcOffset(), offset) << tz;
        // UTC is read first, so a second that ticks over between the reads can only add one to the
        // difference. In the other order it could fall to offset - 1.
        const int64_t utc = U::GetNowTimeUnix();
        const int64_t local = U::GetNowTimeUnixLocal();
        // The two reads may straddle a second boundary.
        EXPECT_GE(local - utc, offset) << tz;
        EXPECT_LE(local - utc, offset + 1) << tz;
    }
}

TEST(UtilityFuncTime, InTimeBoundsAreInclusiveAndNegativeBoundsOpen)
{
    struct Case {
        int64_t start, end;
        bool inside;
    };
    // {1000, -1} is inside because an end of -1 sets no limit, and {2000, 0} shows that reversed
    // bounds are not swapped.
    const Case cases[] = {
        {-1, -1, true}, {1000, -1, true}, {1001, -1, false}, {-1, 1000, true}, {-1, 999, false},
        {1000, 1000, true}, {0, 2000, true}, {2000, 0, false}, {-5, 999, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U::InTime(int64_t {1000}, c.start, c.end), c.inside) << c.start << ".." << c.end;

    // A reading half a second past a bound's second is past that bound.
    const U::DateTime halfPast = U::ConvertUnixTimeToDateTime(1000) + U::Ticks {5'000'000};
    // Cutting the reading down to whole seconds before comparing would turn 1000.5 into 1000 and
    // wrongly put it inside.
    EXPECT_FALSE(U::InTime(halfPast, -1, 1000));
    EXPECT_TRUE(U::InTime(halfPast, 1000, 1001));
}

// Runs the stopwatch on a clock that moves only when a test changes m_now, so elapsed milliseconds
// can be compared exactly.
class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        U::SetStopwatchClockForTests([this] { return m_now; });
        // The stopwatch state is static, so a run left over from elsewhere has to be ended before
        // each test.
        U::EndTimer();
    }
    void TearDown() override
    {
        U::EndTimer();
        // The installed clock captures this fixture by pointer and must be removed before the
        // fixture is destroyed.
        U::SetStopwatchClockForTests({});
    }
    nanoseconds m_now {5s};
};

TEST_F(StopwatchTest, LapsCountFromThePreviousLap)
{
    EXPECT_EQ(U::TimerBegin(), U::DATETIME_MIN);
    U::InitTimer();
    EXPECT_NE(U::TimerBegin(), U::DATETIME_MIN);
    m_now += 10ms;
    EXPECT_DOUBLE_EQ(U::GetTimerValue(), 10.0);
    m_now += 250us;
    // Reads 10.25 rather than 0.25, since GetTimerValue left the lap start alone. GetTimerNext
    // moves it, so the next lap reads 15, not 25.25.
    EXPECT_DOUBLE_EQ(U::GetTimerNext(), 10.25);
    m_now += 15ms;
    EXPECT_DOUBLE_EQ(U::GetTimerNext(), 15.0);
    m_now += 5ms;
    EXPECT_DOUBLE_EQ(U::GetTimerValue(), 5.0);
    EXPECT_DOUBLE_EQ(U::GetTimerValue(), 5.0);
}

TEST_F(StopwatchTest, AStoppedWatchCountsFromYearOne)
{
    U::InitTimer();
    U::EndTimer();
    EXPECT_EQ(U::TimerBegin(), U::DATETIME_MIN);
    // Leap days are left out, so this is 730'000 days, below the true span for a present-day date.
    // Year one to 1970 is only 719'162 days, so a reading near the Unix epoch would not pass.
    const double sinceYearOne = 2000.0 * 365 * 24 * 3600 * 1000;
    EXPECT_GT(U::GetTimerValue(), sinceYearOne);
    EXPECT_GT(U::GetTimerNext(), sinceYearOne); // and that lap starts the watch
    m_now += 3ms;
    EXPECT_DOUBLE_EQ(U::GetTimerValue(), 3.0);
}

class CultureTest : public ::testing::Test {
protected:
    // Passing nullopt ends the culture override, which would otherwise outlive the test.
    void TearDown() override { Device::SetCurrentCultureForTests(std::nullopt); }
};

TEST_F(CultureTest, NumbersAreGroupedInTheDeviceCulture)
{
    struct Case {
        const char* culture;
        int num;
        const char* expected;
    };
    // INT_MIN has no positive int counterpart, so its digits can't be had by negating it as an
    // int. Separator, minus sign and group sizes all depend on the culture: hi-IN groups three
    // digits and then pairs, sv-SE uses U+2212 as its minus, and the unknown xx-YY falls back to
    // commas.
    const Case cases[] = {
        {"en-US", 1234567, "1,234,567"},
        {"en-US", 0, "0"},
        {"en-US", 999, "999"},
        {"en-US", -999, "-999"},
        {"en-US", -1234, "-1,234"},
        {"en-US", INT_MIN, "-2,147,483,648"},
        {"en-US", INT_MAX, "2,147,483,647"},
        {"ja-JP", 1234567, "1,234,567"},
        {"de-DE", -1234567, "-1.234.567"},
        {"de", 1234, "1.234"},
        {"de-CH", 1234567, "1\u2019234\u2019567"},
        {"fr-FR", -1234, "-1\u202F234"},
        {"sv-SE", -1234, "\u22121\u00A0234"},
        {"hi-IN", 123456789, "12,34,56,789"},
        {"xx-YY", 1234, "1,234"},
    };
    for (const Case& c : cases) {
        Device::SetCurrentCultureForTests(c.culture);
        EXPECT_EQ(U::ToStringSeparate(c.num), c.expected) << c.culture << " " << c.num;
    }
}

TEST_F(CultureTest, TextIsReadAsA32BitIntegerFirst)
{
    Device::SetCurrentCultureForTests("en-US");
    const std::pair<const char*, const char*> cases[] = {
        {"1234567", "1,234,567"}, {" -42\t", "-42"}, {"+7", "7"}, {"00012", "12"},
        {"-0", "0"}, {"-2147483648", "-2,147,483,648"}, {"2147483647", "2,147,483,647"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(U::ToStringSeparate(text), expected) << text;
    EXPECT_EQ(U::ToStringSeparate(std::string("1000")), "1,000");
    // The cast selects the const char* overload. A null pointer counts as 0, whereas the empty
    // text below throws.
    EXPECT_EQ(U::ToStringSeparate(static_cast<const char*>(nullptr)), "0");

    // Grouped output such as "1,234" is not accepted back as input.
    for (const char* bad : {"", "   ", "abc", "12a", "1,234", "1.5", "--1", "- 1", "+", "0x10"})
        EXPECT_THROW(U::ToStringSeparate(bad), std::invalid_argument) << bad;
    // Well-formed numbers outside the 32-bit range throw a different exception from malformed
    // text.
    for (const char* big : {"2147483648", "-2147483649", "99999999999999999999"})
        EXPECT_THROW(U::ToStringSeparate(big), std::out_of_range) << big;

    Device::SetCurrentCultureForTests("sv-SE");
    EXPECT_EQ(U::ToStringSeparate("\u22121234"), "\u22121\u00A0234");
    EXPECT_EQ(U::ToStringSeparate("-1234"), "\u22121\u00A0234");
}

TEST(UtilityFuncTables, HashPairsUpItsArguments)
{
    // Arguments alternate between key and value, so eight of them make four entries; keys may mix
    // types.
    const auto table = U::Hash({"a", 1, "b", 2.5, 3, std::string("three"), "none", std::monostate {}});
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->size(), 4u);
    EXPECT_EQ(table->at("a"), U::Value {1});
    EXPECT_EQ(table->at("b"), U::Value {2.5});
    EXPECT_EQ(table->at(3), U::Value {"three"});
    EXPECT_EQ(table->at("none"), U::Value {});

    // An odd count yields no table instead of an exception, while no arguments at all yield an
    // empty table.
    EXPECT_FALSE(U::Hash({"a", 1, "b"}).has_value());
    EXPECT_TRUE(U::Hash({})->empty());
    EXPECT_THROW(U::Hash({"a", 1, "a", 2}), std::invalid_argument);
    // An empty value is refused as a key, though "none" above shows it is fine as a value.
    EXPECT_THROW(U::Hash({std::monostate {}, 1}), std::invalid_argument);
}

TEST(UtilityFuncTables, SerializeWritesEntriesInMapOrderUnchanged)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(U::Serialize(std::map<std::string, std::string> {}), "{}");
    EXPECT_EQ(U::Serialize(std::map<std::string, std::string> {{"k", "v"}}), "{\"k\":\"v\"}");
    // std::map sorts its keys, so "a" comes first; the vector of pairs below keeps the order
    // given.
    EXPECT_EQ(U::Serialize(std::map<std::string, std::string> {{"b", "2"}, {"a", "1"}}), "{\"a\":\"1\",\"b\":\"2\"}");
    EXPECT_EQ(U::Serialize(Pairs {{"b", "2"}, {"a", "1"}}), "{\"b\":\"2\",\"a\":\"1\"}");
    EXPECT_EQ(U::Serialize(Pairs {{"k", "say \"hi\"\n"}}), "{\"k\":\"say \"hi\"\n\"}");
    EXPECT_EQ(U::Serialize(Pairs {{"", ""}, {"x", "y"}}), "{\"\":\"\",\"x\":\"y\"}");

    using Optional = std::vector<std::pair<std::string, std::optional<std::string>>>;
    EXPECT_EQ(U::Serialize(Optional {{"a", "1"}}), "{\"a\":\"1\"}");
    // A missing value makes the whole call throw, even after a good entry.
    EXPECT_THROW(U::Serialize(Optional {{"a", "1"}, {"b", std::nullopt}}), std::invalid_argument);
}

TEST(UtilityFuncGeometry, PointInCircleIncludesTheRimAndThe3DFormIgnoresHeight)
{
    EXPECT_TRUE(U::IsPointInCircle(Vec2 {3, 4}, Vec2 {0, 0}, 5));
    EXPECT_TRUE(U::IsPointInCircle(Vec2 {4, 6}, Vec2 {1, 2}, 5));
    // 3² + 4.01² = 25.0801, just over 5² = 25, while (3, 4) gives exactly 25 and counts as inside.
    EXPECT_FALSE(U::IsPointInCircle(Vec2 {3, 4.01f}, Vec2 {0, 0}, 5));
    EXPECT_TRUE(U::IsPointInCircle(Vec2 {0, 0}, Vec2 {0, 0}, 0));

    // Only x and z are compared, so the height difference of 2000 has no effect.
    EXPECT_TRUE(U::IsPointInCircle(Vec3 {3, 1000, 4}, Vec3 {0, -1000, 0}, 5));
    EXPECT_FALSE(U::IsPointInCircle(Vec3 {0, 0, 5.01f}, Vec3 {0, 0, 0}, 5));
    EXPECT_FALSE(U::IsPointInCircle(Vec3 {4, 0, 4}, Vec3 {0, 4, 0}, 5));
}

class ShareLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records each URL instead of opening it and reports success. The handler captures this
        // fixture, so TearDown has to remove it.
        Device::SetOpenURLHandler([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { Device::SetOpenURLHandler({}); }
    // Expects exactly one URL since the last call, then clears the list, so every open must be
    // followed by one call here. A fatal ASSERT can't be used in a function that returns a value,
    // hence the check for an empty list before back().
    std::string Opened()
    {
        EXPECT_EQ(m_opened.size(), 1u);
        std::string url = m_opened.empty() ? "" : m_opened.back();
        m_opened.clear();
        return url;
    }
    std::vector<std::string> m_opened;
};

TEST_F(ShareLinkTest, MailerUrls)
{
    // The "?" appears only when there is a subject or a body, and "&" only between the two.
    // Non-ASCII text is escaped byte by byte from its UTF-8 form.
    const struct {
        const char *subject, *body, *url;
    } cases[] = {
        {"", "", "mailto:info@example.jp"},
        {"Hi there", "", "mailto:info@example.jp?subject=Hi%20there"},
        {"", "\xE6\x9C\xAC\xE6\x96\x87", "mailto:info@example.jp?body=%E6%9C%AC%E6%96%87"},
        {"S", "B&C=d?", "mailto:info@example.jp?subject=S&body=B%26C%3Dd%3F"},
    };
    for (const auto& c : cases) {
        U::OpenMailer("info@example.jp", c.subject, c.body);
        EXPECT_EQ(Opened(), c.url) << c.subject << "|" << c.body;
    }
    // The address itself is not escaped: its "+" stays as it is.
    U::OpenMailer("a+b@example.jp");
    EXPECT_EQ(Opened(), "mailto:a+b@example.jp");
}

TEST_F(ShareLinkTest, MessengerAndTweetUrlsCarryTheEscapedText)
{
    U::OpenLine("Hello world!");
    EXPECT_EQ(Opened(), "http://line.me/R/msg/text/?Hello%20world%21");
    // Unlike the mailer, the "?" remains when the text is empty.
    U::OpenLine("");
    EXPECT_EQ(Opened(), "http://line.me/R/msg/text/?");
    // The characters - _ . ~ pass through, while the slash, space, # and line feed are escaped.
    U::OpenTwitter("a-b_c.d~e/f #1\n");
    EXPECT_EQ(Opened(), "http://twitter.com/intent/tweet?text=a-b_c.d~e%2Ff%20%231%0A");
}

TEST(UtilityFuncDevice, OSVersionAndAndroidPathsComeFromTheDevice)
{
    Device::SetOSDescriptionForTests("iOS 14.4");
    EXPECT_EQ(U::GetOSMajorVersion(), 14);
    Device::SetOSDescriptionForTests("Linux x");
    EXPECT_THROW(U::GetOSMajorVersion(), std::invalid_argument);
    // No fixture resets the OS description, so the test has to do it itself.
    Device::SetOSDescriptionForTests(std::nullopt);

    EXPECT_EQ(U::GetPackageName(), "");
    EXPECT_EQ(U::GetExternalStoragePath(), "");
    EXPECT_EQ(U::GetExternalFilesDirPath(), "");
    EXPECT_EQ(U::GetExternalFilesDirPath("Pictures"), "");
    EXPECT_EQ(U::GetFilesDirPath(), "");
}

} // namespace
} // namespace td
