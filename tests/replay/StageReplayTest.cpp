// Every stage played from its input track on the real game data, the way the headless player runs
// it (fixed step, no GPU): the track must reach the goal, a finger that only starts the run must
// not, and the same track must give the same game frame for frame.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

constexpr int STAGE_COUNT = 8;

struct Replay {
    PlayerReport report;
    game::StageWatch watch;
    std::vector<uint64_t> hashes;
    std::string log;
    std::string error;  // the game did not boot or the stage did not build

    const PlayerOutcome* First() const { return report.outcomes.empty() ? nullptr : &report.outcomes.front(); }
    bool Cleared() const { return First() && First()->outcome == "clear"; }
    // For failure messages: how the run ended and how far along the course it got.
    std::string Describe(int stage) const
    {
        std::ostringstream s;
        s << "stage " << stage << ": ";
        if (const PlayerOutcome* o = First()) s << "outcome '" << o->outcome << "' at frame " << o->frame;
        else s << "no outcome after " << report.framesRun << " frames (phase '" << report.lastPhase << "')";
        s << "; runner at z " << watch.RunnerZ() << ", goal at z " << watch.GoalZ() << ", " << watch.Cuts()
          << " cuts, " << watch.PickUps() << " pick-ups, blades " << watch.LeftLevel() << "/" << watch.RightLevel()
          << "\n--- player log ---\n"
          << log;
        return s.str();
    }
};

std::string TrackFile(int stage) { return Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + ".track"; }

std::optional<InputTrack> LoadTrack(int stage, std::string& error)
{
    return InputTrack::Load(TrackFile(stage), &error);
}

// A freshly booted game moved to `stage`, stepped at 60 fps until the first outcome.
Replay Play(int stage, const InputTrack& recorded, int maxFrames, bool hash = false)
{
    Replay r;
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    Resources::ClearCache();
    std::unique_ptr<Scene> scene = LoadBootScene(r.error);
    if (!scene) return r;
    const Vec2 size = recorded.PictureSize().x >= 16 ? recorded.PictureSize() : Vec2{1080.0f, 1920.0f};
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));
    scene->GetSystem<RenderSystem>().SetNullTargetSize(static_cast<int>(size.x), static_cast<int>(size.y));
    // What a window would have told the game, so the touches read as in the recorded picture.
    Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    if (!game::StartAtStage(stage, r.error)) return r;

    PlayerOptions options;
    options.maxFrames = maxFrames;
    options.framesAfterOutcome = 0;
    PlayerProbe probe{game::CurrentStage, game::CurrentPhase, game::OutcomeOfPhase, [&](int64_t) {
                          r.watch.Observe(*scene);
                          if (hash) r.hashes.push_back(game::StateHash(*scene));
                      }};
    std::ostringstream log;
    const InputTrack track =
        recorded.ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    r.report = RunHeadless(*scene, track, options, probe, log);
    r.log = log.str();
    return r;
}

std::string StageName(const ::testing::TestParamInfo<int>& info) { return "Stage_" + std::to_string(info.param); }

class StageTrack : public ::testing::TestWithParam<int> {};
class StageHeldStill : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(StageTrack, ReachesTheGoal)
{
    const int stage = GetParam();
    std::string error;
    const auto track = LoadTrack(stage, error);
    ASSERT_TRUE(track) << "stage " << stage << ": " << TrackFile(stage) << ": " << error;
    // Room past the track's end for a runner still on its way when the finger lifts.
    const Replay r = Play(stage, *track, static_cast<int>(track->FrameCount()) + 600);
    ASSERT_TRUE(r.error.empty()) << "stage " << stage << ": " << r.error;
    EXPECT_TRUE(r.Cleared()) << r.Describe(stage);
}

// A finger that starts the run and never steers, the blades at their default tilt.
TEST_P(StageHeldStill, DoesNotClearIt)
{
    const int stage = GetParam();
    std::string error;
    const auto track = LoadTrack(stage, error);
    ASSERT_TRUE(track) << "stage " << stage << ": " << TrackFile(stage) << ": " << error;
    // As long as the stage's own track takes, and then some: an unsteered runner that would
    // reach the goal at all gets there in that time.
    const int frames = static_cast<int>(track->FrameCount()) + 600;
    const Replay r = Play(stage, HoldTrack(static_cast<size_t>(frames)), frames);
    ASSERT_TRUE(r.error.empty()) << "stage " << stage << ": " << r.error;
    EXPECT_FALSE(r.Cleared()) << "held still, " << r.Describe(stage);
}

INSTANTIATE_TEST_SUITE_P(Replay, StageTrack, ::testing::Range(1, STAGE_COUNT + 1), StageName);
// The first stage teaches steering and may be cleared without it; on every later one the obstacles matter.
INSTANTIATE_TEST_SUITE_P(Replay, StageHeldStill, ::testing::Range(2, STAGE_COUNT + 1), StageName);

TEST(StageReplayDeterminism, TheSameTrackGivesTheSameFramesTwice)
{
    // The stage with the most going on: pick-ups, both blades cutting, pieces thrown off.
    const int stage = STAGE_COUNT;
    std::string error;
    const auto track = LoadTrack(stage, error);
    ASSERT_TRUE(track) << TrackFile(stage) << ": " << error;
    const int frames = static_cast<int>(track->FrameCount()) + 600;
    const Replay a = Play(stage, *track, frames, true);
    const Replay b = Play(stage, *track, frames, true);
    ASSERT_TRUE(a.error.empty() && b.error.empty()) << a.error << b.error;
    ASSERT_GT(a.watch.Cuts(), 0) << "a run without cuts shows little of the game";
    ASSERT_EQ(a.hashes.size(), b.hashes.size()) << "the two runs ended at different frames";
    for (size_t f = 0; f < a.hashes.size(); ++f)
        ASSERT_EQ(a.hashes[f], b.hashes[f]) << "the runs part at frame " << f;
    EXPECT_EQ(a.watch.Cuts(), b.watch.Cuts());
    EXPECT_EQ(a.watch.PickUps(), b.watch.PickUps());
}
