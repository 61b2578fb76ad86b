// The whole game, stage by stage, as a phone would feel it: each stage booted fresh and replayed
// from its own track (headless, fixed 1/60 s step, no GPU), then on through its clear effect and
// the fade into the next stage, then a restart of that next stage. Prints per stage the frame
// times (median, p99, worst after the first), what its first frame costs (cold on a fresh boot, built
// behind the fade after the previous stage's clear, and rebuilt on a restart) and the worst of the
// frames that follow those builds, heap allocations per frame, where a frame's time goes by engine
// part, and a hash of the replay's game states, so a speed change that changes the game shows up.
//
//   bench_game [--stage N] [--repeat K] [--slowest N] [--alloc-sites] [--no-compare] [--no-pin]
//
// --repeat plays each stage K times (default 3) and keeps each frame's fastest time, which takes
// out most of what a shared machine adds; allocation counts are always the first run's. The process pins itself to the core it starts on
// unless --no-pin. --slowest lists each stage's N slowest frames with their parts;
// --alloc-sites the call stacks that allocate in steady running frames (first run of each stage).
// Unless --no-compare, every stage is also played with the stage-switch work done the old way
// (each collider building its own physics shape, the stage copied in the frame that builds it,
// its colliders joining physics in the frame after), with convex shapes hulled by the physics
// library's own hull computer, and a before/after table closes the report;
// the two ways must give the same replay hashes.

#include <cxxabi.h>
#include <dlfcn.h>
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
#include <tuple>
#include <vector>

#include "flow/SceneMainGame.h"
#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/input/InputTrack.h"
#include "platform/input/Touch.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"

// ---- Every heap allocation of the process, counted --------------------------------------------

namespace {
std::atomic<uint64_t> g_allocations{0};

// --alloc-sites: where the allocations of steady running frames come from. While tracing, each
// allocation on the main thread counts against its call stack in a fixed open-addressed table
// (nothing allocated); a frame that turns out not to be steady takes its counts back.
constexpr int SITE_DEPTH = 12;
constexpr size_t SITE_CAPACITY = 1 << 14;
struct Site {
    void* frames[SITE_DEPTH];
    int depth = 0;
    uint64_t count = 0;  // steady frames, settled
    uint64_t pending = 0;  // the frame being traced
};
Site g_sites[SITE_CAPACITY];
size_t g_siteCount = 0;  // distinct stacks held
uint64_t g_siteDropped = 0;  // allocations whose stack found no room
bool g_tracing = false;
thread_local bool t_inTrace = false;

void Trace()
{
    if (!g_tracing || t_inTrace) return;
    t_inTrace = true;
    void* frames[SITE_DEPTH];
    const int depth = backtrace(frames, SITE_DEPTH);
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < depth; ++i) h = (h ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ull;
    for (size_t probe = 0; probe < SITE_CAPACITY; ++probe) {
        Site& s = g_sites[(h + probe) & (SITE_CAPACITY - 1)];
        if (s.depth == 0) {
            if (g_siteCount * 4 >= SITE_CAPACITY * 3) break;  // keep probes short
            std::memcpy(s.frames, frames, sizeof(void*) * static_cast<size_t>(depth));
            s.depth = depth;
            ++g_siteCount;
        } else if (s.depth != depth || std::memcmp(s.frames, frames, sizeof(void*) * static_cast<size_t>(depth)) != 0) {
            continue;
        }
        ++s.pending;
        t_inTrace = false;
        return;
    }
    ++g_siteDropped;
    t_inTrace = false;
}

// The traced frame was steady (keep its counts) or not (drop them).
void SettleSites(bool keep)
{
    if (!g_siteCount) return;
    for (Site& s : g_sites) {
        if (keep) s.count += s.pending;
        s.pending = 0;
    }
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
    Trace();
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
    Trace();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Trace();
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

// The frames of one stage build and those after it, up to the first frame of the new attempt's
// wait for a touch.
struct Arrival {
    bool built = false;
    Frame build;
    std::vector<Frame> after;
};

struct StageRun {
    bool ok = false;
    std::string error;
    std::string outcome;
    // Freshly booted game (every stage template just read from disk): copying the stage before its
    // first frame.
    double coldBuildMs = 0.0;
    std::vector<Frame> frames;  // from the first frame of the stage to its clear's fade-out end
    int outcomeFrame = -1;
    uint64_t hash = 1469598103934665603ull;  // chained state hashes up to the outcome
    // The next stage built after this one's clear, and that next stage rebuilt on a restart.
    Arrival next, restart;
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
        // A steady frame may begin in the wait for the touch that starts the run (its first
        // frame), so those frames are traced too; the settling below keeps only steady ones.
        const std::string before = game::CurrentPhase();
        g_tracing = traceSites && (before == "main" || before == "ready");
        Frame f = StepTimed(*scene);
        const bool traced = g_tracing;
        g_tracing = false;
        const std::string phase = game::CurrentPhase();
        f.running = phase == "main";
        if (traced) SettleSites(f.running && f.profile.slices == 0);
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
    bool switched = false;
    for (int i = 0; i < SWITCH_FRAMES; ++i) {
        const int before = game::CurrentStage();
        Frame f = StepTimed(*scene);
        if (!switched && game::CurrentStage() != before) {
            switched = r.next.built = true;
            r.next.build = f;
        } else if (switched) {
            r.next.after.push_back(f);
        } else {
            r.frames.push_back(f);
        }
        if (switched && game::CurrentPhase() == "ready") break;
    }
    if (!switched) {
        r.error = "the next stage was not built after the clear";
        return r;
    }

    // A restart of that next stage: a finger starts its run, the button is pressed, and the frame
    // that rebuilds the stage behind the fade is timed, then the frames after it as after a clear.
    input.Replay(HoldTrack(SWITCH_FRAMES, 0));
    bool pressed = false, rebuilt = false;
    for (int i = 0; i < SWITCH_FRAMES; ++i) {
        if (!pressed && game::CurrentPhase() == "main") pressed = game::PressRestart();
        const std::string before = game::CurrentPhase();
        Frame f = StepTimed(*scene);
        if (rebuilt) {
            r.restart.after.push_back(f);
            if (game::CurrentPhase() == "ready") break;
        } else if (pressed && before == "restart" && game::CurrentPhase() != "restart") {
            rebuilt = r.restart.built = true;
            r.restart.build = f;
        }
    }
    input.StopReplay();
    if (!rebuilt) {
        r.error = "the restart did not rebuild the stage";
        return r;
    }
    r.ok = true;
    return r;
}

// The functions at a return address, innermost (inlined) first: addr2line reads the module's
// debug information when it has some (the dev build), else the dynamic symbol names are left.
std::vector<std::string> Symbols(void* address)
{
    std::vector<std::string> out;
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname && info.dli_fbase) {
        const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
        char command[1024];
        std::snprintf(command, sizeof command, "addr2line -f -i -C -e '%s' 0x%llx 2>/dev/null", info.dli_fname,
                      static_cast<unsigned long long>(offset));
        if (FILE* p = popen(command, "r")) {
            // Whole lines, however long: a name with a few template arguments spelt out runs to
            // thousands of characters, and a cut line would pair each name with the wrong place.
            auto readLine = [p](std::string& s) {
                s.clear();
                int ch;
                while ((ch = std::fgetc(p)) != EOF && ch != '\n') s += static_cast<char>(ch);
                return ch != EOF || !s.empty();
            };
            std::string fnLine, whereLine;
            while (readLine(fnLine) && readLine(whereLine)) {
                const char* fn = fnLine.c_str();
                const char* where = whereLine.c_str();
                if (std::strcmp(fn, "??") == 0) break;
                // Frames inside the system's headers (the standard library's containers) are
                // marked, so the listing can start at the code that asked. One of our functions
                // placed at a header's line (its inlined call left no record) is not one of them.
                const bool system = std::strncmp(where, "/usr/", 5) == 0 && std::strncmp(fn, "td::", 4) != 0;
                const char* file = std::strrchr(where, '/');
                std::string line = fn;
                if (line.size() > 90) line = line.substr(0, 87) + "...";
                out.push_back((system ? "\x01" : "") + line + "  " + (file ? file + 1 : where));
            }
            pclose(p);
        }
    }
    if (!out.empty()) return out;
    char** names = backtrace_symbols(&address, 1);
    std::string s = names ? names[0] : "?";
    std::free(names);
    // "module(mangled+0x12) [0x...]": the function's name is enough.
    const size_t open = s.find('('), plus = s.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        const std::string mangled = s.substr(open + 1, plus - open - 1);
        int status = 0;
        char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        s = status == 0 && plain ? plain : mangled;
        std::free(plain);
    }
    if (s.size() > 110) s = s.substr(0, 107) + "...";
    return {s};
}

bool Plumbing(const std::string& f)
{
    if (!f.empty() && f[0] == '\x01') return true;
    for (const char* p : {"std::", "__gnu_cxx::", "operator new", "Allocate", "Trace", "(anonymous namespace)::Allocate"})
        if (f.rfind(p, 0) == 0) return true;
    return false;
}

void PrintSites()
{
    // Stacks that differ only below the shown frames count as one site.
    constexpr size_t SHOWN = 5;
    std::map<std::vector<std::string>, uint64_t> bySite;
    uint64_t total = 0;
    for (const Site& s : g_sites) {
        if (!s.count) continue;
        total += s.count;
        std::vector<std::string> key;
        std::string last;
        for (int d = 1; d < s.depth && key.size() < SHOWN; ++d)
            for (const std::string& f : Symbols(s.frames[d])) {
                if ((key.empty() && Plumbing(f)) || key.size() >= SHOWN) continue;
                // A recursion shows once.
                const std::string name = f.substr(f[0] == '\x01' ? 1 : 0, f.find("  "));
                if (name == last) continue;
                last = name;
                key.push_back(f[0] == '\x01' ? f.substr(1) : f);
            }
        bySite[key] += s.count;
    }
    std::vector<std::pair<uint64_t, std::vector<std::string>>> order;
    for (auto& [k, n] : bySite) order.push_back({n, k});
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::printf("\nallocations in steady running frames by call stack (%llu in all",
                static_cast<unsigned long long>(total));
    if (g_siteDropped) std::printf(", %llu more with no room to keep their stack", static_cast<unsigned long long>(g_siteDropped));
    std::printf(")\n");
    for (size_t i = 0; i < order.size() && i < 40; ++i) {
        std::printf("%7llu", static_cast<unsigned long long>(order[i].first));
        for (size_t d = 0; d < order[i].second.size(); ++d)
            std::printf("%s%s\n", d ? "        <- " : " ", order[i].second[d].c_str());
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
    // Frames in which something was cut: how many, the worst.
    int cutFrames = 0;
    double cutWorst = 0.0;
    int cutWorstFrame = -1;
};

// Frame figures over the stage's own frames but its first: the run, the clear effect and the fade
// out of it.
Summary Summarise(const StageRun& r)
{
    Summary s;
    if (r.frames.empty()) return s;
    s.first = r.frames.front().ms;
    std::vector<double> times;
    for (size_t i = 1; i < r.frames.size(); ++i) {
        const Frame& f = r.frames[i];
        s.allAllocations += f.allocations;
        times.push_back(f.ms);
        if (f.ms > s.worst) {
            s.worst = f.ms;
            s.worstFrame = static_cast<int>(i);
        }
        for (int p = 0; p < PARTS; ++p) {
            s.partMean[p] += f.profile.ms[p];
            s.partMax[p] = std::max(s.partMax[p], f.profile.ms[p]);
        }
        if (f.profile.slices > 0) {
            ++s.cutFrames;
            if (f.ms > s.cutWorst) {
                s.cutWorst = f.ms;
                s.cutWorstFrame = static_cast<int>(i);
            }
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

// Everything measured of one stage in one way of running: its own replay, and its arrivals, which
// the previous stage's replay makes (built after that one's clear, then restarted).
struct StageFigures {
    StageRun run;
    bool played = false;
    Arrival afterClear, afterRestart;
};

// Each frame keeps its fastest time over the repeats; the replays do the same work frame for
// frame, so what is left is a frame's cost without the machine's other work. Its allocations stay
// those of the first run, the one --alloc-sites traces: later runs find memory that earlier ones
// left (in the object pool, say), so a count taken from whichever run was fastest would change
// from one process to the next.
void KeepFastest(Frame& kept, const Frame& run)
{
    if (run.ms >= kept.ms) return;
    const uint64_t allocations = kept.allocations;
    kept = run;
    kept.allocations = allocations;
}

void KeepFastest(std::vector<Frame>& kept, const std::vector<Frame>& run)
{
    if (kept.size() != run.size()) return;
    for (size_t i = 0; i < run.size(); ++i) KeepFastest(kept[i], run[i]);
}

void KeepFastest(Arrival& kept, const Arrival& run)
{
    if (!run.built) return;
    if (!kept.built) {
        kept = run;
        return;
    }
    KeepFastest(kept.build, run.build);
    KeepFastest(kept.after, run.after);
}

// Built by appending: GCC 12 at -O3 warns falsely about a literal plus a temporary string.
std::string Label(const char* prefix, size_t n)
{
    std::string out = prefix;
    out += std::to_string(n);
    return out;
}

struct Worst {
    double ms = 0.0;
    std::string where;  // "#i" in the stage's own frames, "clear+i" / "restart+i" after a build
};

Worst WorstAfter(const Arrival& a, const char* label)
{
    Worst w;
    for (size_t i = 0; i < a.after.size(); ++i)
        if (a.after[i].ms > w.ms) w = {a.after[i].ms, Label(label, i + 1)};
    return w;
}

// The frames that follow a build of the stage, after a clear and on a restart.
Worst WorstAfterBuilds(const StageFigures& f)
{
    Worst a = WorstAfter(f.afterClear, "clear+"), b = WorstAfter(f.afterRestart, "restart+");
    return a.ms >= b.ms ? a : b;
}

// The stage's worst frame once its first is behind it: in its own run or after one of its builds.
Worst WorstAfterFirst(const StageFigures& f)
{
    const Summary s = Summarise(f.run);
    Worst own = f.played ? Worst{s.worst, Label("#", static_cast<size_t>(std::max(s.worstFrame, 0)))} : Worst{};
    Worst after = WorstAfterBuilds(f);
    return own.ms >= after.ms ? own : after;
}

using Results = std::map<int, StageFigures>;

// Plays the stages (all, or `only`) `repeat` times each. False when a stage failed to play, or two
// replays of one track differ.
bool PlayAll(Results& out, int only, int repeat, bool sites)
{
    bool ok = true;
    for (int stage = 1; stage <= STAGES; ++stage) {
        if (only && stage != only) continue;
        for (int k = 0; k < repeat; ++k) {
            StageRun r = PlayStage(stage, sites && k == 0);
            if (!r.ok) {
                std::printf("stage %d: %s\n", stage, r.error.c_str());
                ok = false;
                break;
            }
            StageFigures& f = out[stage];
            if (f.played && f.run.hash != r.hash) {
                std::printf("stage %d: two replays of the same track differ (%016llx, %016llx)\n", stage,
                            static_cast<unsigned long long>(f.run.hash), static_cast<unsigned long long>(r.hash));
                ok = false;
            }
            StageFigures& next = out[stage < STAGES ? stage + 1 : 1];
            KeepFastest(next.afterClear, r.next);
            KeepFastest(next.afterRestart, r.restart);
            if (!f.played) {
                f.run = std::move(r);
                f.played = true;
            } else {
                KeepFastest(f.run.frames, r.frames);
                f.run.coldBuildMs = std::min(f.run.coldBuildMs, r.coldBuildMs);
            }
        }
    }
    return ok;
}

std::string Ms(double ms, int width, const char* fmt = "%.2f")
{
    char b[32];
    if (ms < 0.0) std::snprintf(b, sizeof b, "%*s", width, "-");
    else {
        char v[24];
        std::snprintf(v, sizeof v, fmt, ms);
        std::snprintf(b, sizeof b, "%*s", width, v);
    }
    return b;
}

double BuildMs(const Arrival& a) { return a.built ? a.build.ms : -1.0; }

void PrintFrames(const Results& results, int repeat)
{
    std::printf("\nframe ms (one core, headless, fixed 1/60 s step; each frame the fastest of %d runs, its allocations "
                "those of the first)\n",
                repeat);
    std::printf("%-5s %6s %7s %7s | %8s %-10s | %7s %7s %7s | %8s %-10s | %8s %7s %8s  %s\n", "stage", "frames", "median",
                "p99", "worst", "@", "cold", "clear", "restart", "aft.bld", "@", "alloc/f", "steady", "st.alloc",
                "replay hash");
    for (auto& [stage, f] : results) {
        if (!f.played) continue;
        const StageRun& r = f.run;
        const Summary s = Summarise(r);
        const Worst worst = WorstAfterFirst(f), after = WorstAfterBuilds(f);
        const bool anyArrival = f.afterClear.built || f.afterRestart.built;
        std::printf("%-5d %6zu %7.3f %7.3f | %8.3f %-10s | %s %s %s | %s %-10s | %8.1f %7d %8d  %016llx\n", stage,
                    r.frames.size(), s.median, s.p99, worst.ms, worst.where.c_str(), Ms(s.first + r.coldBuildMs, 7).c_str(),
                    Ms(BuildMs(f.afterClear), 7).c_str(), Ms(BuildMs(f.afterRestart), 7).c_str(),
                    Ms(anyArrival ? after.ms : -1.0, 8, "%.3f").c_str(), after.where.c_str(),
                    static_cast<double>(s.allAllocations) / static_cast<double>(std::max<size_t>(r.frames.size(), 1)),
                    s.steadyFrames, s.steadyAllocating, static_cast<unsigned long long>(r.hash));
    }
    std::printf("  worst: the stage's worst frame after its first, in its own run (#frame) or in the frames\n"
                "  after one of its builds (clear+N, restart+N: the Nth frame after the build);\n"
                "  first frame of the stage: cold = on a fresh boot, the stage copied from its just-loaded\n"
                "  template, plus its first frame;\n"
                "  clear = the frame that builds it behind the fade after the previous stage's clear (the\n"
                "  fade-in starts in it); restart = the frame that rebuilds it on a restart;\n"
                "  aft.bld: the worst frame after those two builds, to the first frame waiting for a touch;\n"
                "  steady: running frames without a cut, st.alloc: how many of them allocated.\n");
}

// The two per-frame goals beside the frame times: steady frames allocate nothing, and a frame
// that cuts stays within its budget too.
void PrintSteady(const Results& results)
{
    std::printf("\nsteady frames (running, nothing cut) and cut frames\n%-5s %7s %9s %9s %9s | %6s %9s %6s\n", "stage",
                "steady", "allocated", "allocs/f", "most in 1", "cuts", "worst cut", "@");
    for (auto& [stage, f] : results) {
        if (!f.played) continue;
        const Summary s = Summarise(f.run);
        std::printf("%-5d %7d %9d %9.2f %9llu | %6d %9.3f %6d\n", stage, s.steadyFrames, s.steadyAllocating,
                    static_cast<double>(s.steadyAllocations) / static_cast<double>(std::max(s.steadyFrames, 1)),
                    static_cast<unsigned long long>(s.steadyMaxAllocations), s.cutFrames, s.cutWorst, s.cutWorstFrame);
    }
    std::printf("  steady: running frames in which nothing was cut; allocated: how many of them allocated at all;\n"
                "  allocs/f: heap allocations per steady frame; cuts: frames that cut, worst cut: the slowest.\n");
}

void PrintParts(const Results& results)
{
    std::printf("\nms per frame by engine part (mean / max over the stage's own frames but the first)\n%-5s", "stage");
    for (const char* n : PART_NAMES) std::printf(" %13s", n);
    std::printf("\n");
    for (auto& [stage, f] : results) {
        if (!f.played) continue;
        const Summary s = Summarise(f.run);
        std::printf("%-5d", stage);
        for (int p = 0; p < PARTS; ++p) std::printf("  %5.3f/%6.3f", s.partMean[p], s.partMax[p]);
        std::printf("\n");
    }
}

void PrintSlowest(const Results& results, int slowest)
{
    for (auto& [stage, f] : results) {
        struct Item {
            std::string label;
            const Frame* frame;
        };
        std::vector<Item> all;
        for (size_t i = 0; i < f.run.frames.size(); ++i) all.push_back({Label("#", i), &f.run.frames[i]});
        for (auto [a, label, build] : {std::tuple{&f.afterClear, "clear+", "clear build"},
                                       std::tuple{&f.afterRestart, "restart+", "restart build"}}) {
            if (!a->built) continue;
            all.push_back({build, &a->build});
            for (size_t i = 0; i < a->after.size(); ++i) all.push_back({Label(label, i + 1), &a->after[i]});
        }
        if (all.empty()) continue;
        std::sort(all.begin(), all.end(), [](const Item& a, const Item& b) { return a.frame->ms > b.frame->ms; });
        std::printf("\nstage %d, slowest frames (ms: parts; cuts, allocations)\n", stage);
        for (size_t k = 0; k < all.size() && k < static_cast<size_t>(slowest); ++k) {
            const Frame& fr = *all[k].frame;
            std::printf("  %-13s %6.3f:", all[k].label.c_str(), fr.ms);
            for (int p = 0; p < PARTS; ++p)
                if (fr.profile.ms[p] >= 0.01) std::printf(" %s %.3f", PART_NAMES[p], fr.profile.ms[p]);
            std::printf("; %d cuts, %llu allocations%s\n", fr.profile.slices, static_cast<unsigned long long>(fr.allocations),
                        fr.running ? "" : ", not running");
        }
    }
}

// The same stages played the old way and the new, side by side.
bool PrintCompare(const Results& before, const Results& after)
{
    std::printf("\nbefore -> after, ms (before: every collider builds its own physics shape, convex ones hulled by the\n"
                "physics library's hull computer, the stage is copied in the frame that builds it and its colliders\n"
                "join physics in the next; after: shapes shared and hulled by our faster copy of that computer, the\n"
                "copy made a slice a frame while the screen covers, its colliders joining physics in the build frame)\n");
    std::printf("%-5s %17s %17s %17s %17s %17s  %s\n", "stage", "cold 1st frame", "build after clear", "restart build",
                "worst after bld", "worst after 1st", "hashes");
    bool same = true;
    for (auto& [stage, a] : after) {
        auto it = before.find(stage);
        if (it == before.end()) continue;
        const StageFigures& b = it->second;
        auto pair = [](double x, double y) {
            std::string out = Ms(x, 7);
            out += " -> ";
            out += Ms(y, 6);
            return out;
        };
        auto cold = [](const StageFigures& f) {
            return !f.played || f.run.frames.empty() ? -1.0 : f.run.frames.front().ms + f.run.coldBuildMs;
        };
        auto aft = [](const StageFigures& f) {
            return f.afterClear.built || f.afterRestart.built ? WorstAfterBuilds(f).ms : -1.0;
        };
        // A stage seen only arriving (after --stage N) has no replay of its own to compare.
        const bool equal = a.run.hash == b.run.hash;
        same = same && equal;
        std::printf("%-5d %17s %17s %17s %17s %17s  %s\n", stage, pair(cold(b), cold(a)).c_str(),
                    pair(BuildMs(b.afterClear), BuildMs(a.afterClear)).c_str(),
                    pair(BuildMs(b.afterRestart), BuildMs(a.afterRestart)).c_str(), pair(aft(b), aft(a)).c_str(),
                    pair(WorstAfterFirst(b).ms, WorstAfterFirst(a).ms).c_str(), !a.played ? "-" : equal ? "same" : "DIFFER");
    }
    if (!same) std::printf("  the two ways gave different replay hashes: the new way changed the game\n");
    return same;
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
    std::fprintf(stderr,
                 "bench_game: %s\nusage: bench_game [--stage N] [--repeat K] [--slowest N] [--alloc-sites] "
                 "[--no-compare] [--no-pin]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int only = 0, repeat = 3, slowest = 0;
    bool pin = true, sites = false, compare = true;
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
        } else if (a == "--no-compare") {
            compare = false;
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

    bool ok = true;
    Results before, after;
    if (compare) {
        Collider::SetShapeSharing(false);
        Collider::SetLibraryHullComputer(true);
        SceneMainGame::SetBuildAhead(false);
        ok = PlayAll(before, only, repeat, false) && ok;
        Collider::SetShapeSharing(true);
        Collider::SetLibraryHullComputer(false);
        SceneMainGame::SetBuildAhead(true);
    }
    ok = PlayAll(after, only, repeat, sites) && ok;

    PrintFrames(after, repeat);
    PrintSteady(after);
    PrintParts(after);
    if (slowest) PrintSlowest(after, slowest);
    if (sites) PrintSites();
    std::printf("\nallocations in the build frames (after a clear / on a restart):");
    for (auto& [stage, f] : after) {
        if (!f.afterClear.built && !f.afterRestart.built) continue;
        std::printf(" %d: %llu/%llu", stage, static_cast<unsigned long long>(f.afterClear.build.allocations),
                    static_cast<unsigned long long>(f.afterRestart.build.allocations));
    }
    std::printf("\n");
    if (compare) ok = PrintCompare(before, after) && ok;
    return ok ? 0 : 1;
}
