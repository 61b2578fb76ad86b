// timberdash-soak: the game played headless for a bounded time by made-up fingers of every kind,
// over every stage, in one process, to shake out what the stage tracks never do. It fails on
// the first attempt that
//   - reaches no outcome (clear, game over, restart) within its stage's time,
//   - puts a rigid body or the camera at a NaN or infinite position or velocity,
//   - draws a frame over the draw-call or triangle budget,
// and at the end when the heap has grown over the stage rebuilds of one game, or over whole
// games booted one after another. Build it with the sanitizers (make soak) and a sanitizer report
// ends it too.
//
//   timberdash-soak [--seconds N] [--seed N] [--stage N] [--assets DIR] [--out DIR]
//
// A failing attempt's track is written to DIR (default out/soak) with the stage it ran on, so
// `timberdash-play --stage N --track FILE` replays it.

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define TD_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TD_SOAK_ASAN 1
#endif
#endif
#ifdef TD_SOAK_ASAN
// The sanitizer runtime's own count. Declared here: its header comes with clang, not with every
// gcc install, while the runtime always has the function.
#include <cstddef>
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "host/TouchTracks.h"
#include "platform/input/Touch.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr int STAGES = 8;
constexpr int ATTEMPTS_PER_GAME = 5;
constexpr float STEP = 1.0f / 60.0f;
constexpr int WIDTH = 540, HEIGHT = 960;
// Frames from an outcome until the next attempt can start: effect, fade out, new copy, fade in.
constexpr int FRAMES_TO_READY = 60 * 6;
// The runner covers 3.6 m a second; an attempt may take twice as long as a straight run, plus
// time for slow-downs and for the no-progress end to notice a stuck runner.
constexpr float RUN_SPEED = 3.6f;
constexpr float SPARE_SECONDS = 20.0f;
// Heap growth allowed between the second and the last sight of the same thing (the first one
// still fills caches).
constexpr double GROWTH_LIMIT_MB = 8.0;

double HeapBytes()
{
#ifdef TD_SOAK_ASAN
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<double>(mallinfo2().uordblks);
#endif
}

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct Args {
    double seconds = 180;
    uint64_t seed = 1;
    int stage = 0;
    std::string assets;
    std::string out = "out/soak";
};

bool ParseNumber(const char* s, double& out)
{
    const std::string str(s);
    auto [end, ec] = std::from_chars(str.data(), str.data() + str.size(), out);
    return ec == std::errc() && end == str.data() + str.size() && std::isfinite(out) && out > 0;
}

int Usage(const std::string& why)
{
    std::fprintf(stderr,
                 "timberdash-soak: %s\n"
                 "usage: timberdash-soak [--seconds N] [--seed N] [--stage N] [--assets DIR] [--out DIR]\n",
                 why.c_str());
    return 2;
}

// The heap at the second and the latest sight of one key; growth between them is what counts.
class Growth {
public:
    void See(const std::string& key, double bytes)
    {
        Seen& s = m_seen[key];
        if (++s.count == 2) s.base = bytes;
        s.last = bytes;
    }
    // The key that grew most and by how many megabytes (0 when nothing was seen twice).
    std::pair<std::string, double> Worst() const
    {
        std::pair<std::string, double> worst{"", 0.0};
        for (const auto& [key, s] : m_seen)
            if (s.count > 2 && (s.last - s.base) / 1048576.0 > worst.second) worst = {key, (s.last - s.base) / 1048576.0};
        return worst;
    }

private:
    struct Seen {
        int count = 0;
        double base = 0, last = 0;
    };
    std::map<std::string, Seen> m_seen;
};

struct Soak {
    Args args;
    int attempts = 0, games = 0;
    std::map<std::string, int> outcomes;
    int maxDrawCalls = 0;
    Growth stageHeap, gameHeap;
    std::string failure;

    bool Fail(const std::string& what, int stage, const InputTrack* track, const std::string& name)
    {
        failure = what;
        if (track) {
            std::error_code ec;
            std::filesystem::create_directories(args.out, ec);
            const std::string file = args.out + "/" + name + ".track";
            if (track->Save(file))
                failure += "\n  replay: timberdash-play --stage " + std::to_string(stage) + " --track " + file;
        }
        return false;
    }

    // What a frame must never show.
    std::string CheckFrame(Scene& scene)
    {
        for (Rigidbody* rb : scene.FindObjectsOfType<Rigidbody>(true))
            if (!Finite(rb->Position()) || !Finite(rb->Velocity()))
                return "rigid body '" + rb->Object().Name() + "' at a NaN or infinite position or velocity";
        if (Camera* cam = Camera::Main(); cam && !Finite(cam->GetTransform().Position()))
            return "the main camera at a NaN or infinite position";
        const FrameStats& s = scene.GetSystem<RenderSystem>().Stats();
        maxDrawCalls = std::max(maxDrawCalls, s.drawCalls);
        if (s.drawCalls > DRAW_CALL_BUDGET)
            return std::to_string(s.drawCalls) + " draw calls in a frame (" + std::to_string(s.shadowDrawCalls) +
                   " in the shadow pass; budget " + std::to_string(DRAW_CALL_BUDGET) + ")";
        if (s.triangles > TRIANGLE_BUDGET)
            return std::to_string(s.triangles) + " triangles in a frame (budget " + std::to_string(TRIANGLE_BUDGET) + ")";
        return {};
    }

    // One booted game, ATTEMPTS_PER_GAME attempts in it, starting at `stage`. False on a failure.
    bool PlayGame(int stage, uint64_t& seed, const std::chrono::steady_clock::time_point& end)
    {
        std::string error;
        std::unique_ptr<Scene> scene = LoadBootScene(error);
        if (!scene) return Fail("the game does not boot: " + error, stage, nullptr, "");
        auto& render = scene->GetSystem<RenderSystem>();
        render.SetNullTargetSize(WIDTH, HEIGHT);
        const IntRect picture = LetterboxRect(WIDTH, HEIGHT);
        Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
        if (!game::StartAtStage(stage, error)) return Fail("stage " + std::to_string(stage) + ": " + error, stage, nullptr, "");
        Input::Reset();
        ++games;

        auto& input = scene->GetSystem<InputSystem>();
        for (int a = 0; a < ATTEMPTS_PER_GAME && std::chrono::steady_clock::now() < end; ++a) {
            // Wait for the stage copy to take a finger.
            int frames = 0;
            while (game::CurrentPhase() != "ready") {
                scene->Step(STEP);
                if (const std::string bad = CheckFrame(*scene); !bad.empty()) return Fail(bad, stage, nullptr, "");
                if (++frames > FRAMES_TO_READY)
                    return Fail("stage " + std::to_string(game::CurrentStage()) + " not ready " +
                                    std::to_string(FRAMES_TO_READY) + " frames after the last outcome (phase '" +
                                    game::CurrentPhase() + "')",
                                stage, nullptr, "");
            }
            const int live = game::CurrentStage();
            stageHeap.See("stage " + std::to_string(live), HeapBytes());

            game::StageWatch watch;
            watch.Observe(*scene);
            const float length = std::isfinite(watch.GoalZ()) && std::isfinite(watch.RunnerZ())
                                     ? std::fabs(watch.GoalZ() - watch.RunnerZ())
                                     : 150.0f;
            const int limit = static_cast<int>((2.0f * length / RUN_SPEED + SPARE_SECONDS) / STEP);
            const auto kind = static_cast<TouchKind>(seed % TOUCH_KIND_COUNT);
            const InputTrack reference = MakeTouchTrack(kind, seed, static_cast<size_t>(limit + 60));
            const InputTrack track = reference.ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});
            const std::string name = "stage" + std::to_string(live) + "-" + std::to_string(seed);
            // Now and then the restart button, at some moment of the run.
            const int restartAt = seed % 7 == 3 ? 30 + static_cast<int>((seed / 7) % 600) : -1;
            ++seed;
            ++attempts;

            input.Replay(track);
            std::string outcome;
            int f = 0, started = -1;
            for (; (started < 0 ? f < static_cast<int>(track.FrameCount()) : f - started < limit) && outcome.empty(); ++f) {
                scene->Step(STEP);
                // A finger that never lands on the course never starts the run: that is no lock.
                if (started < 0 && game::CurrentPhase() == "main") started = f;
                if (const std::string bad = CheckFrame(*scene); !bad.empty())
                    return Fail("stage " + std::to_string(live) + ", " + TouchKindName(kind) + ", frame " +
                                    std::to_string(f) + ": " + bad,
                                live, &reference, name);
                if (f == restartAt) game::PressRestart();
                outcome = game::OutcomeOfPhase(game::CurrentPhase());
            }
            input.StopReplay();
            Input::Reset();
            if (started < 0) {
                ++outcomes["not started"];

                continue;
            }
            if (outcome.empty()) {
                watch.Observe(*scene);
                char where[96];
                std::snprintf(where, sizeof where, " (runner at z %.1f, goal at z %.1f)", watch.RunnerZ(), watch.GoalZ());
                return Fail("stage " + std::to_string(live) + ", " + TouchKindName(kind) + ": no outcome in " +
                                std::to_string(limit) + " frames, phase '" + game::CurrentPhase() + "'" + where,
                            live, &reference, name);
            }
            ++outcomes[outcome];
            std::printf("stage %d, %-11s seed %4llu: %-9s at %5.1f s\n", live, TouchKindName(kind),
                        static_cast<unsigned long long>(seed - 1), outcome.c_str(), static_cast<double>(f - started) * STEP);
            std::fflush(stdout);
        }
        scene.reset();
        gameHeap.See("game", HeapBytes());
        return true;
    }

    int Run()
    {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(static_cast<long long>(args.seconds * 1000));
        uint64_t seed = args.seed;
        bool ok = true;
        for (int round = 0; ok && std::chrono::steady_clock::now() < end; ++round) {
            const int stage = args.stage > 0 ? args.stage : 1 + round % STAGES;
            ok = PlayGame(stage, seed, end);
        }
        if (ok) {
            for (const auto& [growth, what] : {std::pair{stageHeap.Worst(), "over stage rebuilds"},
                                               std::pair{gameHeap.Worst(), "over whole games"}})
                if (growth.second > GROWTH_LIMIT_MB) {
                    char line[160];
                    std::snprintf(line, sizeof line, "the heap grew %.1f MB %s (%s; limit %.0f MB)", growth.second, what,
                                  growth.first.c_str(), GROWTH_LIMIT_MB);
                    failure = line;
                    ok = false;
                }
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("soak: %d attempts in %d games over %.0f s;", attempts, games, took);
        for (const auto& [o, n] : outcomes) std::printf(" %s %d,", o.c_str(), n);
        std::printf(" at most %d draw calls; heap growth %.1f MB over rebuilds, %.1f MB over games\n", maxDrawCalls,
                    stageHeap.Worst().second, gameHeap.Worst().second);
        if (!ok) {
            std::printf("soak: FAILED: %s\n", failure.c_str());
            return 1;
        }
        if (attempts == 0) {
            std::printf("soak: FAILED: no attempt ran\n");
            return 1;
        }
        std::printf("soak: passed\n");
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Soak soak;
    Args& a = soak.args;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        const bool hasValue = i + 1 < argc;
        double v = 0;
        if (k == "--help" || k == "-h") {
            Usage("plays the game with made-up fingers for a bounded time");
            return 0;
        } else if (k == "--seconds" && hasValue) {
            if (!ParseNumber(argv[++i], a.seconds)) return Usage("--seconds takes a positive number");
        } else if (k == "--seed" && hasValue) {
            if (!ParseNumber(argv[++i], v) || v != std::floor(v) || v > 1e15) return Usage("--seed takes a positive whole number");
            a.seed = static_cast<uint64_t>(v);
        } else if (k == "--stage" && hasValue) {
            if (!ParseNumber(argv[++i], v) || v != std::floor(v) || v > STAGES) return Usage("--stage takes 1 to 8");
            a.stage = static_cast<int>(v);
        } else if (k == "--assets" && hasValue) a.assets = argv[++i];
        else if (k == "--out" && hasValue) a.out = argv[++i];
        else return Usage("unknown or incomplete option " + k);
    }
    if (!a.assets.empty()) Resources::SetRoot(a.assets);
    return soak.Run();
}
