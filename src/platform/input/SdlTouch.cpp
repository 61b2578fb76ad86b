/*
 * Translates SDL events into pointer events, or into nothing when an event does not matter to the
 * game. Finger and left-button mouse positions are brought to window coordinates and then pass
 * through WindowToScreen, which removes the picture's offset, scales and turns y upward. Losing
 * focus or going to the background becomes a Cancel, which carries no position.
 */
#include "platform/input/SdlTouch.h"

#include <SDL.h>

namespace td {

// With a 540 × 960 picture at (0, 100) and a 1080 × 1920 screen, window point (270, 1060) lies on
// the bottom edge and gives (540, 0).
Vec2 TouchViewport::WindowToScreen(Vec2 window) const
{
    if (pictureSize.x <= 0.0f || pictureSize.y <= 0.0f) return {};
    // Measured from the picture's bottom edge, so whole window points stay whole pixels.
    return {(window.x - pictureOrigin.x) * screenSize.x / pictureSize.x,
            (pictureOrigin.y + pictureSize.y - window.y) * screenSize.y / pictureSize.y};
}

std::optional<PointerEvent> MapSdlEvent(const SDL_Event& e, const TouchViewport& vp)
{
    PointerEvent p;
    switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        // SDL can report a mouse as a touch and a touch as a mouse. Dropping the copies here and
        // in the mouse cases keeps one press from arriving twice.
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return std::nullopt;
        p.type = e.type == SDL_FINGERDOWN ? PointerEventType::Down
                 : e.type == SDL_FINGERUP ? PointerEventType::Up
                                          : PointerEventType::Move;
        p.finger = static_cast<int64_t>(e.tfinger.fingerId);
        // Finger coordinates are fractions of the whole window.
        p.position = vp.WindowToScreen({e.tfinger.x * vp.windowSize.x, e.tfinger.y * vp.windowSize.y});
        return p;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return std::nullopt;
        p.type = e.type == SDL_MOUSEBUTTONDOWN ? PointerEventType::Down : PointerEventType::Up;
        p.mouse = true;
        p.position = vp.WindowToScreen({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
        return p;
    case SDL_MOUSEMOTION:
        // Motion counts only while the left button is down, so hovering gives no event.
        if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) return std::nullopt;
        p.type = PointerEventType::Move;
        p.mouse = true;
        p.position = vp.WindowToScreen({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
        return p;
    case SDL_WINDOWEVENT:
        if (e.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return std::nullopt;
        p.type = PointerEventType::Cancel;
        return p;
    case SDL_APP_WILLENTERBACKGROUND:
        p.type = PointerEventType::Cancel;
        return p;
    default: return std::nullopt;
    }
}

} // namespace td
