// timberdash-play: the game without a display, at a fixed step, from an input track. Prints each
// stage's outcome and the draw-call and triangle figures; writes PNG frames and a contact sheet on
// request (SDL's offscreen driver: no display needed).
//
//   timberdash-play [--stage N] [--track FILE] [--frames N] [--every K] [--sheet]
//                   [--out DIR] [--size WxH] [--no-gpu] [--assets DIR]

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

struct Args {
    int stage = 0;  // 0: the whole game from launch
    std::string track;
    int frames = -1;
    int every = 0;
    bool sheet = false;
    std::string out = "out/play";
    int width = 540, height = 960;
    bool sizeGiven = false;
    bool gpu = true;
    std::string assets;
};

bool ParseInt(const std::string& s, int& out, int min)
{
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < min) return false;
    out = v;
    return true;
}

bool ParseSize(const std::string& s, int& w, int& h)
{
    const size_t x = s.find('x');
    return x != std::string::npos && ParseInt(s.substr(0, x), w, 16) && ParseInt(s.substr(x + 1), h, 16) &&
           w <= 8192 && h <= 8192;
}

int Usage(const char* why)
{
    std::fprintf(stderr,
                 "timberdash-play: %s\n"
                 "usage: timberdash-play [--stage N] [--track FILE] [--frames N] [--every K] [--sheet]\n"
                 "                       [--out DIR] [--size WxH] [--no-gpu] [--assets DIR]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        const bool hasValue = i + 1 < argc;
        if (k == "--sheet") a.sheet = true;
        else if (k == "--no-gpu") a.gpu = false;
        else if (k == "--stage" && hasValue) {
            if (!ParseInt(argv[++i], a.stage, 1)) return Usage("--stage takes a stage number from 1");
        } else if (k == "--frames" && hasValue) {
            if (!ParseInt(argv[++i], a.frames, 1)) return Usage("--frames takes a positive count");
        } else if (k == "--every" && hasValue) {
            if (!ParseInt(argv[++i], a.every, 1)) return Usage("--every takes a positive count");
        } else if (k == "--size" && hasValue) {
            if (!ParseSize(argv[++i], a.width, a.height)) return Usage("--size takes WxH, 16 to 8192 each");
            a.sizeGiven = true;
        } else if (k == "--track" && hasValue) a.track = argv[++i];
        else if (k == "--out" && hasValue) a.out = argv[++i];
        else if (k == "--assets" && hasValue) a.assets = argv[++i];
        else return Usage(("unknown or incomplete option " + k).c_str());
    }

    if (!a.assets.empty()) Resources::SetRoot(a.assets);

    PlayerOptions options;
    options.pictureEvery = a.every;
    options.contactSheet = a.sheet;
    options.outDir = a.out;
    // One stage runs to its first outcome and shows its effect; the whole game runs three minutes.
    options.maxFrames = a.frames > 0 ? a.frames : (a.stage > 0 ? 60 * 90 : 60 * 180);
    options.framesAfterOutcome = a.stage > 0 ? 150 : -1;

    InputTrack track;
    if (!a.track.empty()) {
        std::string error;
        auto loaded = InputTrack::Load(a.track, &error);
        if (!loaded) {
            std::fprintf(stderr, "timberdash-play: %s: %s\n", a.track.c_str(), error.c_str());
            return 1;
        }
        track = std::move(*loaded);
        // Replay in the picture the track was recorded in, unless told otherwise; then the
        // positions are scaled to the picture asked for.
        const Vec2 recorded = track.PictureSize();
        if (!a.sizeGiven && recorded.x >= 16 && recorded.y >= 16 && recorded.x <= 8192 && recorded.y <= 8192) {
            a.width = static_cast<int>(recorded.x);
            a.height = static_cast<int>(recorded.y);
        }
        const IntRect picture = LetterboxRect(a.width, a.height);
        track = track.ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});
        if (a.frames <= 0) options.maxFrames = std::max<int>(static_cast<int>(track.FrameCount()) + 60, 60);
    } else {
        // The finger held at the same place of the picture whatever its size.
        const IntRect picture = LetterboxRect(a.width, a.height);
        track = HoldTrack(static_cast<size_t>(options.maxFrames))
                    .ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    }

    // The window first: the scene's renderer attaches to it before the game's first frame.
    std::unique_ptr<GameWindow> window;
    if (a.gpu) {
        WindowOptions wo;
        wo.offscreen = true;
        wo.width = a.width;
        wo.height = a.height;
        wo.vsync = false;
        wo.resizable = false;
        std::string error;
        window = GameWindow::Open(wo, error);
        if (!window) std::fprintf(stderr, "timberdash-play: %s; running without pictures\n", error.c_str());
    }

    std::string error;
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    if (!scene) {
        std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
        return 1;
    }
    auto& render = scene->GetSystem<RenderSystem>();
    if (window) {
        if (!render.AttachWindow(*window, error)) std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
        else std::printf("gl: %s\n", window->GlDescription().c_str());
    } else {
        render.SetNullTargetSize(a.width, a.height);
    }
    if (a.stage > 0 && !game::StartAtStage(a.stage, error)) {
        std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
        return 1;
    }

    PlayerProbe probe{game::CurrentStage, game::CurrentPhase, game::OutcomeOfPhase};
    int rc = 0;
    try {
        PlayerReport report = RunHeadless(*scene, track, options, probe, std::cout);
        PrintReport(report, options, std::cout);
        if (report.maxDrawCalls.value > DRAW_CALL_BUDGET || report.maxTriangles.value > TRIANGLE_BUDGET) rc = 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timberdash-play: %s\n", e.what());
        rc = 1;
    }
    if (window) render.DetachWindow();
    scene.reset();
    window.reset();
    return rc;
}
