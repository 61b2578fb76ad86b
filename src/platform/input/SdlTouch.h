#pragma once
// SDL events as pointer events for the TouchTracker: fingers on phones, the left mouse button
// as a finger on desktops.
//
// SDL mirrors each source into the other (touches arrive a second time as mouse events, and on
// some platforms mouse clicks a second time as touches); the mirrored copies are dropped here so
// that one press is one touch. Losing the window's focus or going to the background cancels the
// touch: no release would ever arrive for it.

#include <optional>

#include "platform/input/TouchTracker.h"

union SDL_Event;

namespace td {

// Where the game picture sits in the window, in window coordinates (SDL's mouse units, origin top
// left), and how many pixels it has (the size the cameras use as the screen). The picture may
// be letterboxed: touches on the bars map to points outside 0..screenSize.
struct TouchViewport {
    Vec2 windowSize{1080, 1920};
    Vec2 pictureOrigin{0, 0};
    Vec2 pictureSize{1080, 1920};
    Vec2 screenSize{1080, 1920};

    // A window point as a game-picture pixel, origin bottom left.
    Vec2 WindowToScreen(Vec2 window) const;
};

// Null for events that are not pointer input (or are SDL's mirrored copies).
std::optional<PointerEvent> MapSdlEvent(const SDL_Event& e, const TouchViewport& viewport);

} // namespace td
