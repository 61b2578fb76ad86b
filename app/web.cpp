// timberdash-web: the game as a web page (WebAssembly, WebGL 2). The browser owns the frame
// rhythm: it calls one frame per animation frame, and the page shell (web/index.html) sizes the
// canvas, shows the loading bar and starts the sound on the first touch.
//
// Page options (the shell passes the URL's query on as arguments):
//   ?stage=N    start at stage N
//   ?replay=N   play stage N from its own input track (Tracks/Stage_N.track) at the fixed step,
//               as timberdash-play --stage N --track does, and print the outcome and the end
//               state hash
//   ?speed=K    with replay: K fixed steps per animation frame, only the last one drawn (1..32)
//
// For the browser test the page keeps a status (td_status(), JSON) with the frame count, game
// time, phase, runner position and the frame times.

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/GameHost.h"
#include "host/HeadlessPlayer.h"
#include "platform/audio/AudioBackend.h"
#include "platform/input/InputTrack.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

struct Replay {
    std::unique_ptr<Scene> scene;
    InputTrack track;
    PlayerOptions options;
    PlayerProbe probe;
    std::ostringstream log;
    std::unique_ptr<HeadlessRun> run;
    bool reported = false;
};

struct Page {
    std::unique_ptr<GameWindow> window;
    std::unique_ptr<GameHost> host;  // playing
    std::unique_ptr<Replay> replay;  // or replaying a track
    game::StageWatch watch;
    int replayStage = 0;
    int replaySpeed = 1;
    std::vector<double> frameMs;  // the work of each frame, in milliseconds
    double firstFrameAt = -1.0;   // ms since the page began to load
    std::string outcome;
    uint64_t endHash = 0;
    bool failed = false;
    std::string status;
};

Page page;

double Seconds() { return emscripten_get_now() / 1000.0; }

bool ParseInt(const std::string& s, int& out, int min, int max)
{
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return false;
    out = v;
    return true;
}

// Shows the message over the page and stops the frames: nothing more will happen.
void Fail(const std::string& message)
{
    std::fprintf(stderr, "timberdash: %s\n", message.c_str());
    page.failed = true;
    EM_ASM({ if (Module.showError) Module.showError(UTF8ToString($0)); }, message.c_str());
    emscripten_cancel_main_loop();
}

Scene* LiveScene()
{
    if (page.host) return &page.host->GetScene();
    if (page.replay && page.replay->scene) return page.replay->scene.get();
    return nullptr;
}

bool StartReplay(int stage, std::string& error)
{
    auto r = std::make_unique<Replay>();
    const std::string file = Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + ".track";
    auto loaded = InputTrack::Load(file, &error);
    if (!loaded) {
        error = file + ": " + error;
        return false;
    }
    r->scene = LoadBootScene(error);
    if (!r->scene) return false;
    if (!r->scene->GetSystem<RenderSystem>().AttachWindow(*page.window, error)) return false;
    if (!game::StartAtStage(stage, error)) return false;
    r->scene->GetSystem<RenderSystem>().WarmUp();
    // The touches as the recorded ones on this page's picture, which is what the game reads them
    // against; timberdash-play --size WxH with this drawable size does the same natively.
    const IntRect picture = page.window->GamePicture();
    r->track = loaded->ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    // The options timberdash-play takes for one stage from a track.
    r->options.maxFrames = std::max<int>(static_cast<int>(r->track.FrameCount()) + 60, 60);
    r->options.framesAfterOutcome = 150;
    r->probe = PlayerProbe{game::CurrentStage, game::CurrentPhase, game::OutcomeOfPhase,
                           [](int64_t) { page.watch.Observe(*page.replay->scene); }};
    page.replay = std::move(r);
    page.replay->run =
        std::make_unique<HeadlessRun>(*page.replay->scene, page.replay->track, page.replay->options,
                                      page.replay->probe, page.replay->log);
    return true;
}

void ReplayFrame()
{
    Replay& r = *page.replay;
    // Touches on the page play no part in a replay, but the events still have to be taken.
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    auto& render = r.scene->GetSystem<RenderSystem>();
    bool stepped = false;
    for (int i = 0; i < page.replaySpeed; ++i) {
        render.SetDrawing(i == page.replaySpeed - 1);
        stepped = r.run->Frame();
        if (!stepped) break;
    }
    render.SetDrawing(true);
    if (stepped) return;
    if (r.reported) return;
    r.reported = true;
    const PlayerReport report = r.run->Finish();
    const PlayerOutcome* first = report.outcomes.empty() ? nullptr : &report.outcomes.front();
    page.outcome = first ? first->outcome : "none";
    page.endHash = game::StateHash(*r.scene);
    const IntRect pic = page.window->GamePicture();
    std::printf("replay of stage %d: %s at frame %lld; end state hash %016llx after %lld frames "
                "(drawable %dx%d, picture %dx%d)\n",
                page.replayStage, page.outcome.c_str(), static_cast<long long>(first ? first->frame : -1),
                static_cast<unsigned long long>(page.endHash), static_cast<long long>(report.framesRun),
                page.window->DrawableWidth(), page.window->DrawableHeight(), pic.width, pic.height);
    std::fflush(stdout);
}

void Frame()
{
    if (page.failed) return;
    const double start = emscripten_get_now();
    try {
        if (page.replay) {
            ReplayFrame();
        } else {
            if (!page.host->Frame()) {
                // Esc or a closed window: on a page the game just stands still.
                emscripten_cancel_main_loop();
                return;
            }
            page.watch.Observe(page.host->GetScene());
        }
    } catch (const std::exception& e) {
        Fail(e.what());
        return;
    }
    const double end = emscripten_get_now();
    if (page.firstFrameAt < 0.0) {
        page.firstFrameAt = end;
        std::printf("first frame at %.0f ms\n", end);
        std::fflush(stdout);
        EM_ASM({ if (Module.onFirstFrame) Module.onFirstFrame($0); }, end);
    }
    // A paused page draws its last picture again; that is no game frame.
    if (!(page.host && page.host->Paused())) page.frameMs.push_back(end - start);
}

// A hidden page gets no animation frames, so the pause has to start when the page is hidden,
// not at the next frame (which comes only once it is shown again).
EM_BOOL OnVisibilityChange(int, const EmscriptenVisibilityChangeEvent* e, void*)
{
    if (page.host) page.host->SetPaused(e->hidden);
    return EM_FALSE;
}

std::string Number(double v)
{
    if (!std::isfinite(v)) return "null";
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", v);
    return b;
}

std::string Quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" {

// The page's state for its browser test, as JSON.
EMSCRIPTEN_KEEPALIVE const char* td_status()
{
    std::vector<double> ms = page.frameMs;
    std::sort(ms.begin(), ms.end());
    const double median = ms.empty() ? NAN : ms[ms.size() / 2];
    const double worst = ms.empty() ? NAN : ms.back();
    Scene* scene = LiveScene();
    const IntRect pic = page.window ? page.window->GamePicture() : IntRect{};
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(page.endHash));
    std::ostringstream s;
    s << "{\"mode\":" << Quoted(page.replay ? "replay" : "play") << ",\"failed\":" << (page.failed ? "true" : "false")
      << ",\"frames\":" << (scene ? scene->Time().frameCount : 0)
      << ",\"gameTime\":" << Number(scene ? scene->Time().gameTime : 0.0)
      << ",\"realTime\":" << Number(scene ? scene->Time().realTime : 0.0)
      << ",\"paused\":" << (page.host && page.host->Paused() ? "true" : "false")
      << ",\"stage\":" << game::CurrentStage() << ",\"phase\":" << Quoted(game::CurrentPhase())
      << ",\"runnerX\":" << Number(page.watch.RunnerX()) << ",\"runnerZ\":" << Number(page.watch.RunnerZ())
      << ",\"outcome\":" << Quoted(page.outcome) << ",\"endHash\":" << Quoted(page.outcome.empty() ? "" : hash)
      << ",\"drawable\":[" << (page.window ? page.window->DrawableWidth() : 0) << ","
      << (page.window ? page.window->DrawableHeight() : 0) << "],\"picture\":[" << pic.x << "," << pic.y << ","
      << pic.width << "," << pic.height << "],\"firstFrameMs\":" << Number(page.firstFrameAt)
      << ",\"frameCount\":" << ms.size() << ",\"frameMsMedian\":" << Number(median)
      << ",\"frameMsWorst\":" << Number(worst) << "}";
    page.status = s.str();
    return page.status.c_str();
}

} // extern "C"

int main(int argc, char** argv)
{
    int stage = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        const std::string v = i + 1 < argc ? argv[i + 1] : "";
        if (k == "--stage" && ParseInt(v, stage, 1, 99)) ++i;
        else if (k == "--replay" && ParseInt(v, page.replayStage, 1, 99)) ++i;
        else if (k == "--speed" && ParseInt(v, page.replaySpeed, 1, 32)) ++i;
        else std::printf("timberdash: ignoring page option %s\n", k.c_str());
    }
    Resources::SetRoot("/assets");
    // One finger is one touch: no mouse made up from touches, no touch made up from the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        Fail(std::string("cannot start: ") + SDL_GetError());
        return 1;
    }
    WindowOptions wo;
    // The canvas fills the page (its CSS says so); SDL follows that size at the device's pixels.
    wo.resizable = true;
    std::string error;
    page.window = GameWindow::Open(wo, error);
    if (!page.window) {
        Fail(error);
        return 1;
    }
    // The browser lets sound out only after a touch; the shell resumes it then.
    Audio::OpenDevice();

    if (page.replayStage > 0) {
        if (!StartReplay(page.replayStage, error)) {
            Fail(error);
            return 1;
        }
    } else {
        HostOptions ho;
        ho.stage = stage;
        ho.pauseOnFocusLoss = false;
        page.host = std::make_unique<GameHost>(
            *page.window, HostHooks{game::StartAtStage, game::CurrentStage, game::PressRestart}, ho, Seconds);
        if (!page.host->Start(error)) {
            Fail(error);
            return 1;
        }
        emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, OnVisibilityChange);
    }
    // Every animation frame from here; main returns and the page keeps running.
    emscripten_set_main_loop(Frame, 0, false);
    return 0;
}
