// timberdash-play: the game without a display, at a fixed step, from an input track. Prints each
// stage's outcome and the draw-call and triangle figures; writes PNG frames and a contact sheet on
// request (SDL's offscreen driver: no display needed).
//
//   timberdash-play [--stage N] [--track FILE] [--frames N] [--every K] [--sheet]
//                   [--out DIR] [--size WxH] [--no-gpu] [--assets DIR]
//   timberdash-play --demo [--out DIR] [--size WxH] [--no-gpu] [--assets DIR]
//
// --demo plays every stage from its own track (Tracks/Stage_N.track), one freshly booted game
// each, and prints a line per stage; the contact sheets go to DIR/Stage_N.png.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/render/Camera.h"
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
    bool demo = false;
    std::string assets;
};

constexpr int DEMO_STAGES = 8;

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
                 "                       [--out DIR] [--size WxH] [--no-gpu] [--assets DIR]\n"
                 "       timberdash-play --demo [--out DIR] [--size WxH] [--no-gpu] [--assets DIR]\n",
                 why);
    return 2;
}

// An offscreen window the size of the picture, or null (with a note) when there is no GL ES.
std::unique_ptr<GameWindow> OpenWindow(const Args& a)
{
    if (!a.gpu) return nullptr;
    WindowOptions wo;
    wo.offscreen = true;
    wo.width = a.width;
    wo.height = a.height;
    wo.vsync = false;
    wo.resizable = false;
    std::string error;
    std::unique_ptr<GameWindow> window = GameWindow::Open(wo, error);
    if (!window) std::fprintf(stderr, "timberdash-play: %s; running without pictures\n", error.c_str());
    return window;
}

InputTrack ScaledToPicture(const InputTrack& track, const Args& a)
{
    const IntRect picture = LetterboxRect(a.width, a.height);
    return track.ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});
}

// Boots a fresh game, moves it to `stage` (0 keeps the game's own start) and runs it. False with
// the reason in `error` when the game does not boot or the stage does not build.
bool RunGame(const Args& a, int stage, const InputTrack& track, const PlayerOptions& options, GameWindow* window,
             std::ostream& log, PlayerReport& report, game::StageWatch& watch, std::string& error)
{
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    if (!scene) return false;
    auto& render = scene->GetSystem<RenderSystem>();
    bool attached = false;
    if (window) {
        std::string why;
        attached = render.AttachWindow(*window, why);
        if (!attached) std::fprintf(stderr, "timberdash-play: %s\n", why.c_str());
    }
    if (!attached) {
        // Only a window tells the game the picture's size; without one the touches, scaled to
        // this picture, would be read against whatever size was there before.
        render.SetNullTargetSize(a.width, a.height);
        const IntRect picture = LetterboxRect(a.width, a.height);
        Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    }
    bool ok = stage <= 0 || game::StartAtStage(stage, error);
    if (ok) {
        PlayerProbe probe{game::CurrentStage, game::CurrentPhase, game::OutcomeOfPhase,
                          [&](int64_t) { watch.Observe(*scene); }};
        try {
            report = RunHeadless(*scene, track, options, probe, log);
        } catch (const std::exception& e) {
            error = e.what();
            ok = false;
        }
    }
    if (attached) render.DetachWindow();
    return ok;
}

// Every stage from its own track, one line each. Nonzero when a stage does not clear or does not run.
int PlayDemo(const Args& a)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(a.out, ec);
    if (ec) {
        std::fprintf(stderr, "timberdash-play: cannot make '%s': %s\n", a.out.c_str(), ec.message().c_str());
        return 1;
    }
    std::unique_ptr<GameWindow> window = OpenWindow(a);
    if (window) std::printf("gl: %s\n", window->GlDescription().c_str());
    int failed = 0;
    for (int stage = 1; stage <= DEMO_STAGES; ++stage) {
        const std::string name = "Stage_" + std::to_string(stage);
        const std::string trackFile = Resources::Root() + "/Tracks/" + name + ".track";
        // A sheet left from an earlier run would pass for this one's.
        const std::string sheetFile = (fs::path(a.out) / (name + ".png")).string();
        fs::remove(sheetFile, ec);
        std::string error;
        auto loaded = InputTrack::Load(trackFile, &error);
        if (!loaded) {
            std::printf("stage %d: no track (%s: %s)\n", stage, trackFile.c_str(), error.c_str());
            ++failed;
            continue;
        }
        PlayerOptions options;
        options.contactSheet = window != nullptr;
        options.outDir = (fs::path(a.out) / name).string();
        options.maxFrames = static_cast<int>(loaded->FrameCount()) + 600;
        // A second and a half of the clear effect on the sheet.
        options.framesAfterOutcome = 90;

        std::ofstream log(fs::path(a.out) / (name + ".log"));
        PlayerReport report;
        game::StageWatch watch;
        if (!RunGame(a, stage, ScaledToPicture(*loaded, a), options, window.get(), log, report, watch, error)) {
            std::printf("stage %d: does not run (%s)\n", stage, error.c_str());
            ++failed;
            continue;
        }
        PrintReport(report, options, log);

        std::string sheet;
        if (!report.contactSheet.empty()) {
            sheet = sheetFile;
            fs::rename(report.contactSheet, sheet, ec);
            if (ec) sheet = report.contactSheet;
            fs::remove(options.outDir, ec);  // only goes when nothing else was written there
        }
        const PlayerOutcome* first = report.outcomes.empty() ? nullptr : &report.outcomes.front();
        const bool cleared = first && first->outcome == "clear";
        const double at = static_cast<double>(first ? first->frame + 1 : report.framesRun) * options.step;
        char line[320];
        if (cleared)
            std::snprintf(line, sizeof line, "stage %d: cleared in %5.1f s", stage, at);
        else
            std::snprintf(line, sizeof line, "stage %d: NOT cleared (%s after %.1f s)", stage,
                          first ? first->outcome.c_str() : "no outcome", at);
        std::printf("%s, %d cuts, %d pick-ups, blades %d/%d %s, at most %d draw calls%s%s\n", line, watch.Cuts(),
                    watch.PickUps(), watch.LeftLevel(), watch.RightLevel(), cleared ? "at the goal" : "at the end",
                    report.maxDrawCalls.value, sheet.empty() ? "" : "; sheet ", sheet.c_str());
        if (!cleared) ++failed;
    }
    if (failed) std::printf("%d of %d stages not cleared\n", failed, DEMO_STAGES);
    return failed ? 1 : 0;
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
        else if (k == "--demo") a.demo = true;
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
    if (a.demo) {
        if (a.stage > 0 || !a.track.empty() || a.frames > 0 || a.every > 0 || a.sheet)
            return Usage("--demo picks its stages, tracks and pictures itself");
        return PlayDemo(a);
    }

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
        // Replay in the picture the track was recorded in, unless told otherwise; then the
        // positions are scaled to the picture asked for.
        const Vec2 recorded = loaded->PictureSize();
        if (!a.sizeGiven && recorded.x >= 16 && recorded.y >= 16 && recorded.x <= 8192 && recorded.y <= 8192) {
            a.width = static_cast<int>(recorded.x);
            a.height = static_cast<int>(recorded.y);
        }
        track = ScaledToPicture(*loaded, a);
        if (a.frames <= 0) options.maxFrames = std::max<int>(static_cast<int>(track.FrameCount()) + 60, 60);
    } else {
        // The finger held at the same place of the picture whatever its size.
        track = ScaledToPicture(HoldTrack(static_cast<size_t>(options.maxFrames)), a);
    }

    // The window first: the scene's renderer attaches to it before the game's first frame.
    std::unique_ptr<GameWindow> window = OpenWindow(a);
    if (window) std::printf("gl: %s\n", window->GlDescription().c_str());

    int rc = 0;
    PlayerReport report;
    game::StageWatch watch;
    std::string error;
    if (!RunGame(a, a.stage, track, options, window.get(), std::cout, report, watch, error)) {
        std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
        rc = 1;
    } else {
        PrintReport(report, options, std::cout);
        std::printf("cuts %d, pick-ups %d, blade levels %d/%d\n", watch.Cuts(), watch.PickUps(), watch.LeftLevel(),
                    watch.RightLevel());
        if (report.maxDrawCalls.value > DRAW_CALL_BUDGET || report.maxTriangles.value > TRIANGLE_BUDGET) rc = 3;
    }
    window.reset();
    return rc;
}
