// The printf/strtod forms the web build uses must write and read numbers exactly as std::to_chars
// and std::from_chars do natively, or a track written on one reads back differently on the other.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/core/NumberText.h"

using namespace td;

namespace {

template <class T>
std::string StdText(T v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

template <class T>
void ExpectSameParse(const std::string& word)
{
    T a = T(-7), b = T(-7);
    auto r = std::from_chars(word.data(), word.data() + word.size(), a);
    const bool stdOk = r.ec == std::errc() && r.ptr == word.data() + word.size();
    if (!stdOk) a = T(-7);  // a failed from_chars may still have written a value
    const bool ok = portable::ParseNumber(word, b);
    EXPECT_EQ(ok, stdOk) << "'" << word << "'";
    if (ok && stdOk && !std::isnan(a)) {
        EXPECT_EQ(a, b) << "'" << word << "'";
    }
    if (!ok) {
        EXPECT_EQ(b, T(-7)) << "'" << word << "': a refused word leaves the number alone";
    }
}

} // namespace

TEST(NumberText, PortableShortestTextIsWhatToCharsWrites)
{
    for (float v : {0.0f, -0.0f, 0.1f, 1.5f, -2.25f, 100000.0f, 1234567.0f, 1e21f, 1e-7f, 123456789.0f, 0.3f,
                    1.0f / 3.0f, 540.5f, 1080.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                    std::numeric_limits<float>::denorm_min(), 16777216.0f, 0.000123f})
        EXPECT_EQ(portable::ShortestText(v), StdText(v)) << v;
    for (double v : {0.0, 0.1, 1.0 / 3.0, 1e100, 5e-324, 9007199254740993.0, 123.456, -1e-10, 1e22, 1e23})
        EXPECT_EQ(portable::ShortestText(v), StdText(v)) << v;
    // And they read back as the same number.
    for (float v : {0.1f, 1.0f / 3.0f, 1e-7f, std::numeric_limits<float>::max()}) {
        float back = 0;
        ASSERT_TRUE(ParseNumber(ShortestText(v), back));
        EXPECT_EQ(back, v);
    }
}

TEST(NumberText, PortableParsingTakesAndRefusesWhatFromCharsDoes)
{
    for (const char* w : {"1.5", "-2", "1e3", "1E-3", ".5", "5.", "0", "-0", "540.25", "1e38", "3.5e38", "1e-40",
                          "1e-50", "+1", " 1", "1 ", "0x10", "-0x1", "", "-", ".", "abc", "1e", "1e+", "1.2.3", "inf",
                          "-inf", "infinity", "nan", "1,5", "--1", "e5"}) {
        ExpectSameParse<float>(w);
        ExpectSameParse<double>(w);
    }
    ExpectSameParse<double>("1e400");
    ExpectSameParse<double>("2.2250738585072014e-308");
}
