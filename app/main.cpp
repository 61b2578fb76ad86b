// timberdash: the game in a window. Portrait 540 × 960 by default, resizable, high-DPI aware, the
// picture letterboxed to 9:16 whatever the window's shape, 60 frames per second.
//
// Keys for developers: R presses the restart button, F2 shows frame time, draw calls and
// triangles, F9 starts and stops recording the touch track (replayed by timberdash-play), F11
// toggles fullscreen, F12 writes a PNG screenshot, Esc quits. The game pauses, sound included,
// while the window has lost focus or the app is in the background.

#include <SDL.h>
#include <SDL_mixer.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/FrameClock.h"
#include "platform/audio/AudioBackend.h"
#include "platform/input/InputTrack.h"
#include "platform/input/SdlTouch.h"
#include "platform/input/Touch.h"
#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr double TARGET_FPS = 60.0;
const char* SCREENSHOT_DIR = "out/screenshots";
const char* RECORDING_DIR = "out/recordings";

struct Options {
    int maxFrames = -1;  // for smoke runs: quit after this many frames
    bool printFps = false;
    int width = 540, height = 960;
    int stage = 0;
    std::string assets;
};

bool ParseInt(const char* s, int& out)
{
    const std::string v = s;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && end == v.data() + v.size();
}

Options ParseArgs(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int v = 0;
        if (a == "--frames" && i + 1 < argc && ParseInt(argv[i + 1], v)) o.maxFrames = v, ++i;
        else if (a == "--stage" && i + 1 < argc && ParseInt(argv[i + 1], v) && v > 0) o.stage = v, ++i;
        else if (a == "--fps") o.printFps = true;
        else if (a == "--assets" && i + 1 < argc) o.assets = argv[++i];
        else if (a == "--size" && i + 1 < argc) {
            const std::string s = argv[++i];
            const size_t x = s.find('x');
            int w = 0, h = 0;
            if (x != std::string::npos && ParseInt(s.substr(0, x).c_str(), w) && ParseInt(s.substr(x + 1).c_str(), h) &&
                w >= 16 && h >= 16)
                o.width = w, o.height = h;
        } else
            std::fprintf(stderr, "timberdash: ignoring argument %s\n", a.c_str());
    }
    return o;
}

std::string Stamp()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// One run of the game: its scene drawn into the window. Rebuilt from the boot template when a
// recording starts, so the recorded track replays from the same start in the headless player.
struct Session {
    std::unique_ptr<Scene> scene;
    RenderSystem* render = nullptr;

    bool Start(GameWindow& window, int stage, std::string& error)
    {
        Stop();
        scene = LoadBootScene(error);
        if (!scene) return false;
        render = &scene->GetSystem<RenderSystem>();
        if (!render->AttachWindow(window, error)) return false;
        if (stage > 1 && !game::StartAtStage(stage, error)) return false;
        return true;
    }

    void Stop()
    {
        if (render) render->DetachWindow();
        render = nullptr;
        scene.reset();
    }
};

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

int main(int argc, char** argv)
{
    const Options opt = ParseArgs(argc, argv);
    if (!opt.assets.empty()) Resources::SetRoot(opt.assets);
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "timberdash: no display available; timberdash-play runs without one\n");
        return 2;
    }
    // One press is one touch: SDL would otherwise send every touch again as a mouse click and
    // every click again as a touch.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "timberdash: no display available (%s); timberdash-play runs without one\n",
                     SDL_GetError());
        return 2;
    }
    // Without a display SDL quietly falls back to its offscreen driver; a window program has no
    // use for that unless someone asked for it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "timberdash: no display available; timberdash-play runs without one\n");
        SDL_Quit();
        return 2;
    }

    WindowOptions wo;
    wo.width = opt.width;
    wo.height = opt.height;
    std::string error;
    std::unique_ptr<GameWindow> window = GameWindow::Open(wo, error);
    if (!window) {
        std::fprintf(stderr, "timberdash: %s\n", error.c_str());
        SDL_Quit();
        return 2;
    }
    Audio::OpenDevice();

    TouchTracker tracker;
    Input::SetDeviceSource([&] { return tracker.Next(); });

    int rc = 0;
    Session session;
    try {
        if (!session.Start(*window, opt.stage, error)) throw std::runtime_error(error);

        const Uint64 freq = SDL_GetPerformanceFrequency();
        const Uint64 start = SDL_GetPerformanceCounter();
        auto seconds = [&] { return static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(freq); };
        FrameClock clock;
        auto useClock = [&] { session.scene->SetRealTimeSource([&] { return clock.RunningTime(seconds()); }); };
        useClock();

        const Uint64 frameTicks = static_cast<Uint64>(static_cast<double>(freq) / TARGET_FPS);
        Uint64 nextFrame = start + frameTicks, fpsMark = start;
        int fpsFrames = 0, framesRun = 0;
        bool running = true, screenshot = false, recording = false;
        int recordStage = 1;

        auto pause = [&](bool on) {
            if (on == clock.Paused()) return;
            if (on) clock.Pause(seconds());
            else clock.Resume(seconds());
            if (Audio::HasDevice()) on ? Mix_Pause(-1) : Mix_Resume(-1);
        };
        auto toggleRecording = [&] {
            if (!recording) {
                recordStage = std::max(1, game::CurrentStage());
                if (!session.Start(*window, recordStage, error)) throw std::runtime_error(error);
                useClock();
                tracker.Reset();
                session.scene->GetSystem<InputSystem>().StartRecording();
                recording = true;
                std::printf("recording the touch track on stage %d (F9 stops)\n", recordStage);
            } else {
                recording = false;
                InputTrack track = session.scene->GetSystem<InputSystem>().StopRecording();
                const IntRect picture = window->GamePicture();
                track.SetPictureSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
                std::error_code ec;
                std::filesystem::create_directories(RECORDING_DIR, ec);
                const std::string file = std::string(RECORDING_DIR) + "/track-" + Stamp() + "-stage" +
                                         std::to_string(recordStage) + ".txt";
                if (track.Save(file))
                    std::printf("recorded %zu frames to %s; replay: timberdash-play --stage %d --track %s\n",
                                track.FrameCount(), file.c_str(), recordStage, file.c_str());
                else
                    std::fprintf(stderr, "timberdash: cannot write %s\n", file.c_str());
            }
            std::fflush(stdout);
        };

        while (running) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (window->HandleEvent(e)) continue;
                switch (e.type) {
                case SDL_QUIT: running = false; break;
                case SDL_APP_WILLENTERBACKGROUND: pause(true); break;
                case SDL_APP_DIDENTERFOREGROUND: pause(false); break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED)
                        pause(true);
                    else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_RESTORED)
                        pause(false);
                    break;
                case SDL_KEYDOWN:
                    if (e.key.repeat) break;
                    switch (e.key.keysym.sym) {
                    case SDLK_ESCAPE: running = false; break;
                    case SDLK_r: game::PressRestart(); break;
                    case SDLK_F2: session.render->ToggleStatsOverlay(); break;
                    case SDLK_F9: toggleRecording(); break;
                    case SDLK_F12: screenshot = true; break;
                    default: break;
                    }
                    break;
                default: break;
                }
                if (auto p = MapSdlEvent(e, ViewportOf(*window))) tracker.Push(*p);
            }
            if (!running) break;

            if (clock.Paused()) {
                // Keep the last picture on screen (the window may be uncovered) without a step.
                session.render->Render();
                window->Present();
                SDL_Delay(50);
                nextFrame = SDL_GetPerformanceCounter() + frameTicks;
                continue;
            }

            // Recording plays at real speed too: the track keeps each frame's step for the replay.
            const double dt = clock.Tick(seconds());
            session.scene->Step(static_cast<float>(dt));
            ++framesRun;

            if (screenshot) {
                screenshot = false;
                std::error_code ec;
                std::filesystem::create_directories(SCREENSHOT_DIR, ec);
                const std::string file = Screenshot::NextFileName(SCREENSHOT_DIR);
                if (session.render->SaveScreenshot(file, error)) std::printf("screenshot: %s\n", file.c_str());
                else std::fprintf(stderr, "timberdash: screenshot: %s\n", error.c_str());
                std::fflush(stdout);
            }
            window->Present();

            ++fpsFrames;
            const Uint64 now = SDL_GetPerformanceCounter();
            if (opt.printFps && now - fpsMark >= freq) {
                const FrameStats& s = session.render->Stats();
                std::printf("fps %.1f  draw calls %d  triangles %d\n",
                            fpsFrames * static_cast<double>(freq) / static_cast<double>(now - fpsMark), s.drawCalls,
                            s.triangles);
                std::fflush(stdout);
                fpsMark = now;
                fpsFrames = 0;
            }
            if (opt.maxFrames > 0 && framesRun >= opt.maxFrames) running = false;

            // Pace on an absolute schedule so millisecond sleeps don't add up to a drift.
            const Uint64 after = SDL_GetPerformanceCounter();
            if (after < nextFrame) SDL_Delay(static_cast<Uint32>((nextFrame - after) * 1000 / freq));
            nextFrame += frameTicks;
            if (SDL_GetPerformanceCounter() > nextFrame + frameTicks) nextFrame = SDL_GetPerformanceCounter() + frameTicks;
        }
        if (recording) toggleRecording();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timberdash: %s\n", e.what());
        rc = 1;
    }
    session.Stop();
    Input::Reset();
    Audio::CloseDevice();
    window.reset();
    SDL_Quit();
    return rc;
}
