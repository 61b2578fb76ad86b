// timberdash: the game in a window. Portrait 540 × 960 by default, resizable, high-DPI aware, the
// picture letterboxed to 9:16 whatever the window's shape, 60 frames per second.
//
// Keys for developers: R presses the restart button, F2 shows frame time, draw calls and
// triangles, F9 starts and stops recording the touch track (replayed by timberdash-play), F11
// toggles fullscreen, F12 writes a PNG screenshot, Esc quits. The game pauses, sound included,
// while the window has lost focus or the app is in the background.

#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "game/GameHooks.h"
#include "host/GameHost.h"
#include "platform/audio/AudioBackend.h"
#include "platform/device/Device.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr double TARGET_FPS = 60.0;

struct Options {
    int maxFrames = -1;  // for smoke runs: quit after this many frames
    bool printFps = false;
    int width = 540, height = 960;
    int stage = 0;
    std::string assets;
    bool help = false;
    std::string bad;  // the option that could not be read
};

const char* const USAGE = "usage: timberdash [--stage N] [--size WxH] [--fps] [--frames N] [--assets DIR]\n";

void PrintHelp()
{
    std::printf("timberdash: the game in a window, portrait, resizable, 60 frames per second.\n%s\n"
                "  --stage N     start at stage N (default 1)\n"
                "  --size WxH    the window's size in pixels (default 540x960); the picture keeps 9:16\n"
                "  --fps         print how long after launch and after the window was shown the first\n"
                "                frame was shown, then frames per second, draw calls and triangles once a second\n"
                "  --frames N    quit after N frames\n"
                "  --assets DIR  the resources root (default: the source tree's assets/)\n"
                "  --help        this text\n"
                "Keys: R restart, F2 frame figures, F9 record the touch track (out/recordings/),\n"
                "F11 fullscreen, F12 screenshot (out/screenshots/), Esc quits.\n"
                "No display? xvfb-run -s '-screen 0 1280x1024x24' timberdash; timberdash-play runs without one.\n"
                "Exit codes: 0 quit, 1 the game failed, 2 bad options or no display.\n",
                USAGE);
}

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
        if (a == "--frames" && i + 1 < argc && ParseInt(argv[i + 1], v) && v > 0) o.maxFrames = v, ++i;
        else if (a == "--stage" && i + 1 < argc && ParseInt(argv[i + 1], v) && v > 0) o.stage = v, ++i;
        else if (a == "--fps") o.printFps = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--assets" && i + 1 < argc) o.assets = argv[++i];
        else if (a == "--size" && i + 1 < argc) {
            const std::string s = argv[++i];
            const size_t x = s.find('x');
            int w = 0, h = 0;
            if (x != std::string::npos && ParseInt(s.substr(0, x).c_str(), w) && ParseInt(s.substr(x + 1).c_str(), h) &&
                w >= 16 && h >= 16 && w <= 8192 && h <= 8192)
                o.width = w, o.height = h;
            else if (o.bad.empty())
                o.bad = "--size takes WxH, 16 to 8192 each";
        } else if (o.bad.empty()) {
            o.bad = "unknown or incomplete option " + a;
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Uint64 launched = SDL_GetPerformanceCounter();
    const Options opt = ParseArgs(argc, argv);
    if (opt.help) {
        PrintHelp();
        return 0;
    }
    if (!opt.bad.empty()) {
        std::fprintf(stderr, "timberdash: %s\n%s(--help tells more)\n", opt.bad.c_str(), USAGE);
        return 2;
    }
    if (!opt.assets.empty()) Resources::SetRoot(opt.assets);
#ifndef __ANDROID__
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "timberdash: no display available; timberdash-play runs without one\n");
        return 2;
    }
#endif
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
#ifndef __ANDROID__
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "timberdash: no display available; timberdash-play runs without one\n");
        SDL_Quit();
        return 2;
    }
#endif

    WindowOptions wo;
    wo.width = opt.width;
    wo.height = opt.height;
#ifdef __ANDROID__
    // A phone's screen is the window, all of it (the manifest holds it upright).
    wo.fullscreen = true;
#else
    // The game boots and its GPU work is done while the window is hidden; it shows with the first
    // picture.
    wo.showOnFirstPresent = true;
#endif
    // The sound device first: finding out there is none can take a while, and an open window
    // would stand empty meanwhile.
    Audio::OpenDevice();
    std::string error;
    std::unique_ptr<GameWindow> window = GameWindow::Open(wo, error);
    if (!window) {
        std::fprintf(stderr, "timberdash: %s\n", error.c_str());
        Audio::CloseDevice();
        SDL_Quit();
        return 2;
    }

    int rc = 0;
    try {
        const Uint64 freq = SDL_GetPerformanceFrequency();
        const Uint64 start = SDL_GetPerformanceCounter();
        auto seconds = [&] { return static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(freq); };
        HostOptions ho;
        ho.stage = opt.stage;
        ho.printFps = opt.printFps;
#ifdef __ANDROID__
        // An app's working folder is not its own: what the game writes goes to its data folder.
        ho.screenshotDir = Device::PersistentDataPath() + "/screenshots";
        ho.recordingDir = Device::PersistentDataPath() + "/recordings";
#endif
        GameHost host(*window, HostHooks{game::StartAtStage, game::CurrentStage, game::PressRestart}, ho, seconds);
        if (!host.Start(error)) throw std::runtime_error(error);

        const Uint64 frameTicks = static_cast<Uint64>(static_cast<double>(freq) / TARGET_FPS);
        Uint64 nextFrame = start + frameTicks;
        while (host.Frame()) {
            if (opt.printFps && host.FramesRun() == 1) {
                const Uint64 now = SDL_GetPerformanceCounter();
                auto ms = [&](Uint64 since) { return static_cast<double>(now - since) * 1000.0 / static_cast<double>(freq); };
                if (window->ShownAt())
                    std::printf("first frame shown %.1f ms after launch, %.1f ms after the window was shown\n", ms(launched),
                                ms(window->ShownAt()));
                else
                    std::printf("first frame drawn %.1f ms after launch (the window is not shown)\n", ms(launched));
                std::fflush(stdout);
            }
            if (opt.maxFrames > 0 && host.FramesRun() >= opt.maxFrames) break;
            if (host.Paused()) {
                SDL_Delay(50);
                nextFrame = SDL_GetPerformanceCounter() + frameTicks;
                continue;
            }
            // Pace on an absolute schedule so millisecond sleeps don't add up to a drift.
            const Uint64 after = SDL_GetPerformanceCounter();
            if (after < nextFrame) SDL_Delay(static_cast<Uint32>((nextFrame - after) * 1000 / freq));
            nextFrame += frameTicks;
            if (SDL_GetPerformanceCounter() > nextFrame + frameTicks) nextFrame = SDL_GetPerformanceCounter() + frameTicks;
        }
        host.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timberdash: %s\n", e.what());
        rc = 1;
    }
    Audio::CloseDevice();
    window.reset();
    SDL_Quit();
    return rc;
}
