// Milliseconds per frame of the GL ES renderer drawing offscreen at the phone's 1080 × 1920: the
// first stage as the game builds it, and a fixed scene of lit, shadowed boxes to compare it with.
// Each iteration gathers and draws one frame and waits for the GPU (Mesa's software rasteriser
// here), so the "Time" column is milliseconds per frame: the whole cost of a frame's picture,
// game logic excluded.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <string>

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
    WindowOptions o;
    o.offscreen = true;
    o.width = WIDTH;
    o.height = HEIGHT;
    o.vsync = false;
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

BENCHMARK_MAIN();
