#pragma once
// The host's window and GL ES 3.0 context: a resizable, high-DPI aware SDL window, or a surface of
// SDL's offscreen driver (EGL, no display needed) for headless pictures. The game's picture is
// always 9:16 and sits letterboxed in whatever the window's shape is.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Math.h"

struct SDL_Window;
union SDL_Event;

namespace td {

struct IntRect {
    int x = 0, y = 0, width = 0, height = 0;

    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool operator==(const IntRect&) const = default;
};

// The largest aspectW:aspectH rectangle centred in a width × height area (bars above and below,
// or left and right). Coordinates as the area's own; empty for an empty area.
IntRect LetterboxRect(int width, int height, int aspectW = 9, int aspectH = 16);

struct WindowOptions {
    std::string title = "Timberdash";
    // Window size in screen coordinates (the drawable may be larger on high-DPI screens).
    int width = 540;
    int height = 960;
    // SDL's offscreen driver: no display, nothing shown, same GL ES drawing.
    bool offscreen = false;
    // A real window that stays hidden (for pictures under Xvfb, say).
    bool hidden = false;
    // Made hidden and shown by the first Present, with the first picture: nobody looks at an
    // empty window while the game gets ready.
    bool showOnFirstPresent = false;
    bool resizable = true;
    bool fullscreen = false;
    bool vsync = true;

    // Drawn without a display (tests, the headless player, benchmarks): offscreen, no vsync.
    static WindowOptions Offscreen(int width, int height)
    {
        WindowOptions o;
        o.offscreen = true;
        o.width = width;
        o.height = height;
        o.vsync = false;
        return o;
    }
};

class GameWindow {
public:
    // Null with the reason in `error` when no window or no GL ES 3.0 context can be had. Initialises
    // SDL's video subsystem if the host has not.
    static std::unique_ptr<GameWindow> Open(const WindowOptions& options, std::string& error);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    SDL_Window* Handle() const { return m_window; }
    bool Offscreen() const { return m_offscreen; }
    // "OpenGL ES 3.2 Mesa …, llvmpipe …": what the context turned out to be.
    const std::string& GlDescription() const { return m_glDescription; }

    // Pixels of the GL drawable, and the game picture inside it.
    int DrawableWidth() const;
    int DrawableHeight() const;
    IntRect GamePicture() const { return LetterboxRect(DrawableWidth(), DrawableHeight()); }
    // The game picture in window coordinates (what SDL's mouse events use), origin top-left.
    IntRect GamePictureInWindow() const;
    // A window point (mouse, origin top-left) as a game-picture pixel (origin bottom-left);
    // points on the bars fall outside 0..size.
    Vec2 WindowToPicture(Vec2 windowPoint) const;

    void SetSize(int width, int height);
    bool Fullscreen() const;
    void SetFullscreen(bool on);
    void ToggleFullscreen() { SetFullscreen(!Fullscreen()); }

    // Window-level keys and events: F11 toggles fullscreen. True when the event was used up.
    bool HandleEvent(const SDL_Event& e);

    // Makes this window's context current (after another one was).
    void MakeCurrent();
    // Takes the current context as the window's own: SDL makes a window a new one when the old
    // was lost (Android, after the app was in the background). The lost one is not deleted.
    void AdoptCurrentContext();
    // Shows the frame drawn since the last call (and the window, the first time, if it waits for it).
    void Present();
    // SDL's performance counter when the window was shown: when it opened, or at its first Present
    // if it waited for one; 0 while it has not been shown.
    uint64_t ShownAt() const { return m_shownAt; }

private:
    GameWindow() = default;

    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    bool m_offscreen = false;
    bool m_ownsVideo = false;
    bool m_showPending = false;
    uint64_t m_shownAt = 0;
    std::string m_glDescription;
};

} // namespace td
