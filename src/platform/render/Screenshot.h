#pragma once
// Pictures read back from the renderer, and PNG files of them.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace td {

// RGBA8, rows top first.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool Empty() const { return width <= 0 || height <= 0; }
    // Pixel at (x, y) counted from the top-left; transparent black outside the picture.
    Rgba At(int x, int y) const;
    // Turns a bottom-row-first buffer (as GL reads it) the right way up.
    void FlipRows();
};

class Screenshot {
public:
    // False with the reason in `error` (unwritable folder, empty picture).
    static bool WritePng(const std::string& file, const Bitmap& image, std::string& error);
    // The PNG file's bytes, for tools that send the picture elsewhere.
    static std::vector<uint8_t> EncodePng(const Bitmap& image);
    // "timberdash-20260101-120000-000.png" in `folder`, numbered so a burst never overwrites.
    static std::string NextFileName(const std::string& folder);
};

} // namespace td
