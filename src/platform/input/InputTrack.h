#pragma once
// Scripted input: the primary touch of every frame of a run, recorded while playing and replayed
// frame for frame by the InputSystem (Touch.h), so a run can be reproduced from its track.
//
// The file is text, one line per frame in which something happens:
//
//   td-input-track 1
//   frames 240
//   picture 1080 1920
//   # frame phase x y
//   12 began 540 700.5
//   13 moved 548 698
//   20 moved 560 690.25
//   95 ended 560 690.25
//
// "frames" is the length of the track (it may end with idle frames). "picture" is the size of the
// game picture the positions were taken in (optional: a player at another size scales them).
// Frames are counted from 0,
// the first frame of the replay, and listed in ascending order. Phases are none, began, moved,
// stationary, ended and canceled; x and y are game-picture pixels with the origin at the bottom
// left. A frame without a line continues the one before it: a held touch (began, moved,
// stationary) stays where it was as stationary, anything else is no touch. Blank lines and lines
// starting with '#' are skipped. Numbers are written so that they read back bit for bit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/Touch.h"

namespace td {

class InputTrack {
public:
    // Longest track a file may ask for: an hour at 60 frames per second, with room to spare.
    static constexpr size_t MAX_FRAMES = 1u << 20;

    size_t FrameCount() const { return m_frames.size(); }
    // No touch past the end.
    Touch At(size_t frame) const { return frame < m_frames.size() ? m_frames[frame] : Touch{}; }
    const std::vector<Touch>& Frames() const { return m_frames; }
    void Append(Touch touch) { m_frames.push_back(touch); }
    void Clear() { m_frames.clear(); }
    // Width and height of the picture the positions are in; zero when the track does not say.
    Vec2 PictureSize() const { return m_picture; }
    void SetPictureSize(Vec2 size) { m_picture = size; }
    // The same track with every position scaled from its picture to `size` (unchanged when the
    // track names no picture).
    InputTrack ScaledTo(Vec2 size) const;

    std::string ToText() const;
    // Null on malformed text, with "line N: what" in `error`.
    static std::optional<InputTrack> FromText(std::string_view text, std::string* error = nullptr);

    // Whole-file save (replacing any old file at once) and load.
    bool Save(const std::string& file) const;
    static std::optional<InputTrack> Load(const std::string& file, std::string* error = nullptr);

private:
    std::vector<Touch> m_frames;
    Vec2 m_picture;
};

} // namespace td
