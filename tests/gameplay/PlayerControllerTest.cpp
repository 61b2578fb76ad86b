// The touch controller steering a runner: the hold, sideways finger moves projected on the input
// surface, the vertical drag that tilts the chainsaws, and the hand pointer.

#include <gtest/gtest.h>

#include "gameplay/GameplayRig.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PlayerController.h"
#include "platform/input/Touch.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "services/CanvasManager.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 60.0f;

// A standing runner with a camera behind it, a screen-overlay main canvas holding the hand
// pointer, and an input surface 3 units wide facing the camera.
struct ControllerTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse. The services take the scene, so
    // they must be declared after it and go before it.
    td::testing::FixtureRoot root;
    Scene scene{td::testing::GameProjectSettings()};
    td::testing::Services services{scene};
    Camera* camera = nullptr;
    ObjRunner* runner = nullptr;
    Rigidbody* runnerBody = nullptr;
    PlayerController* controller = nullptr;
    RectTransform* pointer = nullptr;

    void SetUp() override
    {
        // Scripted input is static and outlives a scene. It is cleared here and in TearDown so
        // that no touch leaks from one test into the next.
        Input::Reset();
        scene.GetSystem<InputSystem>();
        SceneObject* cam = scene.CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform().SetPosition({0, 2, -5});
        camera = cam->AddComponent<Camera>();

        SceneObject* canvasObj = scene.CreateObject("Canvas");
        canvasObj->AddComponent<RectTransform>();
        auto* canvas = canvasObj->AddComponent<Canvas>();
        scene.CreateObject("UI")->AddComponent<RectTransform>();  // the canvas's other UI, once there
        scene.FindObject("UI")->GetTransform().SetParent(&canvasObj->GetTransform(), false);
        scene.CreateObject("CanvasManager")->AddComponent<CanvasManager>()->m_canvasMain = Ref<Canvas>(canvas);

        auto* ground = scene.CreateObject("Ground");
        ground->SetTag("Ground");
        // With a height of 1 the centre at -0.5 puts the top at y 0, and the length of 40 runs
        // from z -10 to 30.
        ground->GetTransform().SetPosition({0, -0.5f, 10});
        ground->AddComponent<BoxCollider>()->SetSize({4, 1, 40});
        SceneObject* runnerObj = td::testing::Spawn(scene, "gameplay/Runner");
        runner = runnerObj->GetComponent<ObjRunner>();
        runnerBody = runnerObj->GetComponent<Rigidbody>();

        SceneObject* surface = scene.CreateObject("InputSurface");
        surface->SetLayer(LayerMask::NameToLayer("PlayerController"));
        auto* box = surface->AddComponent<BoxCollider>();
        // Centred on the origin, the box spans x -1.5 to 1.5, and its face towards the camera lies
        // at z -0.05, the depth ScreenX uses. Changing the thickness means changing ScreenX too.
        box->SetSize({3, 20, 0.1f});
        // A trigger does not block bodies, so the surface can stand where the runner is.
        box->SetTrigger(true);

        SceneObject* pointerObj = scene.CreateObject("HandPointer");
        pointer = pointerObj->AddComponent<RectTransform>();
        // Starts hidden, so a visible pointer in a test is the controller's doing.
        pointerObj->SetActive(false);

        SceneObject* ctrlObj = scene.CreateObject("PlayerController");
        controller = ctrlObj->AddComponent<PlayerController>();
        controller->m_controlCollider = Ref<Collider>(box);
        controller->m_handPointer = Ref<RectTransform>(pointer);
        // The controller's references are set before this first step and the runner is handed over
        // after it. By the end of SetUp the pointer, created without a parent, is expected under
        // the main canvas.
        scene.Step(DT);
        controller->SetRunner(runner);
    }
    void TearDown() override { Input::Reset(); }

    // Screen x of a world x on the input surface's face, at the runner's height.
    float ScreenX(float worldX) const { return camera->WorldToScreenPoint({worldX, 0, -0.05f}).x; }
    // Feeds one touch and runs one frame, so the controller has already reacted when this returns.
    // Each call therefore stands for 1/60 s of finger movement.
    void Touch(TouchPhase phase, float x, float y)
    {
        Input::SetScriptedTouch({{x, y}, phase});
        scene.Step(DT);
    }
    void NoTouch()
    {
        Input::ClearScriptedTouch();
        scene.Step(DT);
    }
    float VelocityX() const { return runnerBody->Velocity().x; }
};

} // namespace

TEST_F(ControllerTest, AHoldBeginsWithoutSteeringAndShowsThePointer)
{
    EXPECT_FALSE(controller->IsTouch());
    EXPECT_EQ(pointer->GetTransform().Parent(), &scene.FindObject("Canvas")->GetTransform());
    EXPECT_EQ(pointer->GetTransform().SiblingIndex(), 0) << "behind the canvas's other UI";

    // The finger lands 0.2 units off centre on purpose: a controller that pulled the runner to the
    // finger would show a sideways speed here.
    Touch(TouchPhase::Began, ScreenX(0.2f), 900);
    EXPECT_TRUE(controller->IsTouch());
    EXPECT_EQ(VelocityX(), 0.0f);
    EXPECT_FLOAT_EQ(runner->GetChainsawRot(), -35.0f);
    EXPECT_TRUE(pointer->Object().ActiveSelf());
}

TEST_F(ControllerTest, SidewaysMovesFollowTheFingerOnTheSurface)
{
    Touch(TouchPhase::Began, ScreenX(0), 900);
    Touch(TouchPhase::Moved, ScreenX(0.1f), 900);
    // The speed is the surface distance over the frame time: 0.1 / (1/60) = 6.
    EXPECT_NEAR(VelocityX(), 6.0f, 1e-2f) << "0.1 units in one frame";
    Touch(TouchPhase::Stationary, ScreenX(0.1f), 900);
    EXPECT_NEAR(VelocityX(), 0.0f, 1e-2f) << "held still";
    // The finger's height plays no part in the sideways move.
    Touch(TouchPhase::Moved, ScreenX(0.0f), 1500);
    EXPECT_NEAR(VelocityX(), -6.0f, 1e-2f);
}

TEST_F(ControllerTest, DraggingDownTiltsTheChainsaws)
{
    struct Case {
        float drag;  // canvas units, up positive
        float rot;
    };
    // The expected angles fit -35 - 0.4 * drag, clamped to -35 .. 35. A drag of -43.75 gives -35 +
    // 17.5 = -17.5, while -300 would give 85 and stops at 35. The drag is added straight to the
    // screen y, so the cases count one canvas unit per pixel.
    for (Case c : {Case{-87.5f, 0}, Case{50, -35}, Case{-300, 35}, Case{-175, 35}, Case{-43.75f, -17.5f}}) {
        Touch(TouchPhase::Began, ScreenX(0), 1000);
        Touch(TouchPhase::Moved, ScreenX(0), 1000 + c.drag);
        EXPECT_NEAR(runner->GetChainsawRot(), c.rot, 1e-3f) << "drag " << c.drag;
        // Ending the hold makes the next case measure from its own start instead of from this one.
        Touch(TouchPhase::Ended, ScreenX(0), 1000 + c.drag);
    }
}

TEST_F(ControllerTest, LiftingTheFingerEndsTheHold)
{
    Touch(TouchPhase::Began, ScreenX(0), 1000);
    Touch(TouchPhase::Moved, ScreenX(0.1f), 800);
    // The drag of -200 has to tilt the saws first, or the check for -35 after the release would
    // prove nothing.
    ASSERT_NE(runner->GetChainsawRot(), -35.0f);
    Touch(TouchPhase::Ended, ScreenX(0.1f), 800);
    EXPECT_FALSE(controller->IsTouch());
    EXPECT_FALSE(pointer->Object().ActiveSelf());
    EXPECT_EQ(VelocityX(), 0.0f);
    EXPECT_FLOAT_EQ(runner->GetChainsawRot(), -35.0f);

    // A new hold measures its drag from where it began.
    Touch(TouchPhase::Began, ScreenX(0), 500);
    // No movement since the new start at 500 means no tilt. Measured from the first hold's 1000,
    // the drag would be -500 and the tilt 35.
    Touch(TouchPhase::Moved, ScreenX(0), 500);
    EXPECT_FLOAT_EQ(runner->GetChainsawRot(), -35.0f);
}

TEST_F(ControllerTest, ATouchOffTheSurfaceCountsAsNoTouch)
{
    Touch(TouchPhase::Began, ScreenX(0), 1000);
    Touch(TouchPhase::Moved, 0, 700);  // the screen's left edge lies beyond the surface
    EXPECT_FALSE(controller->IsTouch());
    EXPECT_FALSE(pointer->Object().ActiveSelf());
    // A drag from 1000 to 700 would tilt to the full 35 if the touch still counted, so -35 shows
    // that the hold ended and the tilt went back.
    EXPECT_FLOAT_EQ(runner->GetChainsawRot(), -35.0f);
    NoTouch();
    EXPECT_FALSE(controller->IsTouch());
}

TEST_F(ControllerTest, WithThePointerDisabledSteeringStillWorks)
{
    controller->PointerEnable = false;
    Touch(TouchPhase::Began, ScreenX(0), 1000);
    // Moves both ways in one frame: 0.1 units sideways give a speed of 6, and 87.5 down brings the
    // tilt from -35 to 0.
    Touch(TouchPhase::Moved, ScreenX(0.1f), 912.5f);
    EXPECT_FALSE(pointer->Object().ActiveSelf());
    EXPECT_NEAR(VelocityX(), 6.0f, 1e-2f);
    EXPECT_NEAR(runner->GetChainsawRot(), 0.0f, 1e-3f);
}

TEST_F(ControllerTest, ThePointerGoesWithTheController)
{
    // Taken before the destruction, because the raw pointer must not be used once its object is
    // gone, while the Ref then tests false.
    Ref<SceneObject> pointerObj(&pointer->Object());
    // The pointer hangs under the canvas and not under the controller, so removing the
    // controller's object does not take it along as a child.
    scene.Destroy(&controller->Object());
    scene.StepFrames(2);
    EXPECT_FALSE(pointerObj);
}

// The game's own controller with its flat input surface, under the game's camera looking down at
// 32 degrees: a finger moved sideways moves the runner by the distance on the surface at the
// runner's screen height, wherever up or down the screen the finger is.
TEST(ControllerOnTheGameSurfaceTest, TheFingersHeightDoesNotChangeTheSidewaysMove)
{
    Resources::SetProjectSettings(td::testing::GameProjectSettings());
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    // There is no fixture around this test, so it sets the project settings, the asset root and
    // the input state itself before building the scene.
    Input::Reset();
    Scene scene{td::testing::GameProjectSettings()};
    td::testing::Services services{scene, {"Effect/CuttingSpark", "Effect/Landing", "Effect/Dash"}};
    scene.GetSystem<InputSystem>();
    SceneObject* cam = scene.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->GetTransform().SetPosition({0, 5, -5});
    cam->GetTransform().SetRotation(Quat::Euler(32, 0, 0));
    Camera* camera = cam->AddComponent<Camera>();
    camera->m_fieldOfView = 80;
    SceneObject* canvasObj = scene.CreateObject("Canvas");
    canvasObj->AddComponent<RectTransform>();
    scene.CreateObject("CanvasManager")->AddComponent<CanvasManager>()->m_canvasMain = Ref<Canvas>(canvasObj->AddComponent<Canvas>());
    SceneObject* ground = scene.CreateObject("Ground");
    ground->SetTag("Ground");
    ground->GetTransform().SetPosition({0, -0.5f, 10});
    ground->AddComponent<BoxCollider>()->SetSize({4, 1, 40});
    auto* runner = td::testing::Spawn(scene, "Chara/Runner")->GetComponent<ObjRunner>();
    auto* controller = td::testing::Spawn(scene, "Chara/PlayerController")->GetComponent<PlayerController>();
    scene.Step(DT);
    controller->SetRunner(runner);
    Rigidbody* body = runner->Object().GetComponent<Rigidbody>();

    // Where the ray through (x, the runner's screen height) meets the surface's top.
    const float baseY = camera->WorldToScreenPoint(runner->GetTransform().Position()).y;
    const float top = controller->m_controlCollider->Bounds().Max().y;
    auto onSurface = [&](float x) {
        // The ray is solved for the height of the surface's top: origin.y + t * direction.y = top.
        // With an origin at 5, a top at 0 and a direction.y of -0.5, t is 10. It needs a ray that
        // is not level, which the downward view of the runner gives.
        const Ray r = camera->ScreenPointToRay(Vec2{x, baseY});
        return r.GetPoint((top - r.origin.y) / r.direction.y).x;
    };
    const float x0 = Screen::Width() * 0.5f, x1 = x0 + 120;
    // Times 60 turns the distance of one frame into a speed. PlayStart is not called, so the
    // runner does not run ahead and its screen height, read once above, serves all three rounds.
    const float expected = (onSurface(x1) - onSurface(x0)) * 60.0f;
    // The tolerance below is a share of this value, and a value near zero would let a controller
    // that does not steer pass.
    ASSERT_GT(expected, 1.0f);
    // The same expected speed is used for a finger low on the screen, level with the runner and
    // near the top. Projecting at the finger's own height would give a different distance for the
    // same 120 pixels, as perspective widens with depth.
    for (float y : {Screen::Height() * 0.15f, baseY, Screen::Height() * 0.9f}) {
        SCOPED_TRACE(y);
        Input::SetScriptedTouch({{x0, y}, TouchPhase::Began});
        scene.Step(DT);
        // Stops here if the touch missed the surface, since the speed check would then fail
        // without showing why.
        ASSERT_TRUE(controller->IsTouch());
        Input::SetScriptedTouch({{x1, y}, TouchPhase::Moved});
        scene.Step(DT);
        EXPECT_NEAR(body->Velocity().x, expected, expected * 1e-3f);
        // Lifting the finger at each height makes the next round begin a new hold, so the jump
        // back to x0 is not taken as a move.
        Input::SetScriptedTouch({{x1, y}, TouchPhase::Ended});
        scene.Step(DT);
        EXPECT_FALSE(controller->IsTouch());
    }
    Input::Reset();
}
