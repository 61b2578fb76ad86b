/*
 * Turns RGBA8 pixels into PNG files. WritePng() encodes the whole picture in memory through
 * EncodePng() before it opens the file, so a picture that cannot be encoded leaves an existing
 * file untouched. stb_image_write is compiled into this unit without its own file output; the
 * bytes reach disk through a standard stream.
 */
#include "platform/render/Screenshot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace td {

Rgba Bitmap::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) return Rgba::Clear();
    // Four bytes a pixel, rows packed without padding: in a picture 10 wide, (3, 2) starts at byte
    // (2 * 10 + 3) * 4 = 92.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4u;
    return {rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, rgba[i + 3] / 255.0f};
}

void Bitmap::FlipRows()
{
    const size_t row = static_cast<size_t>(width) * 4u;
    // Stops at half the height, since going on would swap the rows back. With 5 rows, 0 trades
    // with 4 and 1 with 3, and the middle one stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * row),
                         rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y + 1) * row),
                         rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(height - 1 - y) * row));
}

std::vector<uint8_t> Screenshot::EncodePng(const Bitmap& image)
{
    std::vector<uint8_t> out;
    // The encoder trusts the dimensions it is given, so a buffer of any other size is refused
    // here; callers see an empty result.
    if (image.Empty() || image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4u)
        return out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            auto* p = static_cast<const uint8_t*>(data);
            // Appends, because the writer may hand its output over in pieces.
            v->insert(v->end(), p, p + size);
        },
        &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
    return out;
}

bool Screenshot::WritePng(const std::string& file, const Bitmap& image, std::string& error)
{
    std::vector<uint8_t> png = EncodePng(image);
    if (png.empty()) {
        error = "no picture to write";
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot open '" + file + "' for writing";
        return false;
    }
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes what is still buffered, so the check after it also catches a late failure
    // such as a full disk.
    out.close();
    if (!out) {
        error = "cannot write '" + file + "'";
        return false;
    }
    return true;
}

std::string Screenshot::NextFileName(const std::string& folder)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int n = 0;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "timberdash-%s-%03d.png", stamp, n);
        std::filesystem::path p = std::filesystem::path(folder) / name;
        // The name is merely found free, not reserved: write the picture before asking for the
        // next name, or the same one can come back within that second.
        if (!std::filesystem::exists(p)) return p.string();  // not game data
    }
}

} // namespace td
