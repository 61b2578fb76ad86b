#pragma once
// The TrueType reader we draw text with trusts every offset and count in the file. A damaged font
// must be turned away before it gets there: this walks every table and glyph the reader will
// touch and says what is wrong, so a bad file is a clear message instead of a crash.

#include <cstddef>
#include <cstdint>
#include <string>

namespace td {

struct FontCheck {
    struct Face {
        int offset = 0;  // where the face starts in the file
        int glyphs = 0;  // glyph ids at or past this (from a character map) draw nothing
    };
    // Empty when face `index` of the file can be read safely; otherwise what is wrong with it
    // ("glyph 36: its outline runs past its data").
    static std::string Problem(const uint8_t* data, size_t size, int index, Face& face);
};

} // namespace td
