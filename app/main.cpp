// timberdash: the game in a window. Portrait 540 × 960 by default, resizable, 60 frames per
// second on the boot template. Esc quits.

#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/core/Scene.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr int DEFAULT_W = 540;
constexpr int DEFAULT_H = 960;
constexpr double TARGET_FPS = 60.0;

struct Options {
    int maxFrames = -1;  // for smoke runs: quit after this many frames
    bool printFps = false;
};

Options ParseArgs(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) o.maxFrames = std::atoi(argv[++i]);
        else if (a == "--fps") o.printFps = true;
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt = ParseArgs(argc, argv);
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "timberdash: no display available; the headless player runs without one\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "timberdash: no display available (%s); the headless player runs without one\n",
                     SDL_GetError());
        return 2;
    }
    // Without a display SDL quietly falls back to its offscreen driver; a window program has no
    // use for that unless someone asked for it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "timberdash: no display available; the headless player runs without one\n");
        SDL_Quit();
        return 2;
    }
    SDL_Window* window = SDL_CreateWindow("Timberdash", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, DEFAULT_W,
                                          DEFAULT_H, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::fprintf(stderr, "timberdash: cannot open a window (%s)\n", SDL_GetError());
        SDL_Quit();
        return 2;
    }

    int rc = 0;
    try {
        std::string settingsFile = Resources::Root() + "/ProjectSettings.json";
        ProjectSettings settings = ProjectSettings::Load(settingsFile);
        Resources::SetProjectSettings(settings);
        Scene scene(settings);
        auto boot = Resources::Load<Template>("Boot");
        if (!boot) throw LoadError(Resources::LastError());
        scene.Instantiate(*boot->Root());

        const Uint64 freq = SDL_GetPerformanceFrequency();
        const Uint64 start = SDL_GetPerformanceCounter();
        scene.SetRealTimeSource([&] { return static_cast<double>(SDL_GetPerformanceCounter() - start) / freq; });
        Uint64 last = start, fpsMark = start;
        const Uint64 frameTicks = static_cast<Uint64>(static_cast<double>(freq) / TARGET_FPS);
        Uint64 nextFrame = start + frameTicks;
        int fpsFrames = 0;
        bool running = true;
        while (running) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) running = false;
                if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) running = false;
            }
            Uint64 now = SDL_GetPerformanceCounter();
            double dt = static_cast<double>(now - last) / freq;
            last = now;
            // A long stall (a breakpoint, a dragged window) must not become one huge step.
            if (dt > 0.1) dt = 0.1;
            scene.Step(static_cast<float>(dt));

            ++fpsFrames;
            if (opt.printFps && now - fpsMark >= freq) {
                std::printf("fps %.1f\n", fpsFrames * static_cast<double>(freq) / static_cast<double>(now - fpsMark));
                std::fflush(stdout);
                fpsMark = now;
                fpsFrames = 0;
            }
            if (opt.maxFrames > 0 && scene.Time().frameCount >= opt.maxFrames) running = false;

            // Pace on an absolute schedule so millisecond sleeps don't add up to a drift.
            Uint64 after = SDL_GetPerformanceCounter();
            if (after < nextFrame) SDL_Delay(static_cast<Uint32>((nextFrame - after) * 1000 / freq));
            nextFrame += frameTicks;
            if (SDL_GetPerformanceCounter() > nextFrame + frameTicks) nextFrame = SDL_GetPerformanceCounter() + frameTicks;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timberdash: %s\n", e.what());
        rc = 1;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return rc;
}
