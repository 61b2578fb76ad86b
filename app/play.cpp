// timberdash-play: the game without a display, at a fixed step (or a recorded track's own
// steps), from an input track. Prints each stage's outcome and the draw-call and triangle figures;
// writes PNG frames and a contact sheet on request (SDL's offscreen driver: no display needed).
//
// Pictures need the GPU (an offscreen GL ES context); a run that asks for none does without it.
//
// --demo plays every stage from its own track (Tracks/Stage_N.track), one freshly booted game
// each, and prints a line per stage; the contact sheets go to DIR/Stage_N.png. With --hashes
// each line ends with the digest of the game state after the run, and DIR/Stage_N.hashes holds
// one digest per frame: two builds (two CPUs) that play alike write the same files.
//
// --make-track N makes stage N's track with a finger that steers along the stage's route
// (Tracks/Stage_N.route), checks that it clears the stage and is one a finger could make, and
// writes Tracks/Stage_N.track. --route-of FILE writes the route a track takes, for instance one
// recorded with F9 in the window.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "game/TrackMaker.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/render/Camera.h"
#include "platform/input/FingerCheck.h"
#include "platform/input/Touch.h"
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
    bool hashes = false;
    std::string assets;
    int makeTrack = 0;      // the stage to make a track for
    std::string routeOf;    // the track whose route to write
    std::string route;      // the route file, read or written; default Tracks/Stage_N.route
    std::string trackOut;   // where --make-track writes; default Tracks/Stage_N.track
    int seed = 1;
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

const char* const USAGE =
    "usage: timberdash-play [--stage N] [--track FILE] [--frames N] [--every K] [--sheet]\n"
    "                       [--out DIR] [--size WxH] [--no-gpu] [--assets DIR]\n"
    "       timberdash-play --demo [--out DIR] [--size WxH] [--no-gpu] [--assets DIR] [--hashes]\n"
    "       timberdash-play --make-track N [--route FILE] [--track-out FILE] [--seed S] [--assets DIR]\n"
    "       timberdash-play --stage N --route-of TRACK [--route FILE] [--assets DIR]\n";

int Usage(const char* why)
{
    std::fprintf(stderr, "timberdash-play: %s\n%s(--help tells more)\n", why, USAGE);
    return 2;
}

int Help()
{
    std::printf("timberdash-play: the game without a display, at a fixed step (or a recorded\n"
                "track's own steps), from an input track.\n%s\n"
                "  --stage N        play stage N to its outcome (default: the whole game from launch, 3 min)\n"
                "  --track FILE     replay this input track (default: a finger held still)\n"
                "  --frames N       stop after N frames\n"
                "  --every K        write a PNG every K frames to the --out folder\n"
                "  --sheet          write a contact sheet of the run to the --out folder\n"
                "  --out DIR        where pictures go (default out/play)\n"
                "  --size WxH       picture size (default 540x960, or the track's own)\n"
                "  --no-gpu         no pictures, figures only (the default when none are asked for)\n"
                "  --assets DIR     the resources root (default: the source tree's assets/)\n"
                "  --demo           every stage from its own track, a line and a contact sheet each\n"
                "  --make-track N   make stage N's track from its route (Tracks/Stage_N.route) with a\n"
                "                   finger-like touch, check it clears, write Tracks/Stage_N.track\n"
                "  --track-out FILE where --make-track writes the track\n"
                "  --seed S         the finger's first seed for --make-track (default 1)\n"
                "  --route-of TRACK write the route the runner takes on --stage N with TRACK\n"
                "  --route FILE     the route file read or written (default Tracks/Stage_N.route)\n"
                "  --hashes         with --demo: each stage's end-state digest, and one per frame in\n"
                "                   DIR/Stage_N.hashes\n"
                "  --help           this text\n"
                "Exit codes: 0 done, 1 the game or a file failed (or a stage not cleared in --demo or\n"
                "--make-track), 2 bad options, 3 over the draw-call or triangle budget.\n",
                USAGE);
    return 0;
}

// An offscreen window the size of the picture, or null (with a note) when there is no GL ES.
std::unique_ptr<GameWindow> OpenWindow(const Args& a)
{
    if (!a.gpu) return nullptr;
    WindowOptions wo = WindowOptions::Offscreen(a.width, a.height);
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
// A freshly booted game at `stage` (0 keeps the game's own start), drawing into `window` when
// there is one. Null with the reason in `error`; `attached` tells whether the window took it.
std::unique_ptr<Scene> BootGame(const Args& a, int stage, GameWindow* window, bool& attached, std::string& error)
{
    attached = false;
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    if (!scene) return nullptr;
    auto& render = scene->GetSystem<RenderSystem>();
    // A window that opened but cannot draw means the game's shaders are missing or broken: the
    // pictures asked for cannot be made, and that is a failure, not a run without pictures.
    if (window && !render.AttachWindow(*window, error)) return nullptr;
    attached = window != nullptr;
    if (!attached) {
        // Only a window tells the game the picture's size; without one the touches, scaled to
        // this picture, would be read against whatever size was there before.
        render.SetNullTargetSize(a.width, a.height);
        const IntRect picture = LetterboxRect(a.width, a.height);
        Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    }
    if (stage > 0 && !game::StartAtStage(stage, error)) {
        if (attached) render.DetachWindow();
        return nullptr;
    }
    render.WarmUp();
    return scene;
}

bool RunGame(const Args& a, int stage, const InputTrack& track, const PlayerOptions& options, GameWindow* window,
             std::ostream& log, PlayerReport& report, game::StageWatch& watch, std::string& error,
             uint64_t* endHash = nullptr, std::vector<uint64_t>* frameHashes = nullptr)
{
    bool attached = false;
    std::unique_ptr<Scene> scene = BootGame(a, stage, window, attached, error);
    if (!scene) return false;
    auto& render = scene->GetSystem<RenderSystem>();
    const GpuWork warmed = render.GpuWorkDone();
    bool ok = true;
    {
        PlayerProbe probe{game::CurrentStage, game::CurrentPhase, game::OutcomeOfPhase,
                          [&](int64_t) {
                              watch.Observe(*scene);
                              if (frameHashes) frameHashes->push_back(game::StateHash(*scene));
                          }};
        try {
            report = RunHeadless(*scene, track, options, probe, log);
            if (endHash) *endHash = game::StateHash(*scene);
            if (attached) {
                // What the warm-up missed: each of these had the driver build code in a running frame.
                const GpuWork end = render.GpuWorkDone();
                char line[160];
                std::snprintf(line, sizeof line, "gpu: %d draw state combinations first met after the warm-up (%.1f ms)\n",
                              end.statesBuilt - warmed.statesBuilt, end.stateMs - warmed.stateMs);
                log << line;
            }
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
            // The error names the file already.
            std::printf("stage %d: no track (%s)\n", stage, error.c_str());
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
        uint64_t endHash = 0;
        std::vector<uint64_t> frameHashes;
        if (!RunGame(a, stage, ScaledToPicture(*loaded, a), options, window.get(), log, report, watch, error, &endHash,
                     a.hashes ? &frameHashes : nullptr)) {
            std::printf("stage %d: does not run (%s)\n", stage, error.c_str());
            ++failed;
            continue;
        }
        std::string sheet;
        if (!report.contactSheet.empty()) {
            sheet = sheetFile;
            fs::rename(report.contactSheet, sheet, ec);
            if (ec) sheet = report.contactSheet;
            else report.contactSheet = sheet;  // the log names the file where it now is
            fs::remove(options.outDir, ec);  // only goes when nothing else was written there
        }
        PrintReport(report, options, log);
        const PlayerOutcome* first = report.outcomes.empty() ? nullptr : &report.outcomes.front();
        const bool cleared = first && first->outcome == "clear";
        const double at = first ? first->seconds : report.secondsRun;
        char line[320];
        if (cleared)
            std::snprintf(line, sizeof line, "stage %d: cleared in %5.1f s", stage, at);
        else
            std::snprintf(line, sizeof line, "stage %d: NOT cleared (%s after %.1f s)", stage,
                          first ? first->outcome.c_str() : "no outcome", at);
        std::string hashNote;
        if (a.hashes) {
            char digest[24];
            std::ofstream out(fs::path(a.out) / (name + ".hashes"));
            for (uint64_t h : frameHashes) {
                std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
                out << digest << '\n';
            }
            std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(endHash));
            hashNote = std::string("; end-state hash ") + digest;
        }
        std::printf("%s, %d cuts, %d pick-ups, blades %d/%d %s, at most %d draw calls%s%s%s\n", line, watch.Cuts(),
                    watch.PickUps(), watch.LeftLevel(), watch.RightLevel(), cleared ? "at the goal" : "at the end",
                    report.maxDrawCalls.value, sheet.empty() ? "" : "; sheet ", sheet.c_str(), hashNote.c_str());
        if (!cleared) ++failed;
    }
    if (failed) std::printf("%d of %d stages not cleared\n", failed, DEMO_STAGES);
    return failed ? 1 : 0;
}

std::string StageFile(int stage, const char* extension)
{
    return Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + extension;
}

// Makes a stage's track from its route, trying the finger's seeds in turn until one clears the
// stage, is finger-like and clears it again when replayed from its text; only then is the track
// written.
int MakeStageTrack(Args a)
{
    constexpr int TRIES = 8;
    const int stage = a.makeTrack;
    const std::string routeFile = a.route.empty() ? StageFile(stage, ".route") : a.route;
    const std::string trackFile = a.trackOut.empty() ? StageFile(stage, ".track") : a.trackOut;
    std::string error;
    auto route = game::Route::Load(routeFile, &error);
    if (!route) {
        std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
        return 1;
    }
    if (!a.sizeGiven) a.width = 1080, a.height = 1920;
    for (int seed = a.seed; seed < a.seed + TRIES; ++seed) {
        bool attached = false;
        std::unique_ptr<Scene> scene = BootGame(a, stage, nullptr, attached, error);
        if (!scene) {
            std::fprintf(stderr, "timberdash-play: stage %d: %s\n", stage, error.c_str());
            return 1;
        }
        game::MakerOptions options;
        options.seed = static_cast<uint32_t>(seed);
        const game::MadeTrack made = game::MakeTrack(*scene, *route, options);
        scene.reset();
        Input::Reset();
        if (made.outcome != "clear") {
            std::printf("stage %d, seed %d: %s at z %.1f, x %.2f (the route wants x %.2f there); trying another\n", stage,
                        seed, made.outcome.empty() ? "no outcome" : made.outcome.c_str(), made.runnerZ, made.runnerX,
                        route->XAt(made.runnerZ));
            continue;
        }
        const std::vector<std::string> problems = FingerProblems(made.track);
        if (!problems.empty()) {
            std::printf("stage %d, seed %d: not finger-like: %s; trying another\n", stage, seed, problems.front().c_str());
            continue;
        }
        // What gets written is what must clear: the track read back from its own text.
        auto written = InputTrack::FromText(made.track.ToText(), &error);
        PlayerOptions replay;
        replay.maxFrames = static_cast<int>(made.track.FrameCount()) + 600;
        replay.framesAfterOutcome = 0;
        PlayerReport report;
        game::StageWatch watch;
        std::ostringstream log;
        if (!written || !RunGame(a, stage, *written, replay, nullptr, log, report, watch, error)) {
            std::fprintf(stderr, "timberdash-play: stage %d: the made track does not replay: %s\n", stage, error.c_str());
            return 1;
        }
        if (report.outcomes.empty() || report.outcomes.front().outcome != "clear" ||
            report.outcomes.front().frame != made.outcomeFrame) {
            std::printf("stage %d, seed %d: the replay went another way than the making; trying another\n", stage, seed);
            continue;
        }
        if (!written->Save(trackFile)) {
            std::fprintf(stderr, "timberdash-play: cannot write %s\n", trackFile.c_str());
            return 1;
        }
        std::printf("stage %d: %s clears in %.1f s (%zu frames, seed %d): %d cuts, %d pick-ups, the finger lifted %d "
                    "times, the runner at most %.2f units off its route\n",
                    stage, trackFile.c_str(), report.outcomes.front().seconds, written->FrameCount(), seed, watch.Cuts(),
                    watch.PickUps(), made.lifts, made.worstMiss);
        return 0;
    }
    std::fprintf(stderr,
                 "timberdash-play: stage %d: no finger cleared it along %s in %d tries; %s is left as it was. "
                 "Change the route where the runner failed (a track recorded with F9 gives one: --route-of).\n",
                 stage, routeFile.c_str(), TRIES, trackFile.c_str());
    return 1;
}

// Writes the route the runner takes on a stage with a track.
int WriteRouteOf(Args a)
{
    std::string error;
    auto track = InputTrack::Load(a.routeOf, &error);
    if (!track) {
        std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
        return 1;
    }
    const Vec2 recorded = track->PictureSize();
    if (!a.sizeGiven && recorded.x >= 16 && recorded.y >= 16 && recorded.x <= 8192 && recorded.y <= 8192)
        a.width = static_cast<int>(recorded.x), a.height = static_cast<int>(recorded.y);
    bool attached = false;
    std::unique_ptr<Scene> scene = BootGame(a, a.stage, nullptr, attached, error);
    if (!scene) {
        std::fprintf(stderr, "timberdash-play: stage %d: %s\n", a.stage, error.c_str());
        return 1;
    }
    const game::Route route = game::RouteOf(*scene, ScaledToPicture(*track, a));
    const std::string file = a.route.empty() ? StageFile(a.stage, ".route") : a.route;
    if (route.points.empty()) {
        std::fprintf(stderr, "timberdash-play: the runner never ran on stage %d with %s\n", a.stage, a.routeOf.c_str());
        return 1;
    }
    if (!route.Save(file)) {
        std::fprintf(stderr, "timberdash-play: cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("%s: %zu points from z %.1f to %.1f; make the track with: timberdash-play --make-track %d\n",
                file.c_str(), route.points.size(), route.points.front().z, route.points.back().z, a.stage);
    return 0;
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
        else if (k == "--make-track" && hasValue) {
            if (!ParseInt(argv[++i], a.makeTrack, 1)) return Usage("--make-track takes a stage number from 1");
        } else if (k == "--seed" && hasValue) {
            if (!ParseInt(argv[++i], a.seed, 1)) return Usage("--seed takes a positive number");
        } else if (k == "--track-out" && hasValue) a.trackOut = argv[++i];
        else if (k == "--route-of" && hasValue) a.routeOf = argv[++i];
        else if (k == "--route" && hasValue) a.route = argv[++i];
        else if (k == "--hashes") a.hashes = true;
        else if (k == "--help" || k == "-h") return Help();
        else return Usage(("unknown or incomplete option " + k).c_str());
    }

    if (!a.assets.empty()) Resources::SetRoot(a.assets);
    if (a.makeTrack > 0) {
        if (a.demo || a.stage > 0 || !a.track.empty() || !a.routeOf.empty() || a.frames > 0 || a.every > 0 || a.sheet)
            return Usage("--make-track takes only --route, --track-out, --seed, --size and --assets");
        return MakeStageTrack(a);
    }
    if (!a.routeOf.empty()) {
        if (a.stage <= 0) return Usage("--route-of needs the --stage the track was made on");
        if (a.demo || !a.track.empty() || a.frames > 0 || a.every > 0 || a.sheet)
            return Usage("--route-of takes only --stage, --route, --size and --assets");
        return WriteRouteOf(a);
    }
    if (a.hashes && !a.demo) return Usage("--hashes goes with --demo");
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
            std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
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

    // The window first: the scene's renderer attaches to it before the game's first frame. Only
    // pictures need one; the figures come from the frame plan without it.
    std::unique_ptr<GameWindow> window = a.every > 0 || a.sheet ? OpenWindow(a) : nullptr;
    if (window) std::printf("gl: %s\n", window->GlDescription().c_str());

    int rc = 0;
    PlayerReport report;
    game::StageWatch watch;
    std::string error;
    uint64_t endHash = 0;
    if (!RunGame(a, a.stage, track, options, window.get(), std::cout, report, watch, error, &endHash)) {
        std::fprintf(stderr, "timberdash-play: %s\n", error.c_str());
        rc = 1;
    } else {
        PrintReport(report, options, std::cout);
        std::printf("cuts %d, pick-ups %d, blade levels %d/%d\n", watch.Cuts(), watch.PickUps(), watch.LeftLevel(),
                    watch.RightLevel());
        // The same track on the same picture size gives the same hash on every build of the game.
        std::printf("end state hash %016llx after %lld frames\n", static_cast<unsigned long long>(endHash),
                    static_cast<long long>(report.framesRun));
        if (report.maxDrawCalls.value > DRAW_CALL_BUDGET || report.maxTriangles.value > TRIANGLE_BUDGET) rc = 3;
    }
    window.reset();
    return rc;
}
