// Wood in the runner's way is knocked aside for the eye only: stage 1 from its track knocks some
// planks, and the runner goes exactly the same way, frame for frame, when nothing is knocked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/StageController.h"
#include "game/GameHooks.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PartRunnerKnockWood.h"
#include "host/BootScene.h"
#include "platform/input/InputTrack.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

// An early return leaves knocked at 0 and phase empty, while -1 in knocked means the run found no
// knocker to ask.
struct KnockRun {
    std::vector<Vec3> runner;  // the runner's position after every frame
    int knocked = 0;
    std::string phase;
};

// Both runs share the track, the picture and the step, and differ in the knocker's switch alone,
// so a gap between their positions can be laid to the knocking.
KnockRun PlayStageOne(bool knock)
{
    KnockRun r;
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    Resources::ClearCache();
    std::string error;
    auto recorded = InputTrack::Load(Resources::Root() + "/Tracks/Stage_1.track", &error);
    EXPECT_TRUE(recorded) << error;
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    EXPECT_TRUE(scene) << error;
    if (!recorded || !scene) return r;
    // A recorded width below 16 counts as no picture size, and 1080 × 1920 stands in.
    const Vec2 size = recorded->PictureSize().x >= 16 ? recorded->PictureSize() : Vec2{1080.0f, 1920.0f};
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));
    scene->GetSystem<RenderSystem>().SetNullTargetSize(static_cast<int>(size.x), static_cast<int>(size.y));
    Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    const InputTrack track = recorded->ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});

    PartRunnerKnockWood* knocker = nullptr;
    Input::Reset();
    scene->GetSystem<InputSystem>().Replay(track);
    // Sixty frames past the track's end give the runner one more second to finish.
    for (size_t f = 0; f < track.FrameCount() + 60; ++f) {
        scene->Step(1.0f / 60);
        StageController* stage = StageController::Instance();
        ObjRunner* runner = stage ? stage->GetRunner() : nullptr;
        // Steps without a runner store nothing, so an index into runner counts the frames that had
        // one, not the steps.
        if (!runner) continue;
        // The runner is first seen after a step, so this is the earliest the knocker can be
        // switched off.
        if (!knocker) {
            knocker = runner->GetComponent<PartRunnerKnockWood>();
            if (!knocker) break;
            if (!knock) knocker->SetEnabled(false);
        }
        r.runner.push_back(runner->GetTransform().Position());
        // The position is stored before this check, so the clearing frame is part of the
        // comparison.
        if (game::CurrentPhase() == "clear") break;
    }
    scene->GetSystem<InputSystem>().StopReplay();
    Input::Reset();
    r.knocked = knocker ? knocker->KnockedCount() : -1;
    r.phase = game::CurrentPhase();
    return r;
}

} // namespace

TEST(KnockedWood, GivesWayForTheEyeAndLeavesTheRunAsItWas)
{
    const KnockRun knocking = PlayStageOne(true);
    const KnockRun still = PlayStageOne(false);
    ASSERT_GE(knocking.knocked, 0) << "the runner template has no PartRunnerKnockWood";
    EXPECT_GT(knocking.knocked, 0) << "the body met no plank left standing on stage 1";
    EXPECT_EQ(still.knocked, 0);
    EXPECT_EQ(knocking.phase, "clear");
    // The sizes must match before the loop, which indexes both lists by the first one's length.
    ASSERT_EQ(knocking.runner.size(), still.runner.size()) << "the runs end at different frames";
    for (size_t f = 0; f < knocking.runner.size(); ++f) {
        const Vec3 a = knocking.runner[f], b = still.runner[f];
        // Exact equality, with no tolerance: a push too small to see would still mean the wood
        // touched the runner.
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "the runs part at frame " << f;
    }
}
