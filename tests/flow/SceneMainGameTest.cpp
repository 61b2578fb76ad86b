// The main game scene on the boot fixture: launch, one attempt after another through the six
// states with their fade timings, which stage each ending builds, and the restart button.
// Most fixture stages have no runner, so they count as cleared as soon as the run starts, and the
// runner's GotoGameOver and GotoClear are sent through the scene manager, as it does. Stage 2 is a
// short course with the real runner, ground and goal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FlowRig.h"
#include "camera/CameraTrackTarget.h"
#include "flow/EffectStageClear.h"
#include "flow/SceneMainGame.h"
#include "flow/StageController.h"
#include "flow/UIMainGame.h"
#include "gameplay/ObjRunner.h"
#include "platform/audio/AudioClip.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PointerEvents.h"
#include "services/CanvasManager.h"
#include "services/FadeManager.h"
#include "services/ResourcesManager.h"
#include "services/SoundManager.h"

using namespace td;

namespace {

using Ev = SceneMainGame::EventId;

struct MainGameTest : ::testing::Test, td::testing::FlowRig {
    GameSceneManager* manager = nullptr;
    SceneMainGame* game = nullptr;

    void Launch()
    {
        manager = &Boot();
        game = dynamic_cast<SceneMainGame*>(manager->GetCurrentScene());
        ASSERT_NE(game, nullptr);
    }

    std::string State() const { return game->GetStateMachine()->CurrentStateName(); }
    std::string StageName() const
    {
        StageController* s = game->GetStageController();
        return s ? s->Object().Name() : "";
    }
    Button& RestartButton() const { return *game->GetUI()->m_btnRestart; }
    std::string StageText() const { return game->GetUI()->m_textStageNo->GetText(); }
    FadeManager& Fade() const { return *FadeManager::Instance(); }
    CameraTrackTarget& Tracker() const { return *Camera::Main()->GetComponent<CameraTrackTarget>(); }
    void ClickRestart() { RestartButton().OnPointerClick(PointerEventData{}); }

    // From the first touch of an attempt to the run: StateReady sees the held touch the frame after
    // the controller took it.
    void StartRun()
    {
        ASSERT_EQ(State(), "StateReady");
        Hold();
        ASSERT_GT(FramesUntil([&] { return State() == "StateMain"; }, 5), 0);
        Release();
    }
    // Frames from now until the delayed fade-out has started.
    int FramesUntilFadeOut() { return FramesUntil([&] { return Fade().IsFade(); }); }
    // 2.0 s after entering the state, give or take the frame in which the wait timer fires (it
    // fires in the update after the one in which its time ran out).
    static void ExpectTwoSeconds(int frames)
    {
        EXPECT_GE(frames, 120);
        EXPECT_LE(frames, 122);
    }
    // Runs out an ending state until the next attempt is back in StateReady.
    void FinishEnding()
    {
        ASSERT_GT(FramesUntil([&] { return State() == "StateReady"; }), 0);
    }
};

} // namespace

TEST_F(MainGameTest, LaunchBuildsTheUiAndStageOneBeforeTheFirstFrameAndShowsItWithoutAFade)
{
    Launch();
    EXPECT_EQ(scene.Time().frameCount, 0);
    EXPECT_EQ(State(), "StateIn");
    EXPECT_EQ(game->GetStageNo(), 1);
    EXPECT_EQ(StageName(), "Stage_1");
    EXPECT_EQ(game->GetStageController()->GetTransform().Parent(), nullptr);
    EXPECT_EQ(game->GetUI()->GetTransform().Parent(), &CanvasManager::GetMainCanvas()->GetTransform());
    EXPECT_EQ(StageText(), "STAGE 1");
    const auto& cache = ResourcesManager::Instance()->LoadList();
    EXPECT_EQ(cache.at("Scene/MainGame/UIMainGame").Key, (std::vector<std::string>{"SceneMainGame"}));
    EXPECT_EQ(cache.at("Scene/MainGame/Stage/Stage_1").Key, (std::vector<std::string>{"Stage"}));
    EXPECT_FALSE(RestartButton().IsInteractable()) << "as the template leaves it";

    // The screen is clear at launch: no fade-in, and the first step moves on.
    Frames();
    EXPECT_FALSE(Fade().IsFade());
    EXPECT_EQ(State(), "StateReady");
    EXPECT_TRUE(RestartButton().IsInteractable());
}

TEST_F(MainGameTest, ReadyWaitsForAHeldTouchThenTheRunStarts)
{
    Launch();
    Frames(30);
    EXPECT_EQ(State(), "StateReady") << "nobody touched";
    StartRun();
}

// Clear: the effect for 2.0 s, a 0.2 s fade-out, then the next stage and a fade-in over it.
TEST_F(MainGameTest, ClearShowsTheEffectFadesOutAfterTwoSecondsAndBuildsTheNextStage)
{
    Launch();
    Frames();
    Ref<StageController> first(game->GetStageController());
    StartRun();

    // The runner reaching the goal sends GotoClear itself, and StateMain sends it again.
    manager->SendEvent(Ev::GotoClear);
    Frames();
    ASSERT_EQ(State(), "StateStageClear");
    EXPECT_EQ(scene.FindObjectsOfType<EffectStageClear>().size(), 1u) << "one transition, one effect";
    manager->SendEvent(Ev::GotoGameOver);
    manager->SendEvent(Ev::Restart);

    SceneObject* effect = game->GetUI()->GetPlayingEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTransform().Parent(), &CanvasManager::GetMainCanvas()->GetTransform());
    Frames();  // the effect's first frame takes its confetti to the camera
    Ref<SceneObject> confetti(scene.FindObject("Confetti"));
    ASSERT_TRUE(confetti);
    EXPECT_EQ(confetti->GetTransform().Parent(), &Camera::Main()->GetTransform());
    EXPECT_EQ(confetti->GetTransform().LocalPosition(), Vec3(0, 5, 1.5f));
    EXPECT_EQ(confetti->GetTransform().LocalScale(), Vec3(2, 2, 0.5f));

    ExpectTwoSeconds(1 + FramesUntilFadeOut());
    EXPECT_EQ(State(), "StateStageClear") << "the events sent after the clear changed nothing";
    EXPECT_TRUE(first) << "the stage stays until the screen is covered";

    const int untilCovered = FramesUntil([&] { return !first; });
    EXPECT_EQ(untilCovered, 12) << "0.2 s of fade";
    // In the frame the screen is covered: the effect goes, the next stage comes and the fade-in
    // starts over it.
    EXPECT_EQ(State(), "StateIn");
    EXPECT_EQ(StageName(), "Stage_2");
    EXPECT_EQ(game->GetStageNo(), 2);
    EXPECT_EQ(StageText(), "STAGE 2");
    EXPECT_EQ(game->GetUI()->GetPlayingEffect(), nullptr);
    EXPECT_TRUE(Fade().IsFade());
    EXPECT_FALSE(Fade().IsFadeOutEnd());
    EXPECT_FALSE(confetti) << "the confetti under the camera leaves with its effect";
    EXPECT_EQ(ResourcesManager::Instance()->LoadList().count("Scene/MainGame/Stage/Stage_1"), 0u);

    EXPECT_EQ(FramesUntil([&] { return State() == "StateReady"; }), 12) << "0.2 s of fade-in, then FadeEnd";
    EXPECT_TRUE(RestartButton().IsInteractable());
}

TEST_F(MainGameTest, GameOverStopsTheCameraAndRebuildsTheSameStage)
{
    Launch();
    Frames();
    game->CreateStage(3);
    Frames();
    Ref<StageController> before(game->GetStageController());
    StartRun();

    manager->SendEvent(Ev::GotoGameOver);  // as the runner does when it dies
    Frames();
    ASSERT_EQ(State(), "StateGameOver");
    EXPECT_TRUE(Tracker().IsPositionStop());
    ASSERT_NE(game->GetUI()->GetPlayingEffect(), nullptr);
    EXPECT_EQ(game->GetUI()->GetPlayingEffect()->Name(), "EffectGameOver");

    ExpectTwoSeconds(FramesUntilFadeOut());
    FramesUntil([&] { return !before; });
    EXPECT_EQ(StageName(), "Stage_3");
    EXPECT_NE(game->GetStageController(), before.Get());
    EXPECT_EQ(StageText(), "STAGE 3");
    EXPECT_TRUE(Tracker().IsPositionStop()) << "until the new copy's controller starts";
    Frames();
    EXPECT_FALSE(Tracker().IsPositionStop());
    FinishEnding();
}

TEST_F(MainGameTest, RestartFadesOutAtOnceAndRebuildsTheSameStage)
{
    Launch();
    Frames();
    Ref<StageController> before(game->GetStageController());
    StartRun();

    ClickRestart();
    Frames();
    ASSERT_EQ(State(), "StateRestart");
    EXPECT_TRUE(Fade().IsFade()) << "no effect, no wait";
    EXPECT_FALSE(RestartButton().IsInteractable());
    EXPECT_EQ(game->GetUI()->GetPlayingEffect(), nullptr);

    EXPECT_EQ(FramesUntil([&] { return !before; }), 12);
    EXPECT_EQ(State(), "StateIn");
    EXPECT_EQ(StageName(), "Stage_1");
    FinishEnding();
}

// Which stage each ending builds, from the stage the attempt was on.
struct EndingCase {
    const char* name;
    int32_t stage;
    Ev ending;
    int32_t next;
};

class MainGameEndingTest : public MainGameTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(MainGameEndingTest, EachEndingBuildsItsStage)
{
    const EndingCase& c = GetParam();
    Launch();
    Frames();
    game->CreateStage(c.stage);
    StartRun();
    if (c.ending == Ev::Restart) ClickRestart();
    else manager->SendEvent(c.ending);
    Frames();
    FinishEnding();
    EXPECT_EQ(game->GetStageNo(), c.next);
    EXPECT_EQ(StageName(), "Stage_" + std::to_string(c.next));
    EXPECT_EQ(StageText(), "STAGE " + std::to_string(c.next));
    EXPECT_EQ(scene.FindObjectsOfType<StageController>().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, MainGameEndingTest,
                         ::testing::Values(EndingCase{"ClearOn3", 3, Ev::GotoClear, 4},
                                           EndingCase{"ClearOn7", 7, Ev::GotoClear, 8},
                                           EndingCase{"ClearOn8WrapsTo1", 8, Ev::GotoClear, 1},
                                           EndingCase{"GameOverOn3", 3, Ev::GotoGameOver, 3},
                                           EndingCase{"RestartOn3", 3, Ev::Restart, 3},
                                           EndingCase{"RestartOn8", 8, Ev::Restart, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

namespace {

// Objects of a tree in order, each with its number of components: what a copy must reproduce.
std::vector<std::string> TreeShape(const SceneObject& root)
{
    std::vector<std::string> out;
    root.VisitTree(true, [&](const SceneObject& o) {
        out.push_back(o.Name() + "/" + std::to_string(o.Components().size()));
        return true;
    });
    return out;
}

} // namespace

TEST_F(MainGameTest, AStagePreparedAheadIsBuiltWholeAndOnlyForItsOwnNumber)
{
    Launch();
    Frames();
    auto tpl = Resources::Load<Template>(SceneMainGame::StagePath(2));
    ASSERT_TRUE(tpl);
    // One slice of the runner's stage, far from all of it: the build copies the rest.
    game->PrepareStage(2);
    EXPECT_EQ(scene.FindObjectsOfType<StageController>().size(), 1u) << "a copy in the making is in no search";
    game->CreateStage(2);
    ASSERT_EQ(StageName(), "Stage_2");
    EXPECT_EQ(TreeShape(game->GetStageController()->Object()), TreeShape(*tpl->Root()));

    // Prepared for one number, asked for another: the one asked for is built.
    game->PrepareStage(4);
    game->CreateStage(6);
    EXPECT_EQ(StageName(), "Stage_6");
    EXPECT_EQ(StageText(), "STAGE 6");
    game->CreateStage(4);
    EXPECT_EQ(StageName(), "Stage_4");
    EXPECT_EQ(scene.FindObjectsOfType<StageController>().size(), 1u);
    Frames();
    EXPECT_EQ(State(), "StateReady");
}

TEST_F(MainGameTest, NextStageNumberWrapsAfterTheLast)
{
    EXPECT_EQ(SceneMainGame::NextStageNo(1), 2);
    EXPECT_EQ(SceneMainGame::NextStageNo(7), 8);
    EXPECT_EQ(SceneMainGame::NextStageNo(8), 1);
    EXPECT_EQ(SceneMainGame::StagePath(3), "Scene/MainGame/Stage/Stage_3");
}

// The button is interactable from the end of a fade-in until a clear, a game over or a restart
// begins, which is exactly while the machine is in StateReady or StateMain.
TEST_F(MainGameTest, RestartButtonIsInteractableOnlyFromTheEndOfTheFadeInToTheStartOfAnEnding)
{
    Launch();
    std::vector<std::string> mismatches;
    auto check = [&] {
        const bool open = State() == "StateReady" || State() == "StateMain";
        if (RestartButton().IsInteractable() != open)
            mismatches.push_back("frame " + std::to_string(scene.Time().frameCount) + " in " + State());
    };
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            Frames();
            check();
        }
    };
    run(3);
    // A click in StateReady is ignored by the machine.
    ClickRestart();
    run(1);
    EXPECT_EQ(State(), "StateReady");

    for (Ev ending : {Ev::GotoGameOver, Ev::Restart, Ev::GotoClear}) {
        Hold();
        run(2);
        Release();
        ASSERT_EQ(State(), "StateMain");
        if (ending == Ev::Restart) ClickRestart();
        else manager->SendEvent(ending);
        run(1);
        // Clicks on the closed button during the ending reach nobody.
        ClickRestart();
        run(170);
        EXPECT_EQ(State(), "StateReady");
    }
    EXPECT_EQ(game->GetStageNo(), 2);
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

TEST_F(MainGameTest, ANewStageStopsTheLoopSoundsThePreviousCopyLeftPlaying)
{
    Launch();
    SoundManager& sound = *SoundManager::Instance();
    sound.m_seList.push_back({"cut", std::make_shared<AudioClip>("cut", AudioClipInfo{5.0f, 44100, 1})});
    Frames();
    StartRun();
    AudioSource* loop = sound.PlaySELoop(GameDefine::SeID::CutPole);
    ASSERT_NE(loop, nullptr);
    ASSERT_TRUE(loop->IsPlaying());
    ClickRestart();
    Frames(13);
    EXPECT_TRUE(loop->IsPlaying()) << "the new copy's controller has not started yet";
    Frames();
    EXPECT_FALSE(loop->IsPlaying());
}

TEST_F(MainGameTest, AStageThatCannotBeBuiltStopsTheGameWithItsPath)
{
    Launch();
    Frames();
    Ref<StageController> live(game->GetStageController());

    // No template at all.
    try {
        game->CreateStage(10);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"Scene/MainGame/Stage/Stage_10\""), std::string::npos) << e.what();
    }
    EXPECT_FALSE(live) << "the old copy went first";
    EXPECT_EQ(game->GetStageController(), nullptr);
    EXPECT_EQ(game->GetStageNo(), 1) << "the number stays that of the last stage built";

    // A template without a controller on its root leaves nothing of itself behind.
    try {
        game->CreateStage(9);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Stage_9\" has no StageController"), std::string::npos) << e.what();
    }
    EXPECT_EQ(scene.FindObject("Stage_9"), nullptr);
}

TEST_F(MainGameTest, ARunnerStageRunsToTheGoalAndTheRunnersClearBuildsTheNextStage)
{
    Launch();
    Frames();
    game->CreateStage(2);
    Frames(30);
    ObjRunner* runner = game->GetStageController()->GetRunner();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(Tracker().TargetTransfrom(), &runner->GetTransform());
    EXPECT_TRUE(runner->IsReady()) << "waits for the first touch";
    EXPECT_NEAR(runner->GetTransform().Position().z, 0.0f, 1e-3f);

    StartRun();
    Frames(20);
    const Vec3 at = runner->GetTransform().Position();
    EXPECT_GT(at.z, 1.0f);
    EXPECT_EQ(Camera::Main()->GetTransform().Position(), at + Vec3(0, 5, -5)) << "the camera follows the runner";

    ASSERT_GT(FramesUntil([&] { return State() != "StateMain"; }, 120), 0);
    EXPECT_EQ(State(), "StateStageClear");
    EXPECT_TRUE(runner->IsClear());
    FinishEnding();
    EXPECT_EQ(StageName(), "Stage_3");
}

TEST_F(MainGameTest, RestartMidRunPutsTheCourseBackAsItWas)
{
    Launch();
    Frames();
    game->CreateStage(2);
    Frames();
    StartRun();
    Frames(20);
    Ref<ObjRunner> first(game->GetStageController()->GetRunner());
    ASSERT_GT(first->GetTransform().Position().z, 1.0f);

    ClickRestart();
    FinishEnding();
    EXPECT_FALSE(first);
    ObjRunner* again = game->GetStageController()->GetRunner();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsReady());
    EXPECT_NEAR(again->GetTransform().Position().z, 0.0f, 1e-3f);
    EXPECT_EQ(Camera::Main()->GetTransform().Position(), again->GetTransform().Position() + Vec3(0, 5, -5));
}
