// The whole game, stage by stage, as a phone would feel it: each stage booted fresh and replayed
// from its own track (headless, fixed 1/60 s step, no GPU), then on through its clear effect and
// the fade into the next stage, then a restart of that next stage. Prints per stage the frame
// times (median, p99, worst after the first), what building a stage costs (cold from disk, as the
// game switches stages after a clear, and on a restart), heap allocations per frame, where a
// frame's time goes by engine part, and a hash of the replay's game states, so a speed change
// that changes the game shows up.
//
//   bench_game [--stage N] [--repeat K] [--slowest N] [--alloc-sites] [--no-pin]
//
// --repeat plays each stage K times (default 3) and keeps each frame's fastest time, which takes
// out most of what a shared machine adds. The process pins itself to the core it starts on
// unless --no-pin. --slowest lists each stage's N slowest frames with their parts;
// --alloc-sites the call stacks that allocate in steady running frames (first run of each stage).

#include <cxxabi.h>
#include <execinfo.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/input/InputTrack.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"

// ---- Every heap allocation of the process, counted --------------------------------------------

namespace {
std::atomic<uint64_t> g_allocations{0};

// --alloc-sites: where the allocations of steady running frames come from. While tracing, each
// allocation on the main thread keeps its call stack in a fixed buffer (nothing allocated).
constexpr int SITE_DEPTH = 10;
constexpr size_t SITE_CAPACITY = 1 << 16;
struct Site {
    void* frames[SITE_DEPTH];
    int depth;
};
Site g_sites[SITE_CAPACITY];
size_t g_siteCount = 0;
bool g_tracing = false;
thread_local bool t_inTrace = false;

void Trace()
{
    if (!g_tracing || t_inTrace || g_siteCount >= SITE_CAPACITY) return;
    t_inTrace = true;
    Site& s = g_sites[g_siteCount++];
    s.depth = backtrace(s.frames, SITE_DEPTH);
    t_inTrace = false;
}

void* Allocate(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Trace();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* AllocateAligned(std::size_t n, std::align_val_t a)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    if (void* p = std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using namespace td;

namespace {

constexpr int STAGES = 8;
constexpr float STEP = 1.0f / 60.0f;
constexpr int PARTS = static_cast<int>(FramePart::Count);
const char* const PART_NAMES[PARTS] = {"begin", "physics", "start", "update", "slicing", "late", "removal", "render"};
// Frames a stage may take past its track before the run counts as stuck.
constexpr int SLACK_FRAMES = 600;
// After a clear: the effect (2 s), the fade-out and -in (0.2 s each), and some room.
constexpr int SWITCH_FRAMES = 60 * 4;

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Frame {
    double ms = 0.0;
    uint64_t allocations = 0;
    FrameProfile profile;
    bool running = false;  // the attempt was under way (runner running, no outcome yet)
};

struct StageRun {
    bool ok = false;
    std::string error;
    std::string outcome;
    double coldBuildMs = 0.0;  // booted game, stage built from disk before its first frame
    std::vector<Frame> frames;  // from the first frame of the stage to the end of the switch after it
    int outcomeFrame = -1;
    uint64_t hash = 1469598103934665603ull;  // chained state hashes up to the outcome
    // The frame that built the next stage after this one's clear, and the one that rebuilt that
    // next stage on a restart.
    int switchFrame = -1;
    double nextBuildMs = -1.0;
    double restartMs = -1.0;
    uint64_t nextBuildAllocations = 0, restartAllocations = 0;
};

void ChainHash(uint64_t& h, uint64_t v)
{
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
}

Frame StepTimed(Scene& scene)
{
    Frame f;
    const uint64_t a = g_allocations.load(std::memory_order_relaxed);
    const auto t = Clock::now();
    scene.Step(STEP);
    f.ms = MsSince(t);
    f.allocations = g_allocations.load(std::memory_order_relaxed) - a;
    f.profile = scene.LastProfile();
    return f;
}

StageRun PlayStage(int stage, bool traceSites)
{
    StageRun r;
    std::string trackFile = Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + ".track";
    auto recorded = InputTrack::Load(trackFile, &r.error);
    if (!recorded) return r;
    Resources::ClearCache();
    std::unique_ptr<Scene> scene = LoadBootScene(r.error);
    if (!scene) return r;
    const Vec2 size = recorded->PictureSize().x >= 16 ? recorded->PictureSize() : Vec2{1080.0f, 1920.0f};
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));
    scene->GetSystem<RenderSystem>().SetNullTargetSize(static_cast<int>(size.x), static_cast<int>(size.y));
    Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});

    const auto built = Clock::now();
    if (!game::StartAtStage(stage, r.error)) return r;
    r.coldBuildMs = MsSince(built);

    scene->SetProfiling(true);
    Input::Reset();
    auto& input = scene->GetSystem<InputSystem>();
    input.Replay(recorded->ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)}));

    const int limit = static_cast<int>(recorded->FrameCount()) + SLACK_FRAMES;
    for (int i = 0; i < limit && r.outcomeFrame < 0; ++i) {
        const size_t sitesBefore = g_siteCount;
        g_tracing = traceSites && game::CurrentPhase() == "main";
        Frame f = StepTimed(*scene);
        g_tracing = false;
        const std::string phase = game::CurrentPhase();
        f.running = phase == "main";
        if (!f.running || f.profile.slices > 0) g_siteCount = sitesBefore;
        ChainHash(r.hash, game::StateHash(*scene));
        const std::string outcome = game::OutcomeOfPhase(phase);
        if (!outcome.empty()) {
            r.outcome = outcome;
            r.outcomeFrame = i;
        }
        r.frames.push_back(f);
    }
    if (r.outcome != "clear") {
        r.error = "did not clear (" + (r.outcome.empty() ? std::string("no outcome") : r.outcome) + ")";
        return r;
    }

    // On through the clear effect and the fade into the next stage.
    for (int i = 0; i < SWITCH_FRAMES; ++i) {
        const int before = game::CurrentStage();
        Frame f = StepTimed(*scene);
        r.frames.push_back(f);
        if (game::CurrentStage() != before && r.switchFrame < 0) {
            r.switchFrame = static_cast<int>(r.frames.size()) - 1;
            r.nextBuildMs = f.ms;
            r.nextBuildAllocations = f.allocations;
        }
        if (r.switchFrame >= 0 && game::CurrentPhase() == "ready") break;
    }
    if (r.switchFrame < 0) {
        r.error = "the next stage was not built after the clear";
        return r;
    }

    // A restart of that next stage: a finger starts its run, the button is pressed, and the frame
    // that rebuilds the stage behind the fade is the one to time. Not part of the frame figures.
    input.Replay(HoldTrack(SWITCH_FRAMES, 0));
    bool pressed = false;
    for (int i = 0; i < SWITCH_FRAMES; ++i) {
        if (!pressed && game::CurrentPhase() == "main") pressed = game::PressRestart();
        const std::string before = game::CurrentPhase();
        Frame f = StepTimed(*scene);
        if (pressed && before == "restart" && game::CurrentPhase() != "restart") {
            r.restartMs = f.ms;
            r.restartAllocations = f.allocations;
            break;
        }
    }
    input.StopReplay();
    r.ok = true;
    return r;
}

std::string Symbol(void* address)
{
    char** names = backtrace_symbols(&address, 1);
    std::string s = names ? names[0] : "?";
    std::free(names);
    // "module(mangled+0x12) [0x...]": the function's name is enough.
    const size_t open = s.find('('), plus = s.find('+', open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return s;
    const std::string mangled = s.substr(open + 1, plus - open - 1);
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : mangled;
    std::free(plain);
    if (out.size() > 110) {
        out.resize(107);
        out.append("...");
    }
    return out;
}

void PrintSites()
{
    // The first frames are the tracer and operator new; callers from the fourth on.
    constexpr int SKIP = 3;
    std::map<std::vector<void*>, int> bySite;
    for (size_t i = 0; i < g_siteCount; ++i) {
        const Site& s = g_sites[i];
        std::vector<void*> key(s.frames + std::min(SKIP, s.depth), s.frames + s.depth);
        ++bySite[key];
    }
    std::vector<std::pair<int, std::vector<void*>>> order;
    for (auto& [k, n] : bySite) order.push_back({n, k});
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::printf("\nallocations in steady running frames by call stack (%zu in all%s)\n", g_siteCount,
                g_siteCount >= SITE_CAPACITY ? ", buffer full" : "");
    for (size_t i = 0; i < order.size() && i < 25; ++i) {
        std::printf("%7d", order[i].first);
        for (size_t d = 0; d < order[i].second.size() && d < 4; ++d)
            std::printf("%s%s\n", d ? "        <- " : " ", Symbol(order[i].second[d]).c_str());
    }
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct Summary {
    double median = 0, p99 = 0, worst = 0, first = 0;
    int worstFrame = -1;
    double partMean[PARTS] = {}, partMax[PARTS] = {};
    // Running frames without a cut: how many, how many of them allocated, allocations per frame.
    int steadyFrames = 0, steadyAllocating = 0;
    uint64_t steadyAllocations = 0, steadyMaxAllocations = 0;
    uint64_t allAllocations = 0;
};

// Frame figures over every frame of the run but the stage's first and the one that builds the next
// stage (that one has its own column).
Summary Summarise(const StageRun& r)
{
    Summary s;
    if (r.frames.empty()) return s;
    s.first = r.frames.front().ms;
    std::vector<double> times;
    for (size_t i = 1; i < r.frames.size(); ++i) {
        const Frame& f = r.frames[i];
        s.allAllocations += f.allocations;
        if (static_cast<int>(i) == r.switchFrame) continue;
        times.push_back(f.ms);
        if (f.ms > s.worst) {
            s.worst = f.ms;
            s.worstFrame = static_cast<int>(i);
        }
        for (int p = 0; p < PARTS; ++p) {
            s.partMean[p] += f.profile.ms[p];
            s.partMax[p] = std::max(s.partMax[p], f.profile.ms[p]);
        }
        if (f.running && f.profile.slices == 0) {
            ++s.steadyFrames;
            s.steadyAllocations += f.allocations;
            s.steadyMaxAllocations = std::max(s.steadyMaxAllocations, f.allocations);
            if (f.allocations) ++s.steadyAllocating;
        }
    }
    for (double& m : s.partMean) m /= static_cast<double>(std::max<size_t>(times.size(), 1));
    s.median = Percentile(times, 0.5);
    s.p99 = Percentile(times, 0.99);
    return s;
}

void PinToThisCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0) std::printf("pinned to cpu %d\n", cpu);
}

int Usage(const char* why)
{
    std::fprintf(stderr, "bench_game: %s\nusage: bench_game [--stage N] [--repeat K] [--slowest N] [--alloc-sites] [--no-pin]\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int only = 0, repeat = 3, slowest = 0;
    bool pin = true, sites = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](int& out, int min, int max) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v < min || v > max) return false;
            out = static_cast<int>(v);
            return true;
        };
        if (a == "--stage") {
            if (!number(only, 1, STAGES)) return Usage("--stage takes a stage number from 1 to 8");
        } else if (a == "--repeat") {
            if (!number(repeat, 1, 100)) return Usage("--repeat takes a count from 1 to 100");
        } else if (a == "--slowest") {
            if (!number(slowest, 1, 1000)) return Usage("--slowest takes a count from 1 to 1000");
        } else if (a == "--alloc-sites") {
            sites = true;
        } else if (a == "--no-pin") {
            pin = false;
        } else if (a == "--help" || a == "-h") {
            Usage("the whole game replayed from the stage tracks, frame figures per stage");
            return 0;
        } else {
            return Usage(("unknown option '" + a + "'").c_str());
        }
    }
    if (pin) PinToThisCore();

    std::map<int, StageRun> best;
    // Build and restart figures belong to the stage being built: the switch after stage N builds N + 1.
    std::map<int, double> buildMs, restartMs;
    std::map<int, uint64_t> buildAllocs, restartAllocs;
    int failed = 0;
    for (int stage = 1; stage <= STAGES; ++stage) {
        if (only && stage != only) continue;
        for (int k = 0; k < repeat; ++k) {
            StageRun r = PlayStage(stage, sites && k == 0);
            if (!r.ok) {
                std::printf("stage %d: %s\n", stage, r.error.c_str());
                ++failed;
                break;
            }
            auto it = best.find(stage);
            if (it != best.end() && it->second.hash != r.hash) {
                std::printf("stage %d: two replays of the same track differ (%016llx, %016llx)\n", stage,
                            static_cast<unsigned long long>(it->second.hash), static_cast<unsigned long long>(r.hash));
                ++failed;
            }
            const int next = stage < STAGES ? stage + 1 : 1;
            auto keepMin = [](std::map<int, double>& m, int key, double v) {
                auto f = m.find(key);
                if (f == m.end() || v < f->second) m[key] = v;
            };
            keepMin(buildMs, next, r.nextBuildMs);
            keepMin(restartMs, next, r.restartMs);
            buildAllocs[next] = r.nextBuildAllocations;
            restartAllocs[next] = r.restartAllocations;
            if (it == best.end()) {
                best[stage] = std::move(r);
            } else if (it->second.frames.size() == r.frames.size()) {
                // The replays do the same work frame for frame, so each frame keeps its fastest
                // time: what is left of a frame's cost once the machine's other work is taken out.
                for (size_t i = 0; i < r.frames.size(); ++i)
                    if (r.frames[i].ms < it->second.frames[i].ms) it->second.frames[i] = r.frames[i];
                it->second.coldBuildMs = std::min(it->second.coldBuildMs, r.coldBuildMs);
            }
        }
    }

    std::printf("\nframe ms (one core, headless, fixed 1/60 s step; each frame the fastest of %d runs)\n", repeat);
    std::printf("%-5s %6s %7s %7s %7s %6s %8s %7s %7s %8s %8s %8s  %s\n", "stage", "frames", "median", "p99",
                "worst", "@frame", "1st+cold", "build", "restart", "alloc/f", "steady", "st.alloc", "replay hash");
    auto cell = [](const std::map<int, double>& m, int k) {
        auto it = m.find(k);
        return it == m.end() ? -1.0 : it->second;
    };
    for (auto& [stage, r] : best) {
        const Summary s = Summarise(r);
        std::printf("%-5d %6zu %7.3f %7.3f %7.3f %6d %8.2f %7.2f %7.2f %8.1f %8d %8d  %016llx\n", stage,
                    r.frames.size(), s.median, s.p99, s.worst, s.worstFrame, s.first + r.coldBuildMs,
                    cell(buildMs, stage), cell(restartMs, stage),
                    static_cast<double>(s.allAllocations) / static_cast<double>(std::max<size_t>(r.frames.size(), 1)),
                    s.steadyFrames, s.steadyAllocating, static_cast<unsigned long long>(r.hash));
    }
    std::printf("  worst: slowest frame after the first (the build frame excluded), @frame its index;\n"
                "  1st+cold: first frame plus the stage built from disk on a fresh boot; build: the frame that\n"
                "  builds this stage after the previous one's clear; restart: the frame that rebuilds it on a\n"
                "  restart; steady: running frames without a cut, st.alloc: how many of them allocated.\n");

    std::printf("\nms per frame by engine part (mean / max over the same frames)\n%-5s", "stage");
    for (const char* n : PART_NAMES) std::printf(" %13s", n);
    std::printf("\n");
    for (auto& [stage, r] : best) {
        const Summary s = Summarise(r);
        std::printf("%-5d", stage);
        for (int p = 0; p < PARTS; ++p) std::printf("  %5.3f/%6.3f", s.partMean[p], s.partMax[p]);
        std::printf("\n");
    }
    for (auto& [stage, r] : best) {
        if (!slowest) break;
        std::vector<size_t> order(r.frames.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return r.frames[a].ms > r.frames[b].ms; });
        std::printf("\nstage %d, slowest frames (ms: parts; cuts, allocations)\n", stage);
        for (size_t k = 0; k < order.size() && k < static_cast<size_t>(slowest); ++k) {
            const Frame& f = r.frames[order[k]];
            std::printf("  #%-5zu %6.3f:", order[k], f.ms);
            for (int p = 0; p < PARTS; ++p)
                if (f.profile.ms[p] >= 0.01) std::printf(" %s %.3f", PART_NAMES[p], f.profile.ms[p]);
            std::printf("; %d cuts, %llu allocations%s%s\n", f.profile.slices, static_cast<unsigned long long>(f.allocations),
                        f.running ? "" : ", not running", static_cast<int>(order[k]) == r.switchFrame ? ", builds the next stage" : "");
        }
    }
    if (sites) PrintSites();
    std::printf("\nallocations in the build frames (build / restart):");
    for (auto& [stage, r] : best) {
        (void)r;
        std::printf(" %d: %llu/%llu", stage, static_cast<unsigned long long>(buildAllocs[stage]),
                    static_cast<unsigned long long>(restartAllocs[stage]));
    }
    std::printf("\n");
    return failed ? 1 : 0;
}
