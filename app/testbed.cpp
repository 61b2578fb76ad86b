// timberdash-testbed: the engine's small test scenes in a window, one at a time. Keys: 1 to 9 or
// Left and Right pick a scene, Space pauses, F2 shows draw calls, F12 writes a screenshot, Esc
// quits. `--scene NAME` starts on a scene; `--offscreen --frames N --shot FILE` renders without a
// display and writes the last frame.

#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "testbed/TestbedScenes.h"

using namespace td;

namespace {

const char* const USAGE = "usage: timberdash-testbed [--scene NAME] [--offscreen] [--frames N] [--shot FILE] [--assets DIR]\n";

// scene is a zero-based index into testbed::Scenes(), set by --scene at first and then kept at the
// scene on show, so the arrow keys step from it. frames stays -1 without --frames, and the loop
// then runs until someone quits.
struct Args {
    size_t scene = 0;
    bool offscreen = false;
    int frames = -1;
    std::string shot;
};

// Builds the caption as objects of the scene itself, so it goes away when that scene is replaced.
void AddCaption(Scene& scene, const std::string& text)
{
    SceneObject* canvas = scene.CreateObject("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    SceneObject* label = scene.CreateObject("Caption", &canvas->GetTransform());
    auto* rt = label->AddComponent<RectTransform>();
    rt->SetSizeDelta({1000, 260});
    rt->SetAnchoredPosition({0, 800});
    auto* t = label->AddComponent<Text>();
    t->SetText(text);
    t->SetFontSize(44);
    t->SetAlignment(TextAnchor::UpperLeft);
    t->SetColor({0.05f, 0.05f, 0.1f, 1});
}

} // namespace

int main(int argc, char** argv)
{
    const auto& scenes = testbed::Scenes();
    Args a;
    // Options that need a value match only when another argument follows, so a trailing --scene
    // ends in the unknown or incomplete branch.
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--offscreen") a.offscreen = true;
        else if (k == "--scene" && i + 1 < argc) {
            const std::string name = argv[++i];
            bool found = false;
            for (size_t s = 0; s < scenes.size(); ++s)
                if (scenes[s].name == name) a.scene = s, found = true;
            if (!found) {
                std::fprintf(stderr, "timberdash-testbed: no scene '%s'; the scenes are:", name.c_str());
                for (const auto& s : scenes) std::fprintf(stderr, " %s", s.name.c_str());
                std::fprintf(stderr, "\n");
                return 2;
            }
        } else if (k == "--frames" && i + 1 < argc) {
            const std::string v = argv[++i];
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), a.frames);
            // The whole text must be a number: 60 passes, 60x leaves end short of the last
            // character, and 0 or an overflow fails the other tests.
            if (ec != std::errc() || end != v.data() + v.size() || a.frames < 1) {
                std::fprintf(stderr, "timberdash-testbed: --frames takes a positive count\n");
                return 2;
            }
        } else if (k == "--shot" && i + 1 < argc) a.shot = argv[++i];
        else if (k == "--assets" && i + 1 < argc) Resources::SetRoot(argv[++i]);
        else if (k == "--help" || k == "-h") {
            std::printf("timberdash-testbed: the engine's small test scenes in a window, one at a time.\n%s\n"
                        "  --scene NAME  start on this scene (1 to 9 or Left and Right pick another)\n"
                        "  --offscreen   render without a display\n"
                        "  --frames N    quit after N frames\n"
                        "  --shot FILE   write the last frame to this PNG\n"
                        "  --assets DIR  the resources root (default: the source tree's assets/)\n"
                        "  --help        this text\n"
                        "Keys: Space pauses, F2 draw calls, F12 screenshot (out/screenshots/), Esc quits.\n"
                        "The scenes:",
                        USAGE);
            for (const auto& s : scenes) std::printf(" %s", s.name.c_str());
            std::printf("\nExit codes: 0 quit, 1 a scene failed, 2 bad options or no window.\n");
            return 0;
        } else {
            std::fprintf(stderr, "timberdash-testbed: unknown or incomplete option %s\n%s(--help tells more)\n", k.c_str(),
                         USAGE);
            return 2;
        }
    }

    // SDL can make mouse events out of touches and the other way round; with both off, one press
    // arrives as one kind of event.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    WindowOptions wo;
    wo.title = "Timberdash testbed";
    wo.offscreen = a.offscreen;
    wo.vsync = !a.offscreen;
    std::string error;
    std::unique_ptr<GameWindow> window = GameWindow::Open(wo, error);
    if (!window) {
        std::fprintf(stderr, "timberdash-testbed: %s\n", error.c_str());
        return 2;
    }

    std::printf("scenes:\n");
    for (size_t s = 0; s < scenes.size(); ++s)
        std::printf("  %zu %-9s %s\n", s + 1, scenes[s].name.c_str(), scenes[s].about.c_str());
    std::fflush(stdout);

    std::unique_ptr<Scene> scene;
    RenderSystem* render = nullptr;
    bool stats = false;
    // Swaps the scene on show. render points into the old scene, so it lets go of the window and
    // is cleared before that scene is destroyed, and only then is the new one made. The window and
    // the stats setting carry over. A failed attach throws, which the catch below turns into exit
    // code 1.
    auto open = [&](size_t index) {
        if (render) render->DetachWindow();
        render = nullptr;
        scene.reset();
        scene = std::make_unique<Scene>();
        render = &scene->GetSystem<RenderSystem>();
        if (!render->AttachWindow(*window, error)) throw std::runtime_error(error);
        render->SetStatsOverlay(stats);
        scenes[index].build(*scene);
        AddCaption(*scene, std::to_string(index + 1) + " " + scenes[index].name + ": " + scenes[index].about);
        a.scene = index;
    };

    int rc = 0;
    try {
        open(a.scene);
        bool running = true, paused = false, shot = false;
        int frames = 0;
        while (running) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (window->HandleEvent(e)) continue;
                if (e.type == SDL_QUIT) running = false;
                // Repeats are dropped so that holding Space does not flip the pause back and forth
                // and holding Right does not rebuild scene after scene.
                if (e.type != SDL_KEYDOWN || e.key.repeat) continue;
                // Left adds the scene count before taking one away because the index is unsigned:
                // with five scenes, 0 becomes (0 + 5 - 1) % 5 = 4. Digits count from 1, so 3 opens
                // index 2, and a digit past the last scene does nothing.
                const SDL_Keycode key = e.key.keysym.sym;
                if (key == SDLK_ESCAPE) running = false;
                else if (key == SDLK_SPACE) paused = !paused;
                else if (key == SDLK_F2) render->SetStatsOverlay(stats = !stats);
                else if (key == SDLK_F12) shot = true;
                else if (key == SDLK_RIGHT) open((a.scene + 1) % scenes.size());
                else if (key == SDLK_LEFT) open((a.scene + scenes.size() - 1) % scenes.size());
                else if (key >= SDLK_1 && key <= SDLK_9 && static_cast<size_t>(key - SDLK_1) < scenes.size())
                    open(static_cast<size_t>(key - SDLK_1));
            }
            // A paused scene is still drawn, so the overlay and screenshots keep working.
            // Otherwise each frame advances a fixed 1/60 s whatever the clock says, so frame 60 is
            // one second in on a slow or a fast machine.
            if (paused) render->Render();
            else scene->Step(1.0f / 60.0f);
            ++frames;
            // Paused frames count too. Without --frames this stays false, so --shot takes effect
            // only together with --frames.
            const bool last = a.frames > 0 && frames >= a.frames;
            if (shot || (last && !a.shot.empty())) {
                // On the last frame the --shot name wins over a numbered one, even when F12 was
                // pressed in the same frame.
                std::string file = last && !a.shot.empty() ? a.shot : "";
                if (file.empty()) {
                    std::filesystem::create_directories("out/screenshots");
                    file = Screenshot::NextFileName("out/screenshots");
                }
                if (render->SaveScreenshot(file, error)) std::printf("screenshot: %s\n", file.c_str());
                else std::fprintf(stderr, "timberdash-testbed: %s\n", error.c_str());
                std::fflush(stdout);
                shot = false;
            }
            window->Present();
            if (last) running = false;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timberdash-testbed: %s\n", e.what());
        rc = 1;
    }
    // Reached after a normal quit and after an exception alike. render is null if opening failed
    // before the new scene existed. The order matters: detach while scene and window both live,
    // then destroy the scene, the window and SDL, in that order.
    if (render) render->DetachWindow();
    scene.reset();
    window.reset();
    SDL_Quit();
    return rc;
}
