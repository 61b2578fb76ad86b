// The warm-up before a stage's first frame covers what the stage draws later: played from its
// track with the GL back end (cuts with their sparks and chips, the dash, saws, the clear's
// confetti), the stage meets no draw state combination the warm-up did not already draw with, so
// no running frame waits for the driver to build one. Without the later draws the same run soon does.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/input/InputTrack.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

struct GpuRun {
    int statesAfterWarmUp = 0;
    int statesInFrames = 0;  // first met in running frames
    std::string outcome;
};

// Plays `stage` from its track, at most `frames` frames past the track's end (the clear's confetti
// comes after the outcome) or fewer.
GpuRun PlayWithGpu(int stage, bool laterDraws, int frames)
{
    GpuRun r;
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    Resources::ClearCache();
    const WindowOptions o = WindowOptions::Offscreen(90, 160);
    std::string error;
    auto window = GameWindow::Open(o, error);
    if (!window) {
        r.outcome = "skip: no GL ES 3.0 context: " + error;
        return r;
    }
    auto loaded = InputTrack::Load(Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + ".track", &error);
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    EXPECT_TRUE(loaded && scene) << error;
    if (!loaded || !scene) return r;
    auto& render = scene->GetSystem<RenderSystem>();
    EXPECT_TRUE(render.AttachWindow(*window, error)) << error;
    EXPECT_TRUE(game::StartAtStage(stage, error)) << error;
    render.WarmUp(laterDraws);
    const GpuWork warmed = render.GpuWorkDone();
    r.statesAfterWarmUp = warmed.statesBuilt;

    const IntRect picture = window->GamePicture();
    const InputTrack track = loaded->ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    PlayerOptions options;
    options.maxFrames = std::min(static_cast<int>(track.FrameCount()) + 60, frames);
    options.framesAfterOutcome = 60;
    PlayerProbe probe{game::CurrentStage, game::CurrentPhase, game::OutcomeOfPhase, nullptr};
    std::ostringstream log;
    const PlayerReport report = RunHeadless(*scene, track, options, probe, log);
    r.outcome = report.outcomes.empty() ? "none" : report.outcomes.front().outcome;
    r.statesInFrames = render.GpuWorkDone().statesBuilt - warmed.statesBuilt;
    render.DetachWindow();
    return r;
}

} // namespace

TEST(WarmUp, AStagePlayedToItsClearMeetsNoDrawStateTheWarmUpLeftOut)
{
    // Stage 8 has every kind of piece: saws drawn blended come into view only on the way.
    const GpuRun warm = PlayWithGpu(8, true, 1 << 20);
    if (warm.outcome.rfind("skip", 0) == 0) GTEST_SKIP() << warm.outcome;
    EXPECT_EQ(warm.outcome, "clear");
    EXPECT_EQ(warm.statesInFrames, 0) << "draw states first built in running frames";

    // The dash, the first cut's sparks and a saw drawn blended come within the first 400 frames.
    const GpuRun cold = PlayWithGpu(8, false, 400);
    EXPECT_GE(cold.statesInFrames, 3) << "the run draws nothing the first frame's warm-up does not";
    EXPECT_LE(cold.statesAfterWarmUp + cold.statesInFrames, warm.statesAfterWarmUp);
}
