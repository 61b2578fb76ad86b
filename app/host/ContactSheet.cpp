/*
 * Shrinks frames by area averaging and pastes them into a grid of equal cells. MakeContactSheet
 * first drops unusable frames, takes the cell's shape from the first one left, then has Thumbnail
 * scale each frame to the size that fits and copies the result in row by row. Pixels are four
 * bytes each, stored row after row without padding.
 */
#include "host/ContactSheet.h"

#include <algorithm>
#include <cmath>

namespace td {

namespace {

// A size whose pixels are really there: a frame from elsewhere is not trusted to match its size.
bool Usable(const Bitmap& b)
{
    return !b.Empty() && b.rgba.size() == static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * 4u;
}

} // namespace

// Stretches to exactly the size asked for; keeping the frame's proportions is up to the caller.
// Unusable input or a size below 1 gives an empty bitmap.
Bitmap Thumbnail(const Bitmap& frame, int width, int height)
{
    Bitmap out;
    if (!Usable(frame) || width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
    const double sx = static_cast<double>(frame.width) / width, sy = static_cast<double>(frame.height) / height;
    for (int y = 0; y < height; ++y) {
        // Each thumbnail pixel averages the source pixels whose centres fall in its footprint,
        // at least one, so thin lines survive the shrink as fainter lines instead of vanishing.
        const int y0 = std::min(frame.height - 1, static_cast<int>(y * sy));
        const int y1 = std::max(y0 + 1, std::min(frame.height, static_cast<int>(std::ceil((y + 1) * sy))));
        for (int x = 0; x < width; ++x) {
            const int x0 = std::min(frame.width - 1, static_cast<int>(x * sx));
            // The start rounds down and the end rounds up, so neighbours can share a source pixel:
            // 10 wide to 4 gives sx 2.5, and columns 0 and 1 read pixels 0-2 and 2-4. When
            // enlarging, the outer max keeps at least one pixel, so n below is never zero.
            const int x1 = std::max(x0 + 1, std::min(frame.width, static_cast<int>(std::ceil((x + 1) * sx))));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    const uint8_t* p = &frame.rgba[(static_cast<size_t>(yy) * static_cast<size_t>(frame.width) +
                                                    static_cast<size_t>(xx)) * 4u];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            uint8_t* q = &out.rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4u];
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3, where plain
            // division gives 2.
            for (int c = 0; c < 4; ++c) q[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

Bitmap MakeContactSheet(const std::vector<Bitmap>& frames, const ContactSheetLayout& layout)
{
    std::vector<const Bitmap*> used;
    for (const Bitmap& f : frames)
        if (Usable(f)) used.push_back(&f);
    Bitmap sheet;
    if (used.empty() || layout.thumbWidth <= 0) return sheet;

    // The early return above guarantees at least one frame, which keeps the clamp's bounds in
    // order. With 6 columns asked for, 4 frames make 4 columns and 1 row; 8 frames make 6 columns
    // and 2 rows.
    const int columns = std::clamp(layout.columns, 1, static_cast<int>(used.size()));
    const int rows = (static_cast<int>(used.size()) + columns - 1) / columns;
    const int gap = std::max(0, layout.gap);
    const int cellW = layout.thumbWidth;
    const int cellH = std::max(1, static_cast<int>(std::lround(static_cast<double>(cellW) * used[0]->height /
                                                               used[0]->width)));
    // One gap before each cell plus a closing one: 4 columns of 180 with gap 6 give 6 + 4 * 186 =
    // 750.
    sheet.width = gap + columns * (cellW + gap);
    sheet.height = gap + rows * (cellH + gap);
    sheet.rgba.resize(static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height) * 4u);
    for (size_t i = 0; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 24;
        sheet.rgba[i + 3] = 255;
    }

    for (size_t i = 0; i < used.size(); ++i) {
        const Bitmap& f = *used[i];
        // Fit inside the cell, keeping the frame's own shape.
        const double scale = std::min(static_cast<double>(cellW) / f.width, static_cast<double>(cellH) / f.height);
        // The smaller scale keeps w and h within the cell, so the row copies below stay inside the
        // sheet. A 1920x1080 frame in a 180x320 cell becomes 180x101, placed 109 pixels down. The
        // floor of 1 keeps a very thin frame from vanishing.
        const int w = std::max(1, static_cast<int>(std::lround(f.width * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(f.height * scale)));
        const Bitmap t = Thumbnail(f, w, h);
        const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        const int ox = gap + col * (cellW + gap) + (cellW - w) / 2;
        const int oy = gap + row * (cellH + gap) + (cellH - h) / 2;
        // Rows replace the ground, alpha included; nothing is blended.
        for (int y = 0; y < h; ++y)
            std::copy_n(&t.rgba[static_cast<size_t>(y) * static_cast<size_t>(w) * 4u], static_cast<size_t>(w) * 4u,
                        &sheet.rgba[(static_cast<size_t>(oy + y) * static_cast<size_t>(sheet.width) +
                                     static_cast<size_t>(ox)) * 4u]);
    }
    return sheet;
}

} // namespace td
