// Every stage played from its input track on the real game data, the way the headless player runs
// it (fixed step, no GPU): the track must reach the goal, a finger that only starts the run must
// not, and the same track must give the same game frame for frame.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "gameplay/ObjBase002.h"
#include "game/TrackMaker.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/input/FingerCheck.h"
#include "platform/input/InputTrack.h"
#include "platform/physics/Collider.h"
#include "platform/input/Touch.h"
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
    std::vector<std::string> standingTops;  // cut-off tops still in the course when the run ended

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

// Cut-off tops that are still shown with a collider on: a piece the blade cut off but that stayed
// where it was, in the runner's way.
std::vector<std::string> StandingTops(Scene& scene)
{
    std::set<SceneObject*> tops;
    for (ObjBase002* o : scene.FindObjectsOfType<ObjBase002>(true))
        if (SceneObject* top = o->GetUpperSideObj()) tops.insert(top);
    std::vector<std::string> standing;
    for (SceneObject* top : tops) {
        if (!top->ActiveInHierarchy()) continue;
        for (Collider* c : top->GetComponentsInChildren<Collider>())
            if (c->Enabled()) {
                standing.push_back(top->Name() + " at " + ToString(top->GetTransform().Position()));
                break;
            }
    }
    return standing;
}

std::string TrackFile(int stage) { return Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + ".track"; }

std::optional<InputTrack> LoadTrack(int stage, std::string& error)
{
    return InputTrack::Load(TrackFile(stage), &error);
}

// A freshly booted game moved to `stage`, its picture `size` (no GPU), before its first frame.
std::unique_ptr<Scene> Boot(int stage, Vec2 size, std::string& error)
{
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    Resources::ClearCache();
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    if (!scene) return nullptr;
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));
    scene->GetSystem<RenderSystem>().SetNullTargetSize(static_cast<int>(size.x), static_cast<int>(size.y));
    // What a window would have told the game, so the touches read as in the recorded picture.
    Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    if (!game::StartAtStage(stage, error)) return nullptr;
    return scene;
}

// A freshly booted game moved to `stage`, stepped until the first outcome.
Replay Play(int stage, const InputTrack& recorded, int maxFrames, bool hash = false)
{
    Replay r;
    const Vec2 size = recorded.PictureSize().x >= 16 ? recorded.PictureSize() : Vec2{1080.0f, 1920.0f};
    std::unique_ptr<Scene> scene = Boot(stage, size, r.error);
    if (!scene) return r;
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));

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
    r.standingTops = StandingTops(*scene);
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
    for (const std::string& top : r.standingTops) ADD_FAILURE() << "stage " << stage << ": cut-off top left standing: " << top;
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

// A run played at the window's real speed, frames of uneven length, and recorded as the window
// records it: its track replays with the same steps and the same game frame for frame.
TEST(StageReplayDeterminism, ATrackRecordedAtRealSpeedReplaysTheSameFrames)
{
    const int stage = 2;  // cuts and pick-ups within the first ten seconds
    std::string error;
    const auto shipped = LoadTrack(stage, error);
    ASSERT_TRUE(shipped) << error;
    const int frames = 600;
    InputTrack recorded;
    std::vector<uint64_t> live;
    game::StageWatch watch;
    {
        std::unique_ptr<Scene> scene = Boot(stage, shipped->PictureSize(), error);
        ASSERT_TRUE(scene) << error;
        Input::Reset();
        auto& input = scene->GetSystem<InputSystem>();
        input.StartRecording();
        const float steps[] = {1.0f / 60, 1.0f / 41, 1.0f / 75, 1.0f / 58, 1.0f / 24, 1.0f / 90, 1.0f / 60};
        for (int f = 0; f < frames; ++f) {
            Input::SetScriptedTouch(shipped->At(static_cast<size_t>(f)));
            scene->Step(steps[static_cast<size_t>(f * 5 + f / 7) % 7]);
            watch.Observe(*scene);
            live.push_back(game::StateHash(*scene));
        }
        recorded = input.StopRecording();
        recorded.SetPictureSize(shipped->PictureSize());
        Input::Reset();
    }
    ASSERT_GT(watch.Cuts(), 0) << "a run without cuts shows little of the game";
    const auto track = InputTrack::FromText(recorded.ToText(), &error);
    ASSERT_TRUE(track && track->HasSteps()) << error;
    const Replay r = Play(stage, *track, frames, true);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.hashes.size(), live.size());
    for (size_t f = 0; f < live.size(); ++f) ASSERT_EQ(r.hashes[f], live[f]) << "the replay parts from the run at frame " << f;
}

// The track maker, as `make tracks` runs it: a finger steering along the stage's route clears the
// stage with a finger-like track, and the track read back from its text clears it again on the
// same frame, so what is written is what was played.
TEST(TrackMaker, MakesAFingerLikeTrackThatClearsAndReplaysTheSame)
{
    const int stage = 1;
    std::string error;
    const auto route = game::Route::Load(TD_SOURCE_DIR "/assets/Tracks/Stage_1.route", &error);
    ASSERT_TRUE(route) << error;
    std::unique_ptr<Scene> scene = Boot(stage, {1080, 1920}, error);
    ASSERT_TRUE(scene) << error;
    const game::MadeTrack made = game::MakeTrack(*scene, *route, {});
    scene.reset();
    Input::Reset();
    ASSERT_EQ(made.outcome, "clear") << "runner last at x " << made.runnerX << ", z " << made.runnerZ;
    EXPECT_LT(made.worstMiss, 1.0f) << "the finger lost the route";
    const auto problems = FingerProblems(made.track);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_EQ(made.track.At(made.track.FrameCount() - 1).phase, TouchPhase::Ended) << "the track ends with the finger up";

    const auto text = InputTrack::FromText(made.track.ToText(), &error);
    ASSERT_TRUE(text) << error;
    const Replay r = Play(stage, *text, static_cast<int>(text->FrameCount()) + 600);
    ASSERT_TRUE(r.Cleared()) << r.Describe(stage);
    EXPECT_EQ(r.First()->frame, made.outcomeFrame);
}

// Routes are read with the line of any fault, and steer by linear steps between their points.
TEST(TrackMaker, RoutesReadBackAndRefuseBadLines)
{
    const auto route = game::Route::FromText("td-route 1\n# z x tilt\n0 0 -35\n10 2 -35\n20 2 10.5\n");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->XAt(-5), 0.0f);
    EXPECT_EQ(route->XAt(5), 1.0f);
    EXPECT_EQ(route->XAt(50), 2.0f);
    EXPECT_EQ(route->TiltAt(19.9f), -35.0f);
    EXPECT_EQ(route->TiltAt(20), 10.5f);
    const auto back = game::Route::FromText(route->ToText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->points.size(), 3u);
    EXPECT_EQ(back->points[2].tilt, 10.5f);

    const std::pair<const char*, const char*> bad[] = {
        {"0 0 -35\n", "line 1: expected the header 'td-route 1'"},
        {"td-route 1\n", "line 1: a route needs at least one point"},
        {"td-route 1\n0 0\n", "line 2: expected 'z x tilt'"},
        {"td-route 1\n0 zero -35\n", "line 2: bad number 'zero'"},
        {"td-route 1\n5 0 -35\n5 1 -35\n", "line 3: z must ascend"},
        {"td-route 1\n0 0 40\n", "line 2: tilt 40 outside -35 to 35"},
    };
    for (const auto& [text, want] : bad) {
        std::string error;
        EXPECT_FALSE(game::Route::FromText(text, &error)) << text;
        EXPECT_EQ(error.rfind(want, 0), 0u) << text << " gave: " << error;
    }
}
