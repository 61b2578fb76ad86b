// Damages the shipped UI font in the places the input names and draws Latin text with whatever
// the font check lets through: a damaged font must be refused or drawn, never read past its end.
//
// The input is a list of 5-byte patches: a table (by its place in the font's directory), a
// 24-bit offset into it and the byte to put there. Patching a real font reaches far deeper
// into the tables than whole random files would.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/render/Font.h"

namespace {

const std::vector<uint8_t>& Shipped()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(TD_SOURCE_DIR "/assets/Fonts/DejaVuSans.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

unsigned U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<unsigned>(b[at] << 8 | b[at + 1]); }
size_t U32(const std::vector<uint8_t>& b, size_t at) { return size_t(U16(b, at)) << 16 | U16(b, at + 2); }

const std::string& Text()
{
    static const std::string text = [] {
        std::string t = "AVATAR Wave To. ";
        for (char32_t c = 33; c < 0x250; ++c) {
            if (c < 0x80) t += static_cast<char>(c);
            else if (c >= 0xA0) t += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        return t;
    }();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& shipped = Shipped();
    if (shipped.size() < 12) __builtin_trap();  // the fuzzer must run from a checkout
    std::vector<uint8_t> font = shipped;
    const unsigned tables = U16(shipped, 4);
    for (size_t i = 0; i + 5 <= size && i < 5 * 64; i += 5) {
        const size_t record = 12 + size_t(data[i] % tables) * 16;
        const size_t start = U32(shipped, record + 8), length = U32(shipped, record + 12);
        if (length == 0) continue;
        const size_t offset = (size_t(data[i + 1]) << 16 | size_t(data[i + 2]) << 8 | data[i + 3]) % length;
        // Patches may also fall in the directory itself.
        const size_t at = data[i] >= 0xF0 ? offset % (12 + tables * 16) : start + offset;
        if (at < font.size()) font[at] = data[i + 4];
    }
    if (auto f = td::Font::FromMemory(std::move(font))) {
        f->Layout(Text(), {14.0f}, {4000.0f, 4000.0f});
        f->Layout("Wo", {120.0f}, {400.0f, 400.0f});
    }
    return 0;
}
