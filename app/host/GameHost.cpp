/*
 * Drives one scene from a window: Start boots it, then each Frame drains the SDL events, takes a
 * step from m_clock, advances the scene and presents the picture. Touches go from the events into
 * m_tracker, which the input code reads through the device source, while keys set flags or call
 * hooks. Start and the beginning of a recording share Boot, which replaces m_scene and m_render
 * together. Stop saves an open recording before it drops the scene.
 */
#include "host/GameHost.h"

#include <SDL.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "host/BootScene.h"
#include "platform/audio/AudioBackend.h"
#include "platform/input/InputTrack.h"
#include "platform/input/SdlTouch.h"
#include "platform/input/Touch.h"
#include "platform/render/Screenshot.h"

namespace td {

namespace {

std::string Stamp()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Collects what turns a window position into a picture position. SDL reports the window size in
// window coordinates, which can differ from drawable pixels on a dense display, so the picture is
// given both as a rectangle in the window and in its own size.
TouchViewport ViewportOf(const GameWindow& window)
{
    TouchViewport vp;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window.Handle(), &ww, &wh);
    const IntRect inWindow = window.GamePictureInWindow();
    const IntRect picture = window.GamePicture();
    vp.windowSize = {static_cast<float>(ww), static_cast<float>(wh)};
    vp.pictureOrigin = {static_cast<float>(inWindow.x), static_cast<float>(inWindow.y)};
    vp.pictureSize = {static_cast<float>(inWindow.width), static_cast<float>(inWindow.height)};
    vp.screenSize = {static_cast<float>(picture.width), static_cast<float>(picture.height)};
    return vp;
}

} // namespace

GameHost::GameHost(GameWindow& window, HostHooks hooks, HostOptions options, std::function<double()> seconds)
    : m_window(window), m_hooks(std::move(hooks)), m_options(std::move(options)), m_seconds(std::move(seconds))
{
}

GameHost::~GameHost() { Stop(); }

bool GameHost::Start(std::string& error)
{
    // The lambda keeps this, so the host must stay alive and in place for as long as input may be
    // read through it.
    Input::SetDeviceSource([this] { return m_tracker.Next(); });
    return Boot(m_options.stage, error);
}

bool GameHost::Boot(int stage, std::string& error)
{
    // The renderer belongs to the scene, so it lets go of the window before the scene is
    // destroyed. Clearing m_render as well means a failed load leaves a null pointer, not a
    // dangling one.
    if (m_render) m_render->DetachWindow();
    m_render = nullptr;
    m_scene.reset();
    m_scene = LoadBootScene(error);
    if (!m_scene) return false;
    m_render = &m_scene->GetSystem<RenderSystem>();
    if (!m_render->AttachWindow(m_window, error)) return false;
    // Stages 0 and 1 skip the hook and keep whatever the fresh game started with. Asking for stage
    // 3 with no hook set fails with "cannot start at stage 3"; a reason given by the hook is kept.
    if (stage > 1 && !(m_hooks.startAtStage && m_hooks.startAtStage(stage, error))) {
        if (error.empty()) error = "cannot start at stage " + std::to_string(stage);
        return false;
    }
    m_scene->SetRealTimeSource([this] { return m_clock.RunningTime(m_seconds()); });
    // The stage the first frame shows is built: what it draws goes to the GPU now, not in it.
    m_render->WarmUp();
    return true;
}

void GameHost::Stop()
{
    // Saving needs the input system, so it comes before the scene is dropped. When the destructor
    // calls Stop again there is no recording, renderer or scene left to release.
    if (m_recording) ToggleRecording();
    if (m_render) m_render->DetachWindow();
    m_render = nullptr;
    m_scene.reset();
    Input::Reset();
}

void GameHost::SetPaused(bool on)
{
    // Pauses do not nest. Minimizing a window may bring both a minimize and a focus event; the
    // second request returns here, so the pause keeps its first start time, and the first resume
    // ends it.
    if (on == m_clock.Paused()) return;
    if (on) m_clock.Pause(m_seconds());
    else m_clock.Resume(m_seconds());
    Audio::SetPaused(on);
}

void GameHost::HandleEvent(const SDL_Event& e)
{
    // An event the window claims goes no further: neither the keys nor the touch mapping below see
    // it.
    if (m_window.HandleEvent(e)) return;
    switch (e.type) {
    case SDL_QUIT: m_quit = true; break;
    case SDL_APP_WILLENTERBACKGROUND: SetPaused(true); break;
    case SDL_APP_DIDENTERFOREGROUND: SetPaused(false); break;
    case SDL_RENDER_DEVICE_RESET: {
        // The phone dropped the GL context while the app was away and SDL made a new one: every
        // shader, mesh and texture is built again in it before the next picture.
        std::string error;
        if (!m_render->ReloadGpuResources(error))
            throw std::runtime_error("the GL context was lost and the renderer cannot be rebuilt: " + error);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: SetPaused(true); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: SetPaused(false); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (m_options.pauseOnFocusLoss) SetPaused(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (m_options.pauseOnFocusLoss) SetPaused(false);
            break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
        // Holding a key down sends repeats, and without this check a held F9 would start and stop
        // recordings over and over.
        if (e.key.repeat) break;
        switch (e.key.keysym.sym) {
        case SDLK_ESCAPE: m_quit = true; break;
        case SDLK_AC_BACK:
            // A phone's back button does what the restart button does while it can be pressed,
            // and leaves the game otherwise.
            if (!(m_hooks.pressRestart && m_hooks.pressRestart())) m_quit = true;
            break;
        case SDLK_r:
            if (m_hooks.pressRestart) m_hooks.pressRestart();
            break;
        case SDLK_F2: m_render->ToggleStatsOverlay(); break;
        case SDLK_F9: ToggleRecording(); break;
        // Just a request: Frame takes the shot after its next step, so one asked for during a
        // pause waits until the game resumes.
        case SDLK_F12: m_screenshot = true; break;
        default: break;
        }
        break;
    default: break;
    }
    // The viewport is measured anew for each event, so a touch after a resize maps to the new
    // layout.
    if (auto p = MapSdlEvent(e, ViewportOf(m_window))) m_tracker.Push(*p);
}

bool GameHost::Frame()
{
    if (!m_scene) return false;
    SDL_Event e;
    while (!m_quit && SDL_PollEvent(&e)) HandleEvent(e);
    // A quit request also ends the event loop above, so later events stay unread and no further
    // step or picture is made.
    if (m_quit) return false;

    // The clock is not ticked and m_framesRun does not grow here. Events were handled above, so a
    // resume takes effect within the same call.
    if (m_clock.Paused()) {
        // Keep the last picture on screen (the window may be uncovered) without a step.
        m_render->Render();
        m_window.Present();
        return true;
    }

    const double now = m_seconds();
    // Recording plays at real speed too: the track keeps each frame's step for the replay.
    m_scene->Step(static_cast<float>(m_clock.Tick(now)));
    ++m_framesRun;

    // Step has already drawn the frame, since no Render call stands between it and Present; the
    // shot is taken before the picture is handed to the window.
    if (m_screenshot) TakeScreenshot();
    m_window.Present();

    if (m_options.printFps) {
        ++m_fpsFrames;
        if (m_fpsMark < 0.0) m_fpsMark = now;
        // Dividing by the real span matters for slow frames: once a window has been reset, three
        // frames 0.4 s apart close the next at 1.2 s and print 2.5, not 3.
        if (now - m_fpsMark >= 1.0) {
            const FrameStats& s = m_render->Stats();
            std::printf("fps %.1f  draw calls %d  triangles %d\n", m_fpsFrames / (now - m_fpsMark), s.drawCalls,
                        s.triangles);
            std::fflush(stdout);
            m_fpsMark = now;
            m_fpsFrames = 0;
        }
    }
    return true;
}

void GameHost::TakeScreenshot()
{
    // Cleared before the attempt, so a failed save is reported once and not tried again on every
    // frame.
    m_screenshot = false;
    std::error_code ec;
    std::filesystem::create_directories(m_options.screenshotDir, ec);
    const std::string file = Screenshot::NextFileName(m_options.screenshotDir);
    std::string error;
    if (m_render->SaveScreenshot(file, error)) std::printf("screenshot: %s\n", file.c_str());
    else std::fprintf(stderr, "timberdash: screenshot: %s\n", error.c_str());
    std::fflush(stdout);
}

void GameHost::ToggleRecording()
{
    if (!m_recording) {
        // Must be read before Boot destroys the running scene. A missing hook, or 0 for no live
        // stage, becomes stage 1.
        m_recordStage = std::max(1, m_hooks.currentStage ? m_hooks.currentStage() : 1);
        // A fresh game, so the track replays from the same start in the headless player.
        std::string error;
        if (!Boot(m_recordStage, error)) throw std::runtime_error(error);
        // Touches gathered during the old game are dropped here, before the first recorded frame
        // can pick them up.
        m_tracker.Reset();
        m_scene->GetSystem<InputSystem>().StartRecording();
        m_recording = true;
        std::printf("recording the touch track on stage %d (F9 stops)\n", m_recordStage);
    } else {
        m_recording = false;
        InputTrack track = m_scene->GetSystem<InputSystem>().StopRecording();
        const IntRect picture = m_window.GamePicture();
        // Positions in the track are tied to this picture size, so it is stored with them for a
        // replay at another size.
        track.SetPictureSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
        std::error_code ec;
        std::filesystem::create_directories(m_options.recordingDir, ec);
        // The name carries the stage the recording began on, not the one reached since, because a
        // replay has to start there.
        const std::string file =
            m_options.recordingDir + "/track-" + Stamp() + "-stage" + std::to_string(m_recordStage) + ".txt";
        if (track.Save(file))
            std::printf("recorded %zu frames to %s; replay: timberdash-play --stage %d --track %s\n",
                        track.FrameCount(), file.c_str(), m_recordStage, file.c_str());
        else
            std::fprintf(stderr, "timberdash: cannot write %s\n", file.c_str());
    }
    std::fflush(stdout);
}

} // namespace td
