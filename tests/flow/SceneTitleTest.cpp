// The title scene as a unit. The game's scene table has no route to it, so these tests start a
// scene manager whose table begins at the title and leads on to the real main game scene.

#include <gtest/gtest.h>

#include <string>

#include "FlowRig.h"
#include "flow/SceneMainGame.h"
#include "flow/SceneTitle.h"
#include "flow/UITitle.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PointerEvents.h"
#include "services/CanvasManager.h"
#include "services/FadeManager.h"
#include "services/ResourcesManager.h"
#include "services/UIDialogBase.h"

using namespace td;

namespace {

class TitleFirstSceneManager : public GameSceneManager {
protected:
    void SetupSceneMachine(SceneMachine& machine) override
    {
        machine.AddAnyTransition<SceneMainGame>(GameScene::MainGame);
        machine.SetStartState<SceneTitle>();
    }
};

struct TitleTest : ::testing::Test, td::testing::FlowRig {
    GameSceneManager* manager = nullptr;
    SceneTitle* title = nullptr;

    TitleTest()
    {
        scene.Instantiate(*Resources::Load<Template>("Services")->Root());
        manager = scene.CreateObject("Game")->AddComponent<TitleFirstSceneManager>();
        title = dynamic_cast<SceneTitle*>(manager->GetCurrentScene());
    }

    std::string State() const { return title->GetStateMachine()->CurrentStateName(); }
    size_t StackDepth() const { return title->GetStateMachine()->StackDepth(); }
    FadeManager& Fade() const { return *FadeManager::Instance(); }
    void PressStart() const { title->GetUITitle()->m_btnStart->OnPointerClick(PointerEventData{}); }
};

} // namespace

TEST_F(TitleTest, BeginShowsTheTitleUiAndIsIdleFromTheSecondStepWithoutAFade)
{
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(State(), "StateIn");
    ASSERT_NE(title->GetUITitle(), nullptr);
    EXPECT_EQ(title->GetUITitle()->GetTransform().Parent(), &CanvasManager::GetMainCanvas()->GetTransform());
    EXPECT_EQ(ResourcesManager::Instance()->LoadList().at("Scene/Title/UITitle").Key,
              (std::vector<std::string>{"SceneTitle"}));

    // A press before the scene is idle is ignored by the machine.
    PressStart();
    Frames();
    EXPECT_EQ(State(), "StateIdle");
    EXPECT_FALSE(Fade().IsFade());
    Frames(5);
    EXPECT_EQ(State(), "StateIdle");
}

TEST_F(TitleTest, StartFadesOutThenChangesToTheMainGameWithinOneManagerStep)
{
    Frames();
    Ref<UITitle> ui(title->GetUITitle());
    PressStart();
    Frames();
    ASSERT_EQ(State(), "StateOut");
    EXPECT_TRUE(Fade().IsFade());

    // The return button does nothing while the screen fades.
    title->ProcReturnBtn();
    EXPECT_EQ(StackDepth(), 0u);
    Frames();
    EXPECT_EQ(State(), "StateOut");

    auto* game = dynamic_cast<SceneMainGame*>(
        manager->GetStateMachine()->GetStateByName("SceneMainGame"));
    ASSERT_NE(game, nullptr);
    ASSERT_GT(FramesUntil([&] { return manager->GetCurrentScene() == game; }), 0);
    // In that same step the title ended and the main game began, over a covered screen.
    EXPECT_EQ(manager->GetStateMachine()->CurrentStateName(), "SceneMainGame");
    EXPECT_EQ(title->GetUITitle(), nullptr);
    EXPECT_EQ(title->GetStateMachine(), nullptr);
    EXPECT_EQ(ResourcesManager::Instance()->LoadList().count("Scene/Title/UITitle"), 0u);
    EXPECT_EQ(game->GetStateMachine()->CurrentStateName(), "StateIn");
    EXPECT_TRUE(Fade().IsFade()) << "the main game fades in";
    EXPECT_EQ(game->GetStageNo(), 1);
    EXPECT_NE(game->GetStageController(), nullptr);
    EXPECT_FALSE(ui) << "removed at the end of that frame";

    ASSERT_GT(FramesUntil([&] { return game->GetStateMachine()->CurrentStateName() == "StateReady"; }), 0);
}

TEST_F(TitleTest, ReturnButtonInIdleComesBackToIdleTwoStepsLaterWithAnEmptyStack)
{
    Frames();
    title->ProcReturnBtn();
    EXPECT_EQ(StackDepth(), 1u);
    Frames();
    EXPECT_EQ(State(), "StateAppExit");
    Frames();
    EXPECT_EQ(State(), "StateIdle");
    EXPECT_EQ(StackDepth(), 0u);

    // Idle again for real: the start button works.
    PressStart();
    Frames();
    EXPECT_EQ(State(), "StateOut");
}

TEST_F(TitleTest, ExitDialogAsksYesOrNoAndEitherAnswerOnlyCloses)
{
    UIDialogBase& dialog = *title->GetUITitle()->m_dialog;
    for (int answer : {0, 1}) {
        title->GetUITitle()->OpenDialog();
        EXPECT_EQ(dialog.DialogStyle(), UIDialogBase::Style::YES_NO);
        EXPECT_TRUE(dialog.IsOpened());
        Frames(30);  // past the dialog's click pause
        dialog.OnClick(answer);
        EXPECT_TRUE(dialog.IsClosed()) << "answer " << answer;
        EXPECT_EQ(State(), "StateIdle");
        Frames(30);
    }
}
