#pragma once
// Turns a stream of pointer events (finger or mouse button down, move, up) into one primary touch
// per frame with its phase.
//
// The first pointer to go down becomes the touch; other fingers, and the mouse while a finger is
// down, are ignored until it lifts. A press and release between two frames still shows as Began in
// one frame and Ended in the next, and a new press after a release waits for the frame after the
// Ended one, so every press is seen by the game exactly once.
//
// The host feeds it and installs it as the device source:
//
//   TouchTracker tracker;
//   Input::SetDeviceSource([&] { return tracker.Next(); });
//   ... while (SDL_PollEvent(&e)) if (auto p = MapSdlEvent(e, viewport)) tracker.Push(*p);

#include <cstdint>
#include <deque>

#include "platform/input/Touch.h"

namespace td {

enum class PointerEventType { Down, Move, Up, Cancel };

struct PointerEvent {
    PointerEventType type = PointerEventType::Down;
    bool mouse = false;     // the mouse, or a finger
    int64_t finger = 0;     // which finger (unused for the mouse)
    Vec2 position;          // game-picture pixels, origin bottom left
};

class TouchTracker {
public:
    void Push(const PointerEvent& e);
    // The touch of the frame that starts now, built from the events pushed since the last call.
    Touch Next();
    // Drops queued events and any held touch (no Ended is reported).
    void Reset();
    bool IsHeld() const { return m_held; }

private:
    bool SameSource(const PointerEvent& e) const { return e.mouse == m_mouse && (e.mouse || e.finger == m_finger); }

    std::deque<PointerEvent> m_queue;
    bool m_held = false;
    bool m_mouse = false;
    int64_t m_finger = 0;
    Vec2 m_position;
};

} // namespace td
