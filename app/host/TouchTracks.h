#pragma once
// Made-up fingers for soaking the game: touch tracks of a given kind, from a seed, in the
// 1080 x 1920 reference picture (scale them to the picture that plays them). The same kind, seed
// and length always give the same track, so a failure found by a soak replays from its numbers.

#include <cstdint>
#include <string>

#include "platform/input/InputTrack.h"

namespace td {

enum class TouchKind {
    Drags,       // the finger stays down and wanders sideways and up and down, slow to brisk
    Taps,        // short touches with gaps between them
    Flicks,      // held, with sudden sideways throws of a few frames
    EdgeSwipes,  // held, edge to edge of the picture in 3 to 6 frames, again and again
    LongHolds,   // held still for seconds at one place, lifted now and then
};

constexpr int TOUCH_KIND_COUNT = 5;

const char* TouchKindName(TouchKind kind);

// `frames` frames of touch; the finger goes down in the first frame.
InputTrack MakeTouchTrack(TouchKind kind, uint64_t seed, size_t frames);

} // namespace td
