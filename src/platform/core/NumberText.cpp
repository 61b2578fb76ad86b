/*
 * Turns floats and doubles into the shortest text that reads back equal, and reads a whole word as
 * a number. The main functions go through Shortest and Parse, built on charconv where the library
 * has it for floating point and otherwise on PortableShortest and PortableParse, which the
 * portable namespace calls directly. Both parsers write the output only on success.
 */
#include "platform/core/NumberText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace td {

namespace {

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define TD_FLOAT_CHARCONV 1
template <class T>
std::string Shortest(T v)
{
    // A shortest double fits well within 64 characters, so the error code goes untested; to_chars
    // writes no terminator, hence the length from r.ptr.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

template <class T>
bool Parse(std::string_view word, T& out)
{
    T v{};
    auto r = std::from_chars(word.data(), word.data() + word.size(), v);
    // from_chars accepts a leading number: for 1.5x it succeeds with ptr at the x, so the end is
    // compared too.
    if (r.ec != std::errc() || r.ptr != word.data() + word.size()) return false;
    out = v;
    return true;
}
#endif

template <class T>
T ReadBack(const char* s)
{
    // strtof rounds once, straight to float; going through strtod would round twice and could land
    // on a neighbouring value.
    if constexpr (sizeof(T) == sizeof(float)) return std::strtof(s, nullptr);
    else return std::strtod(s, nullptr);
}

template <class T>
std::string PortableShortest(T v)
{
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    constexpr int MAX_DIGITS = sizeof(T) == sizeof(float) ? 9 : 17;
    char sci[64];
    int digits = 1;
    for (; digits < MAX_DIGITS; ++digits) {
        std::snprintf(sci, sizeof sci, "%.*e", digits - 1, static_cast<double>(v));
        if (ReadBack<T>(sci) == v) break;
    }
    // If the loop ran out, sci still holds one digit fewer than digits says, so it is printed
    // again.
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, static_cast<double>(v));
    // Scientific as to_chars writes it: no trailing zeros in the digits, the exponent as printf has it.
    std::string s = sci;
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e), exponent = s.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    s = mantissa + exponent;
    // Plain digits when they are no longer, as to_chars chooses.
    const int exp10 = std::atoi(exponent.c_str() + 1);
    // For 1200, digits is 2 and exp10 is 3, so there are no decimals and 1200 beats 1.2e+03. For
    // 100000 the plain form has six characters against five in 1e+05, so the scientific form
    // stays.
    const int decimals = std::max(0, digits - 1 - exp10);
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, "%.*f", decimals, static_cast<double>(v));
    std::string f = fixed;
    if (ReadBack<T>(fixed) == v && f.size() <= s.size()) return f;
    return s;
}

template <class T>
bool PortableParse(std::string_view word, T& out)
{
    if (word.empty() || word.size() > 400) return false;
    std::string_view body = word.front() == '-' ? word.substr(1) : word;
    // strtod would skip leading blanks and take a plus sign; checking the first character after an
    // optional minus refuses both.
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.' ||
                          body.front() == 'i' || body.front() == 'I' || body.front() == 'n' || body.front() == 'N'))
        return false;
    if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) return false;
    // strtod needs a terminated string, which a string_view may not be.
    const std::string text(word);
    char* end = nullptr;
    // strtod leaves errno alone on success, so an earlier ERANGE would be mistaken for this
    // call's.
    errno = 0;
    T v{};
    if constexpr (sizeof(T) == sizeof(float)) v = std::strtof(text.c_str(), &end);
    else v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    // Out of range is an overflow, or an underflow to zero; a subnormal result is a number.
    if (errno == ERANGE && (std::isinf(v) || v == 0)) return false;
    out = v;
    return true;
}

#ifndef TD_FLOAT_CHARCONV
template <class T>
std::string Shortest(T v)
{
    return PortableShortest(v);
}
template <class T>
bool Parse(std::string_view word, T& out)
{
    return PortableParse(word, out);
}
#endif

} // namespace

std::string ShortestText(float v) { return Shortest(v); }
std::string ShortestText(double v) { return Shortest(v); }
bool ParseNumber(std::string_view word, float& out) { return Parse(word, out); }
bool ParseNumber(std::string_view word, double& out) { return Parse(word, out); }

namespace portable {
std::string ShortestText(float v) { return PortableShortest(v); }
std::string ShortestText(double v) { return PortableShortest(v); }
bool ParseNumber(std::string_view word, float& out) { return PortableParse(word, out); }
bool ParseNumber(std::string_view word, double& out) { return PortableParse(word, out); }
} // namespace portable

} // namespace td
