#pragma once
// Floating-point numbers as text and back, alike on every build: the shortest text that reads back
// as the same number (what std::to_chars writes), and strict reading of a whole word (what
// std::from_chars takes: no blanks, no '+', no hex). Where the C++ library has the floating-point
// std::to_chars / std::from_chars these are they; the web toolchain's library lacks them, and
// gets the same results from printf and strtod.

#include <string>
#include <string_view>

namespace td {

std::string ShortestText(float v);
std::string ShortestText(double v);

// False (and `out` untouched) unless the whole of `word` is one number in range.
bool ParseNumber(std::string_view word, float& out);
bool ParseNumber(std::string_view word, double& out);

// The printf/strtod forms, used where the library lacks the floating-point std::to_chars; built
// everywhere so the tests hold them to std::to_chars where it exists.
namespace portable {
std::string ShortestText(float v);
std::string ShortestText(double v);
bool ParseNumber(std::string_view word, float& out);
bool ParseNumber(std::string_view word, double& out);
} // namespace portable

} // namespace td
