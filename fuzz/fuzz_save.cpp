// The save store reading back whatever a file may hold: any bytes must read (byte-order marks,
// broken sequences, odd lengths) without a crash; and any text written must read back as it was,
// unless it starts with what reads as a byte-order mark.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/device/Device.h"
#include "util/BaseSaveFileManager.h"

namespace {

const std::filesystem::path& Folder()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("td_fuzz_save_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        td::Device::SetPersistentDataPathForTests(d.string());
        return d;
    }();
    return dir;
}

bool StartsWithMark(const std::string& s)
{
    auto starts = [&](const char* m, size_t n) { return s.size() >= n && s.compare(0, n, m, n) == 0; };
    return starts("\xEF\xBB\xBF", 3) || starts("\xFE\xFF", 2) || starts("\xFF\xFE", 2) || starts("\x00\x00\xFE\xFF", 4);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF (the store reads those
// as U+FFFD, rightly).
bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b >> 6) != 2) return false;
            cp = cp << 6 | (b & 0x3Fu);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = Folder();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Whatever is on the disk reads without harm.
    std::ofstream(dir / "raw.txt", std::ios::binary | std::ios::trunc) << bytes;
    (void)td::BaseSaveFileManager::_Read("raw.txt");

    // What the store wrote comes back as it was.
    if (!td::BaseSaveFileManager::_Write("save.txt", bytes)) std::abort();
    const std::string back = td::BaseSaveFileManager::_Read("save.txt");
    if (!StartsWithMark(bytes) && ValidUtf8(bytes) && back != bytes) std::abort();
    return 0;
}
