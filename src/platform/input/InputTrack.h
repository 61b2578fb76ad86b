#pragma once
// Scripted input: the primary touch of every frame of a run, recorded while playing and replayed
// frame for frame by the InputSystem (Touch.h), so a run can be reproduced from its track. A track
// recorded at the window's real speed also keeps each frame's time step, so a player replays it
// with the very steps the game took.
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
//
// Version 2 (written only for tracks with time steps) lists every frame, each line with a fifth
// word, the frame's step in seconds:
//
//   td-input-track 2
//   frames 3
//   picture 1080 1920
//   # frame phase x y step
//   0 none 0 0 0.016667
//   1 began 540 700.5 0.021305
//   2 stationary 540 700.5 0.015998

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
    // A track made at a fixed step.
    void Append(Touch touch);
    // A track made at real speed: the frame's touch and the time step the game took with it. A
    // track has steps for every frame or for none.
    void Append(Touch touch, float step);
    void Clear()
    {
        m_frames.clear();
        m_steps.clear();
    }
    bool HasSteps() const { return !m_steps.empty(); }
    // The frame's recorded time step, or `fixed` for a track without steps and past the end.
    float StepAt(size_t frame, float fixed) const { return frame < m_steps.size() ? m_steps[frame] : fixed; }
    // Width and height of the picture the positions are in; zero when the track does not say.
    Vec2 PictureSize() const { return m_picture; }
    void SetPictureSize(Vec2 size) { m_picture = size; }
    // The same track with every position scaled from its picture to `size` (unchanged when the
    // track names no picture).
    InputTrack ScaledTo(Vec2 size) const;

    std::string ToText() const;
    // Null on malformed text, with "line N: what" in `error`. Reads versions 1 and 2.
    static std::optional<InputTrack> FromText(std::string_view text, std::string* error = nullptr);

    // Whole-file save (replacing any old file at once) and load.
    bool Save(const std::string& file) const;
    static std::optional<InputTrack> Load(const std::string& file, std::string* error = nullptr);

private:
    std::vector<Touch> m_frames;
    std::vector<float> m_steps;  // empty, or one per frame
    Vec2 m_picture;
};

} // namespace td
