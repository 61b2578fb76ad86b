// The scene manager's launch, its scene switches and the event rules of the machines it drives,
// with scenes of the test's own (the game's main and title scenes have tests of their own).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flow/GameSceneManager.h"
#include "platform/core/Scene.h"
#include "platform/device/Device.h"
#include "platform/resources/Reflect.h"
#include "services/Analytics.h"
#include "services/ResourcesManager.h"
#include "services/StringTable.h"
#include "services/TempAssets.h"

namespace flowtest {
namespace {

using td::SceneBase;
using Log = std::vector<std::string>;
// Every test scene and inner state appends to this one log, so the order of entries across two
// scenes can be compared. An entry reads scene.method or scene.state.method, such as "Title.End"
// or "MainGame.A.Enter".
Log g_log;

class TestScene;
// Declared ahead of its body because the state methods need the complete TestScene, while
// TestScene::Begin needs the state classes. The bodies therefore follow both.
TestScene& SceneOf(const SceneBase::InnerState& s);

// The character serves the log text and the onStep argument only. It takes no part in telling
// states apart.
template <char NAME>
class TestState : public SceneBase::InnerState {
public:
    void Enter() override;
    void Update() override;
    void Exit() override;
};
// Classes of their own: the machine tells states apart by class name, template arguments dropped.
class StateA : public TestState<'A'> {};
class StateB : public TestState<'B'> {};
class StateC : public TestState<'C'> {};

// Inner table: A -1-> B, A -2-> C, A -4-> StateAppExit; any -1-> C, any -3-> C.
class TestScene : public SceneBase {
public:
    explicit TestScene(std::string name) : m_name(std::move(name)) {}
    std::string GetResKey() const override { return "Scene" + m_name; }
    void Load() override { Write("Load"); }
    void Begin() override
    {
        // The log entry and onBegin come before the machine is built, so a hook set here must not
        // rely on the machine of this run. Each Begin makes a new one, which is why a scene
        // entered again starts in StateA.
        Write("Begin");
        if (onBegin) onBegin(*this);
        m_stateMachine = std::make_unique<InnerMachine>(*this);
        m_stateMachine->AddTransition<StateA, StateB>(1);
        m_stateMachine->AddTransition<StateA, StateC>(2);
        m_stateMachine->AddTransition<StateA, StateAppExit>(4);
        // Event 1 is also in StateA's own table with another target. StateB or StateC after
        // sending 1 thus shows which table was asked first.
        m_stateMachine->AddAnyTransition<StateC>(1);
        m_stateMachine->AddAnyTransition<StateC>(3);
        m_stateMachine->SetStartState<StateA>();
        // This first update enters StateA within Begin. The log then shows A.Enter directly after
        // Begin, and the first A.Update comes with the next Ctrl.
        m_stateMachine->Update();
    }
    void Ctrl() override
    {
        Write("Ctrl");
        m_stateMachine->Update();
    }
    void End() override { Write("End"); }

    void Write(const std::string& what) const { g_log.push_back(m_name + "." + what); }
    // Empty until the first Begin has built a machine.
    std::string Current() const { return m_stateMachine ? m_stateMachine->CurrentStateName() : ""; }

    std::function<void(TestScene&)> onBegin;
    // Runs inside the per-step hook of the named inner state.
    std::function<void(TestScene&, char state)> onStep;

private:
    std::string m_name;
};

// The cast is unchecked: it holds because these states are only put into machines that a TestScene
// builds with itself as context.
TestScene& SceneOf(const SceneBase::InnerState& s) { return static_cast<TestScene&>(s.Context()); }

template <char NAME>
void TestState<NAME>::Enter()
{
    SceneOf(*this).Write(std::string(1, NAME) + ".Enter");
}
template <char NAME>
void TestState<NAME>::Update()
{
    TestScene& scene = SceneOf(*this);
    scene.Write(std::string(1, NAME) + ".Update");
    // Called after the entry is written, so whatever the hook sets off appears later in the log
    // than the Update it came from.
    if (scene.onStep) scene.onStep(scene, NAME);
}
template <char NAME>
void TestState<NAME>::Exit()
{
    SceneOf(*this).Write(std::string(1, NAME) + ".Exit");
}

// Named as the manager's scene lookup expects: "Scene" followed by the value's name.
class SceneTitle : public TestScene {
public:
    SceneTitle() : TestScene("Title") {}
};
class SceneMainGame : public TestScene {
public:
    SceneMainGame() : TestScene("MainGame") {}
};
// Builds no inner machine and overrides none of the step methods, so the base class behaviour is
// what runs.
class SceneWithoutMachine : public SceneBase {
public:
    std::string GetResKey() const override { return "SceneWithoutMachine"; }
};

class TestSceneManager : public td::GameSceneManager {
public:
    // Static because the manager asks for its scene table while AddComponent is still running,
    // before a test holds a pointer to it. It must be filled first: calling an empty std::function
    // throws.
    static inline std::function<void(SceneMachine&)> setup;

protected:
    void SetupSceneMachine(SceneMachine& machine) override { setup(machine); }
};

// The markers carry no data. Registration lets the "type" entries in the JSON templates create
// them, and finding one in the scene proves that its template was built.
class FlowUiMarker : public td::Component {};
TD_REGISTER_COMPONENT(FlowUiMarker)
class FlowStageMarker : public td::Component {};
TD_REGISTER_COMPONENT(FlowStageMarker)

constexpr float DT = 1.0f / 60.0f;

struct SceneFlowTest : ::testing::Test {
    // Members are destroyed in reverse order, so the asset files outlive the scene that loads from
    // them.
    td::testing::TempAssets assets{"sceneflow"};
    td::Scene scene;
    td::SceneObject* boot = scene.CreateObject("Boot");
    TestSceneManager* manager = nullptr;

    SceneFlowTest()
    {
        assets.Write("Message/en/strings.xml", "<resources><string name=\"word_ok\">OK</string></resources>");
        td::Device::SetSystemLanguageForTests("en");
        boot->AddComponent<td::ResourcesManager>();
        g_log.clear();
    }
    ~SceneFlowTest() override
    {
        td::Device::SetSystemLanguageForTests(std::nullopt);
        // The function is static and would otherwise carry over into the next test, as would the
        // language override.
        TestSceneManager::setup = nullptr;
    }

    // Both test scenes registered as the game registers its one: any scene to it on its value.
    template <class Start>
    void Launch()
    {
        TestSceneManager::setup = [](TestSceneManager::SceneMachine& m) {
            m.AddAnyTransition<SceneTitle>(td::GameScene::Title);
            m.AddAnyTransition<SceneMainGame>(td::GameScene::MainGame);
            m.SetStartState<Start>();
        };
        // When this returns, the start scene has already begun and its first entries are in the
        // log.
        manager = boot->AddComponent<TestSceneManager>();
    }
    template <class T>
    T& SceneInstance()
    {
        // Valid only for a scene type the setup function registered. The reference stays good
        // across scene switches, since the machine keeps its scene objects.
        return *manager->GetStateMachine()->GetState<T>();
    }
    Log Frame()
    {
        // Cleared first, so the result covers this one step and drops anything logged between
        // frames.
        g_log.clear();
        scene.Step(DT);
        return g_log;
    }
};

} // namespace
} // namespace flowtest

using namespace flowtest;

TEST_F(SceneFlowTest, LaunchEntersTheStartSceneInsideTheManagersCreation)
{
    assets.Write("Scene/Test/UI.json", R"({"name": "UI", "components": [{"type": "FlowUiMarker"}]})");
    assets.Write("Scene/Test/Stage/Stage_1.json", R"({"name": "Stage_1", "components": [{"type": "FlowStageMarker"}]})");
    td::Analytics::ResetForTests();
    // A value the launch has to overwrite, so that the 60 checked below can only come from the
    // manager.
    scene.Time().targetFrameRate = -1;

    // The main scene of this test builds what the game's does: a UI copy and a stage copy.
    TestSceneManager::setup = [](TestSceneManager::SceneMachine& m) {
        m.AddAnyTransition<SceneMainGame>(td::GameScene::MainGame);
        m.SetStartState<SceneMainGame>();
        // The hook has to be set inside the setup function, because the start scene's Begin runs
        // before AddComponent returns.
        m.GetState<SceneMainGame>()->onBegin = [](TestScene& s) {
            s.CreateObject("Scene/Test/UI");
            s.CreateObject("Stage", "Scene/Test/Stage/Stage_1");
        };
    };
    manager = boot->AddComponent<TestSceneManager>();

    EXPECT_EQ(scene.Time().targetFrameRate, 60);
    EXPECT_EQ(td::StringTable::Instance().GetText("word_ok"), "OK");
    EXPECT_TRUE(td::Analytics::IsInitialized());

    SceneMainGame& main = SceneInstance<SceneMainGame>();
    EXPECT_EQ(manager->GetCurrentScene(), &main);
    EXPECT_EQ(g_log, (Log{"MainGame.Begin", "MainGame.A.Enter"})) << "no Load for the start scene";
    EXPECT_EQ(main.Current(), "StateA");

    auto* ui = scene.FindObjectOfType<FlowUiMarker>();
    auto* stage = scene.FindObjectOfType<FlowStageMarker>();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetTransform().Parent(), nullptr);
    const auto& cache = td::ResourcesManager::Instance()->LoadList();
    ASSERT_EQ(cache.size(), 2u);
    // The one-argument CreateObject files the load under the scene's own GetResKey, while the
    // two-argument form files it under the key passed in.
    EXPECT_EQ(cache.at("Scene/Test/UI").Key, (std::vector<std::string>{"SceneMainGame"}));
    EXPECT_EQ(cache.at("Scene/Test/Stage/Stage_1").Key, (std::vector<std::string>{"Stage"}));
    EXPECT_EQ(scene.Time().frameCount, 0) << "all of it before the first frame";

    EXPECT_EQ(Frame(), (Log{"MainGame.Ctrl", "MainGame.A.Update"}));
    EXPECT_EQ(td::GameSceneManager::Instance(), manager);
}

TEST_F(SceneFlowTest, SecondManagerRemovesItselfWithoutBuildingAnotherGame)
{
    Launch<SceneMainGame>();
    td::SceneObject* other = scene.CreateObject("Boot2");
    g_log.clear();
    // Held as a Ref because the component goes away during the next frame. The Ref then tests
    // false, where a raw pointer would dangle.
    td::Ref<TestSceneManager> duplicate(other->AddComponent<TestSceneManager>());
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(Frame(), (Log{"MainGame.Ctrl", "MainGame.A.Update"}));
    EXPECT_FALSE(duplicate);
    EXPECT_TRUE(other->IsAlive());
    EXPECT_EQ(td::GameSceneManager::Instance(), manager);
}

struct EventCase {
    const char* name;
    std::vector<int> sent;   // through the manager, between frames
    int sentFromStep;        // from the per-step hook of StateA, or -1
    Log frame;
    const char* after;
};
// Shown in test listings in place of the raw bytes of the case.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class SceneEventRules : public SceneFlowTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(SceneEventRules, EventsReachTheCurrentScenesInnerMachine)
{
    const EventCase& c = GetParam();
    Launch<SceneMainGame>();
    SceneMainGame& main = SceneInstance<SceneMainGame>();
    if (c.sentFromStep >= 0)
        main.onStep = [&](TestScene&, char state) {
            // Limited to StateA so that the state entered afterwards does not send the event
            // again.
            if (state == 'A') manager->SendEvent(c.sentFromStep);
        };
    for (int e : c.sent) manager->SendEvent(e);
    EXPECT_EQ(Frame(), c.frame);
    EXPECT_EQ(main.Current(), c.after);
}

// With {9, 2}, 9 matches no table and leaves nothing pending, so 2 is accepted and A goes to C.
// With 2 sent before the step and 1 from the hook, the pending transition skips A.Update, so the
// hook never runs and 1 is never sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneEventRules,
    ::testing::Values(
        EventCase{"UnknownEventIsIgnored", {9}, -1, {"MainGame.Ctrl", "MainGame.A.Update"}, "StateA"},
        // A pending transition skips the per-step hook and the second event is dropped, although
        // the state has a transition for it.
        EventCase{"FirstAcceptedEventWins", {1, 2}, -1, {"MainGame.Ctrl", "MainGame.A.Exit", "MainGame.B.Enter"}, "StateB"},
        EventCase{"IgnoredEventDoesNotBlockTheNext", {9, 2}, -1, {"MainGame.Ctrl", "MainGame.A.Exit", "MainGame.C.Enter"}, "StateC"},
        EventCase{"OwnTableBeforeAnyState", {1}, -1, {"MainGame.Ctrl", "MainGame.A.Exit", "MainGame.B.Enter"}, "StateB"},
        EventCase{"AnyStateWhenTheOwnTableLacksIt", {3}, -1, {"MainGame.Ctrl", "MainGame.A.Exit", "MainGame.C.Enter"}, "StateC"},
        EventCase{"EventFromThePerStepHookTakesEffectInTheSameStep", {}, 2,
                  {"MainGame.Ctrl", "MainGame.A.Update", "MainGame.A.Exit", "MainGame.C.Enter"}, "StateC"},
        EventCase{"EventsBeforeTheStepWinOverThePerStepHook", {2}, 1,
                  {"MainGame.Ctrl", "MainGame.A.Exit", "MainGame.C.Enter"}, "StateC"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SceneFlowTest, ChangeSceneFromInsideTheCurrentScenesStepSwitchesInThatStep)
{
    Launch<SceneTitle>();
    SceneTitle& title = SceneInstance<SceneTitle>();
    SceneMainGame& main = SceneInstance<SceneMainGame>();
    title.onStep = [&](TestScene&, char) { manager->ChangeScene(td::GameScene::MainGame); };

    // The new scene loads before the old one ends. There is no Title.A.Exit: ending a scene does
    // not exit its inner state.
    EXPECT_EQ(Frame(), (Log{"Title.Ctrl", "Title.A.Update", "MainGame.Load", "Title.End", "MainGame.Begin",
                            "MainGame.A.Enter"}));
    EXPECT_EQ(manager->GetCurrentScene(), &main);
    EXPECT_EQ(Frame(), (Log{"MainGame.Ctrl", "MainGame.A.Update"}));
}

TEST_F(SceneFlowTest, ChangeSceneBetweenFramesLoadsAtOnceAndSwitchesAtTheNextStep)
{
    Launch<SceneTitle>();
    SceneMainGame& main = SceneInstance<SceneMainGame>();
    g_log.clear();
    manager->ChangeScene(td::GameScene::MainGame);
    EXPECT_EQ(g_log, (Log{"MainGame.Load"}));
    EXPECT_EQ(manager->GetCurrentScene(), &main) << "events go to the new scene from now on";
    // No Title.Ctrl appears, because a pending scene switch takes the place of the old scene's
    // step.
    EXPECT_EQ(Frame(), (Log{"Title.End", "MainGame.Begin", "MainGame.A.Enter"}));

    // Entered again later, the scene is the same object.
    manager->ChangeScene(td::GameScene::Title);
    // Title.Load was logged by ChangeScene before Frame cleared the log, hence its absence here.
    EXPECT_EQ(Frame(), (Log{"MainGame.End", "Title.Begin", "Title.A.Enter"}));
    EXPECT_EQ(manager->GetCurrentScene(), &SceneInstance<SceneTitle>());
}

TEST_F(SceneFlowTest, ChangeSceneToTheCurrentOrAnUnregisteredScene)
{
    Launch<SceneTitle>();
    SceneTitle& title = SceneInstance<SceneTitle>();
    g_log.clear();
    // Result has no transition in the table, so nothing is loaded and the current scene stays.
    manager->ChangeScene(td::GameScene::Result);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(manager->GetCurrentScene(), &title);

    // The machine refuses a transition to the current scene; the load still happens.
    manager->ChangeScene(td::GameScene::Title);
    EXPECT_EQ(g_log, (Log{"Title.Load"}));
    EXPECT_EQ(Frame(), (Log{"Title.Ctrl", "Title.A.Update"}));
}

TEST_F(SceneFlowTest, AppExitStateReturnsToThePushedStateOneStepLater)
{
    Launch<SceneMainGame>();
    SceneMainGame& main = SceneInstance<SceneMainGame>();
    bool pushed = false;
    main.onStep = [&](TestScene& s, char state) {
        // The flag limits this to one push, since StateA is entered again later and its next
        // update would otherwise leave once more.
        if (state != 'A' || pushed) return;
        pushed = true;
        // Pushed while StateA is still current, so that StateA is what the exit state returns to.
        // Event 4 then requests the move to StateAppExit.
        s.GetStateMachine()->PushState();
        s.SendEvent(4);
    };
    // StateAppExit is not a TestState and writes nothing, so only the exit from A shows.
    EXPECT_EQ(Frame(), (Log{"MainGame.Ctrl", "MainGame.A.Update", "MainGame.A.Exit"}));
    EXPECT_EQ(main.Current(), "StateAppExit");
    EXPECT_EQ(Frame(), (Log{"MainGame.Ctrl", "MainGame.A.Enter"}));
    EXPECT_EQ(main.Current(), "StateA");
    EXPECT_EQ(main.GetStateMachine()->StackDepth(), 0u);
}

TEST_F(SceneFlowTest, EventsToASceneWithoutAnInnerMachineAreDropped)
{
    TestSceneManager::setup = [](TestSceneManager::SceneMachine& m) { m.SetStartState<SceneWithoutMachine>(); };
    manager = boot->AddComponent<TestSceneManager>();
    ASSERT_NE(manager->GetCurrentScene(), nullptr);
    // Event 1 would be accepted by a TestScene, but here no inner machine exists to receive it.
    // The test passes if this call and the two following steps complete.
    manager->SendEvent(1);
    scene.StepFrames(2, DT);
}
