#pragma once
// The game in a window, one frame per call. Whoever owns the frame rhythm calls Frame(): the
// desktop program from its paced loop, the browser from its animation-frame callback, a phone's
// activity from its render callback. Frame() never blocks and never sleeps.
//
// The host knows the engine only; what it needs of the game (start at a stage, the stage that is
// live, the restart button) comes in as hooks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/FrameClock.h"
#include "platform/core/Scene.h"
#include "platform/input/TouchTracker.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"

union SDL_Event;

namespace td {

struct HostHooks {
    // Replaces the stage a freshly booted game started with; false with the reason in `error`.
    std::function<bool(int stage, std::string& error)> startAtStage;
    // 0 while no stage is live.
    std::function<int()> currentStage;
    std::function<bool()> pressRestart;
};

struct HostOptions {
    int stage = 0;  // 0: the game's own start
    bool printFps = false;
    // Desktops pause when the window loses focus; a page pauses only when it is hidden, since a
    // phone's browser moves focus around on its own (address bar, keyboard).
    bool pauseOnFocusLoss = true;
    std::string screenshotDir = "out/screenshots";
    std::string recordingDir = "out/recordings";
};

class GameHost {
public:
    // `seconds` is the wall clock: any origin, never going back.
    GameHost(GameWindow& window, HostHooks hooks, HostOptions options, std::function<double()> seconds);
    ~GameHost();
    GameHost(const GameHost&) = delete;
    GameHost& operator=(const GameHost&) = delete;

    // Boots the game into the window. False with the reason in `error`.
    bool Start(std::string& error);

    // One frame: the pending window and input events, one scene step unless paused, the
    // picture, Present. False once the player asked to quit (window closed, Esc). Throws what
    // the game throws.
    bool Frame();

    // Stops game time (and sound) until resumed; the first step after is an ordinary one.
    void SetPaused(bool on);
    bool Paused() const { return m_clock.Paused(); }

    // Stops a recording in progress (saving it) and lets go of the scene.
    void Stop();

    Scene& GetScene() { return *m_scene; }
    RenderSystem& Render() { return *m_render; }
    int64_t FramesRun() const { return m_framesRun; }
    // Seconds the game has been running, paused spans excluded.
    double RunningTime() const { return m_clock.RunningTime(m_seconds()); }

private:
    bool Boot(int stage, std::string& error);
    void HandleEvent(const SDL_Event& e);
    void ToggleRecording();
    void TakeScreenshot();

    GameWindow& m_window;
    HostHooks m_hooks;
    HostOptions m_options;
    std::unique_ptr<Scene> m_scene;
    RenderSystem* m_render = nullptr;
    TouchTracker m_tracker;
    std::function<double()> m_seconds;
    FrameClock m_clock;
    bool m_quit = false;
    bool m_screenshot = false;
    bool m_recording = false;
    int m_recordStage = 1;
    int64_t m_framesRun = 0;
    int m_fpsFrames = 0;
    double m_fpsMark = -1.0;
};

} // namespace td
