#pragma once
// One picture of many: frames shrunk to thumbnails and laid out in rows, left to right, in the
// order given, on a dark ground with a gap between them.

#include <vector>

#include "platform/render/Screenshot.h"

namespace td {

struct ContactSheetLayout {
    int columns = 6;
    int thumbWidth = 180;  // the height follows each frame's shape
    int gap = 6;
};

// Each frame's area shrunk by averaging (a frame smaller than the thumbnail is enlarged by nearest
// pixel). Frames of other shapes than the first keep their own shape inside the first's cell.
// Empty frames, and frames with fewer pixels than their size, are skipped; no frames give an empty
// sheet.
Bitmap Thumbnail(const Bitmap& frame, int width, int height);
Bitmap MakeContactSheet(const std::vector<Bitmap>& frames, const ContactSheetLayout& layout = {});

} // namespace td
