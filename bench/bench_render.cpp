// Milliseconds per frame of the GL ES renderer drawing offscreen at the phone's 1080 × 1920: the
// first stage as the game builds it, and a fixed scene of lit, shadowed boxes to compare it with.
// Each iteration gathers and draws one frame and waits for the GPU (Mesa's software rasteriser
// here), so the "Time" column is milliseconds per frame: the whole cost of a frame's picture,
// game logic excluded.
//
// BM_FirstFrame: milliseconds from the window opening to the end of the game's first presented
// frame, each iteration a fresh process (this program with --first-frame), since a driver keeps
// what it compiled for the life of the process. Its counters split the time: booting the game,
// shader programs, texture and mesh uploads and the warm-up before the first frame, then the
// first frame's step, its draw and Present; the counters are medians of the runs. With `cache` 0
// the driver's shader cache on disk is off, as on a first launch. TD_NO_WARMUP=1 in the
// environment leaves the warm-up out, to see what the first frame costs without it, and
// TD_NO_LATER_WARMUP=1 only the part for what later frames draw (warm_states counts the draw state
// combinations the warm-up built, frame_states those the first frame still had to).

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/BootScene.h"
#include "platform/core/MeshFilter.h"
#include "platform/core/Scene.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Renderer.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr int WIDTH = 1080, HEIGHT = 1920;

std::unique_ptr<GameWindow> OpenOffscreen(benchmark::State& state)
{
    WindowOptions o = WindowOptions::Offscreen(WIDTH, HEIGHT);
    o.resizable = false;
    std::string error;
    auto w = GameWindow::Open(o, error);
    if (!w) state.SkipWithError(("no GL ES 3.0 context: " + error).c_str());
    return w;
}

void DrawFrames(benchmark::State& state, Scene& scene)
{
    auto& render = scene.GetSystem<RenderSystem>();
    for (auto _ : state) {
        render.Render();
        glFinish();
    }
    state.counters["draw_calls"] = render.Stats().drawCalls;
    state.counters["triangles"] = render.Stats().triangles;
}

void BM_StageFrame(benchmark::State& state)
{
    auto window = OpenOffscreen(state);
    if (!window) return;
    std::unique_ptr<Scene> scene;
    try {
        ProjectSettings settings = ProjectSettings::Load();
        Resources::SetProjectSettings(settings);
        scene = std::make_unique<Scene>(settings);
        std::string error;
        if (!scene->GetSystem<RenderSystem>().AttachWindow(*window, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto boot = Resources::Load<Template>("Boot");
        if (!boot || !boot->Root()) {
            scene->GetSystem<RenderSystem>().DetachWindow();
            state.SkipWithError(("Boot does not load: " + Resources::LastError()).c_str());
            return;
        }
        scene->Instantiate(*boot->Root());
        // Two seconds into the run, with the finger held: the runner on the course, the UI up.
        Input::SetScriptedTouch({{540, 480}, TouchPhase::Began});
        scene->Step(1.0f / 60.0f);
        Input::SetScriptedTouch({{540, 480}, TouchPhase::Stationary});
        scene->StepFrames(120);
    } catch (const std::exception& e) {
        if (scene) scene->GetSystem<RenderSystem>().DetachWindow();
        state.SkipWithError(e.what());
        return;
    }
    DrawFrames(state, *scene);
    Input::Reset();
    scene->GetSystem<RenderSystem>().DetachWindow();
}
// Wall time: the rasteriser works on threads of its own, so CPU time of this one says little.
BENCHMARK(BM_StageFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A grid of state.range(0)² lit boxes over a ground plane, all casting shadows.
void BM_BoxGridFrame(benchmark::State& state)
{
    auto window = OpenOffscreen(state);
    if (!window) return;
    Scene scene;
    std::string error;
    if (!scene.GetSystem<RenderSystem>().AttachWindow(*window, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    MaterialLibrary::Add(std::make_shared<Material>("BenchWood", Rgba{0.8f, 0.6f, 0.4f, 1}));
    MaterialLibrary::Add(std::make_shared<Material>("BenchGround", Rgba{0.5f, 0.7f, 0.5f, 1}));
    SceneObject* cam = scene.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->GetTransform().SetPosition({0, 6, -8});
    cam->GetTransform().SetEulerAngles({30, 0, 0});
    cam->AddComponent<Camera>();
    SceneObject* light = scene.CreateObject("Light");
    light->GetTransform().SetEulerAngles({50, -30, 0});
    light->AddComponent<Light>()->m_shadows = true;
    SceneObject* ground = scene.CreateObject("Ground");
    ground->GetTransform().SetLocalScale({4, 1, 4});
    ground->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Plane;
    ground->AddComponent<MeshRenderer>()->m_materialName = "BenchGround";
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            SceneObject* b = scene.CreateObject("Box");
            b->GetTransform().SetPosition({(i - n / 2) * 1.2f, 0.5f, j * 1.2f});
            b->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
            b->AddComponent<MeshRenderer>()->m_materialName = "BenchWood";
        }
    scene.Step(1.0f / 60.0f);
    DrawFrames(state, scene);
    scene.GetSystem<RenderSystem>().DetachWindow();
}
BENCHMARK(BM_BoxGridFrame)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

double MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The child: one cold start, its figures as "name=ms" on one line.
int FirstFrameChild(int width, int height)
{
    using Clock = std::chrono::steady_clock;
    WindowOptions o = WindowOptions::Offscreen(width, height);
    o.resizable = false;
    std::string error;
    const auto beforeOpen = Clock::now();
    auto window = GameWindow::Open(o, error);
    if (!window) {
        std::printf("error=no GL ES 3.0 context: %s\n", error.c_str());
        return 1;
    }
    const double openMs = MsSince(beforeOpen);
    const auto opened = Clock::now();

    auto mark = Clock::now();
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    if (!scene) {
        std::printf("error=%s\n", error.c_str());
        return 1;
    }
    const double bootMs = MsSince(mark);
    auto& render = scene->GetSystem<RenderSystem>();
    mark = Clock::now();
    if (!render.AttachWindow(*window, error)) {
        std::printf("error=%s\n", error.c_str());
        return 1;
    }
    const double attachMs = MsSince(mark);
    const GpuWork attached = render.GpuWorkDone();
    mark = Clock::now();
    if (!std::getenv("TD_NO_WARMUP")) render.WarmUp(!std::getenv("TD_NO_LATER_WARMUP"));
    const double warmMs = MsSince(mark);
    const GpuWork before = render.GpuWorkDone();

    mark = Clock::now();
    scene->Step(1.0f / 60.0f);
    const double stepMs = MsSince(mark);
    const double renderMs = render.Stats().renderMs;
    mark = Clock::now();
    window->Present();
    glFinish();
    const double presentMs = MsSince(mark);
    const double totalMs = MsSince(opened);
    const GpuWork after = render.GpuWorkDone();

    std::printf("open=%.3f boot=%.3f attach=%.3f programs=%.3f warm=%.3f warm_textures=%.3f warm_meshes=%.3f "
                "warm_states=%d warm_state_ms=%.3f step=%.3f render=%.3f frame_textures=%.3f frame_meshes=%.3f "
                "frame_programs=%d frame_uploads=%d frame_states=%d mipmaps=%d present=%.3f total=%.3f\n",
                openMs, bootMs, attachMs, attached.programMs, warmMs, before.textureMs - attached.textureMs,
                before.meshMs - attached.meshMs, before.statesBuilt - attached.statesBuilt,
                before.stateMs - attached.stateMs, stepMs, renderMs, after.textureMs - before.textureMs,
                after.meshMs - before.meshMs, after.programsLinked - before.programsLinked,
                (after.texturesUploaded - before.texturesUploaded) + (after.meshesUploaded - before.meshesUploaded),
                after.statesBuilt - before.statesBuilt, after.mipmapsMade, presentMs, totalMs);
    render.DetachWindow();
    scene.reset();
    window.reset();
    return 0;
}

std::string g_self;

void BM_FirstFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool cache = state.range(2) != 0;
    std::map<std::string, std::vector<double>> figuresOfRuns;
    for (auto _ : state) {
        std::ostringstream cmd;
        cmd << (cache ? "" : "MESA_SHADER_CACHE_DISABLE=true ") << '\'' << g_self << "' --first-frame " << width << 'x'
            << height;
        FILE* p = popen(cmd.str().c_str(), "r");
        std::string out;
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        const int rc = p ? pclose(p) : -1;
        std::map<std::string, double> figures;
        std::istringstream in(out);
        std::string field;
        while (in >> field) {
            const size_t eq = field.find('=');
            if (eq != std::string::npos) figures[field.substr(0, eq)] = std::atof(field.c_str() + eq + 1);
        }
        if (rc != 0 || !figures.count("total")) {
            state.SkipWithError(("the first-frame run failed: " + out).c_str());
            return;
        }
        state.SetIterationTime(figures["total"] / 1000.0);
        for (const auto& [k, v] : figures) figuresOfRuns[k].push_back(v);
    }
    // Medians: one slow start (another program busy) says little.
    for (auto& [k, v] : figuresOfRuns) {
        std::sort(v.begin(), v.end());
        state.counters[k] = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
    }
}
// Each iteration is a process start, so a handful is plenty.
BENCHMARK(BM_FirstFrame)
    ->ArgNames({"w", "h", "cache"})
    ->Args({540, 960, 1})
    ->Args({1080, 1920, 1})
    ->Args({540, 960, 0})
    ->Args({1080, 1920, 0})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    g_self = "/proc/self/exe";
    if (char* self = realpath("/proc/self/exe", nullptr)) {
        g_self = self;
        std::free(self);
    }
    if (argc == 3 && std::string(argv[1]) == "--first-frame") {
        int w = 0, h = 0;
        if (std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w < 16 || h < 16) return 2;
        return FirstFrameChild(w, h);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
