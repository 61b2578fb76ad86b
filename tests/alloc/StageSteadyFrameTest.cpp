// A running stage takes nothing from the heap in a frame that cuts nothing: every stage played
// from its own track on the real game data, from a fresh boot. Each test is its own process under
// ctest, so each stage starts as cold as a launch straight into it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "alloc/CountedHeap.h"
#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "platform/core/Scene.h"
#include "platform/input/InputTrack.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr int STAGE_COUNT = 8;

class SteadyFrames : public ::testing::TestWithParam<int> {};

// Becomes the suffix of the test's name, so a failing stage can be picked out or run alone by its
// number.
std::string StageName(const ::testing::TestParamInfo<int>& p) { return "Stage_" + std::to_string(p.param); }

} // namespace

TEST_P(SteadyFrames, TakeNothingFromTheHeap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the object pool keeps nothing under the sanitizer";
#endif
    const int stage = GetParam();
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    Resources::ClearCache();
    std::string error;
    const std::string trackFile = Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + ".track";
    const auto recorded = InputTrack::Load(trackFile, &error);
    ASSERT_TRUE(recorded) << trackFile << ": " << error;
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    ASSERT_TRUE(scene) << error;
    // A track whose recorded picture is under 16 pixels wide is played at 1080 x 1920 instead.
    const Vec2 size = recorded->PictureSize().x >= 16 ? recorded->PictureSize() : Vec2{1080.0f, 1920.0f};
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));
    scene->GetSystem<RenderSystem>().SetNullTargetSize(static_cast<int>(size.x), static_cast<int>(size.y));
    Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    ASSERT_TRUE(game::StartAtStage(stage, error)) << error;

    Input::Reset();
    auto& input = scene->GetSystem<InputSystem>();
    // The touches are scaled to the same letterboxed picture that Screen was given; with different
    // sizes they would land elsewhere than where they were recorded.
    input.Replay(recorded->ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)}));

    int steady = 0, allocating = 0, firstFrame = -1;
    uint64_t total = 0, firstCount = 0;
    std::string outcome;
    // 600 frames past the end of the track, 10 s at this step, leave the stage time to reach its
    // outcome and still end the loop if it never does.
    const int limit = static_cast<int>(recorded->FrameCount()) + 600;
    for (int f = 0; f < limit && outcome.empty(); ++f) {
        // Only Step lies between the two readings, so the strings this loop makes for phase and
        // outcome are not charged to the stage.
        const uint64_t before = test::HeapAllocations();
        scene->Step(1.0f / 60.0f);
        const uint64_t n = test::HeapAllocations() - before;
        const std::string phase = game::CurrentPhase();
        // Read after the step: the frame that enters "main" is already checked, while the one that
        // leaves it is not. A non-empty outcome ends the loop after this pass.
        outcome = game::OutcomeOfPhase(phase);
        // The run under way, and nothing cut in the frame.
        if (phase != "main" || scene->LastProfile().slices != 0) continue;
        ++steady;
        if (!n) continue;
        total += n;
        // Steady frames taking 0, 3, 0 and 2 blocks give allocating 2, total 5 and firstCount 3.
        if (++allocating == 1) {
            firstFrame = f;
            firstCount = n;
        }
    }
    input.StopReplay();
    Input::Reset();
    EXPECT_EQ(outcome, "clear") << "stage " << stage << " did not clear, so its later frames went unchecked";
    // Without a minimum, a run with hardly any "main" frames would pass the heap check having
    // shown nothing.
    EXPECT_GT(steady, 600) << "stage " << stage << ": too few running frames to say anything";
    EXPECT_EQ(allocating, 0) << "stage " << stage << ": " << total << " heap allocations in " << allocating << " of "
                             << steady << " steady frames, the first " << firstCount << " at frame " << firstFrame
                             << " (bench_game --alloc-sites lists where they come from)";
}

// Range leaves out its end, so the + 1 makes the last stage 8.
INSTANTIATE_TEST_SUITE_P(Replay, SteadyFrames, ::testing::Range(1, STAGE_COUNT + 1), StageName);
