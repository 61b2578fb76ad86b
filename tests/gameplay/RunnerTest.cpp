// The runner on small courses, frame by frame at 60 frames per second: standing and running,
// the cut boost along the tilt and its fade-out, pick-ups, dangerous pillars and blade breaking,
// blade hazards on the body, falling out, the goal, and the events it sends to the current scene.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/GameSceneManager.h"
#include "flow/SceneBase.h"
#include "flow/StageController.h"
#include "camera/CameraTrackTarget.h"
#include "gameplay/GameDefine.h"
#include "gameplay/GameplayRig.h"
#include "gameplay/ObjBase002.h"
#include "gameplay/ObjBoard.h"
#include "gameplay/ObjChainsaw.h"
#include "gameplay/ObjChainsawPlus.h"
#include "gameplay/ObjPillar.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PartChainsawBlade.h"
#include "gameplay/PlayerController.h"
#include "gameplay/StageBounds.h"
#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"

using namespace td;
using td::testing::ShownLevel;
using RunState = ObjRunner::State;

namespace runnertest {
namespace {

constexpr float DT = 1.0f / 60.0f;

class RunnerProbe : public ObjRunner {
public:
    static void Reflect(TypeBuilder<RunnerProbe>& t) { t.Base<ObjRunner>(); }
    using ObjRunner::m_contactedPoles;
    using ObjRunner::m_dashEffect;
    using ObjRunner::m_hitGround;
    using ObjRunner::m_moveSpeedLimitByDamage;
    using ObjRunner::m_posHistory;
    using ObjRunner::m_rigidbody;
    using ObjRunner::m_rigidbodyRagdoll;
};
TD_REGISTER_COMPONENT(RunnerProbe)

// The current scene of the test: it records every event sent to it and takes none.
std::vector<int32_t> g_events;
class StateListen : public SceneBase::InnerState {
public:
    bool GuardEvent(int32_t event) override
    {
        g_events.push_back(event);
        return true;
    }
};
class StateElsewhere : public SceneBase::InnerState {};
class SceneRecorder : public SceneBase {
public:
    std::string GetResKey() const override { return "SceneRecorder"; }
    void Begin() override
    {
        m_stateMachine = std::make_unique<InnerMachine>(*this);
        for (int32_t e = 0; e <= 5; ++e) m_stateMachine->AddAnyTransition<StateElsewhere>(e);
        m_stateMachine->SetStartState<StateListen>();
        m_stateMachine->Update();
    }
    void Ctrl() override { m_stateMachine->Update(); }
};
class RecorderSceneManager : public GameSceneManager {
protected:
    void SetupSceneMachine(SceneMachine& machine) override
    {
        machine.AddAnyTransition<SceneRecorder>(1);
        machine.SetStartState<SceneRecorder>();
    }
};
TD_REGISTER_COMPONENT(RecorderSceneManager)

// A runner with a chainsaw in each hand (level 1 each), standing at the origin on flat ground
// that runs from z -10 to 30 (top at y 0), with a camera behind it.
struct Course {
    td::testing::FixtureRoot root;
    Scene scene{td::testing::GameProjectSettings()};
    td::testing::Services services{scene};
    SceneObject* runnerObj = nullptr;
    RunnerProbe* runner = nullptr;

    // `beforeStart` runs once the runner is made, before its first frame.
    explicit Course(bool withGround = true, Vec3 start = {}, const std::function<void(Course&)>& beforeStart = nullptr)
    {
        g_events.clear();
        SceneObject* cam = scene.CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform().SetPosition({0, 3, -6});
        cam->AddComponent<Camera>();
        scene.CreateObject("GameSceneManager")->AddComponent<RecorderSceneManager>();
        if (withGround) Box("Ground", {0, -0.5f, 10}, {4, 1, 40});
        runnerObj = td::testing::SpawnAs(scene, "gameplay/Runner", {{"\"type\": \"ObjRunner\"", "\"type\": \"RunnerProbe\""}}, start);
        runner = runnerObj->GetComponent<RunnerProbe>();
        if (beforeStart) beforeStart(*this);
        scene.Step(DT);
    }

    SceneObject* Box(const std::string& tag, Vec3 center, Vec3 size, bool trigger = false)
    {
        SceneObject* o = scene.CreateObject(tag);
        o->SetTag(tag);
        o->GetTransform().SetPosition(center);
        auto* box = o->AddComponent<BoxCollider>();
        box->SetSize(size);
        box->SetTrigger(trigger);
        return o;
    }
    // A cuttable board that only the right blade meets (x 0.5 .. 0.8), without a slicer: the
    // chainsaw's requests change nothing, so the blade stays inside for the board's whole length.
    ObjBase002* BoardForRightBlade(float zFrom, float zTo, float yFrom = -5, float yTo = 10)
    {
        SceneObject* o = Box("Board", {0.65f, (yFrom + yTo) / 2, (zFrom + zTo) / 2}, {0.3f, yTo - yFrom, zTo - zFrom}, true);
        return o->AddComponent<ObjBase002>();
    }
    ObjPillar* DangerousPillar(float z)
    {
        return Box("Pillar_Danger", {0, 0.6f, z}, {0.2f, 1.2f, 0.2f}, true)->AddComponent<ObjPillar>();
    }

    Rigidbody& Body() const { return *runner->m_rigidbody; }
    Vec3 Pos() const { return Body().Position(); }
    ObjChainsaw& Left() const { return *runner->m_leftChainsaw; }
    ObjChainsaw& Right() const { return *runner->m_rightChainsaw; }
    Animator& Anim() const { return *runner->m_animator; }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) scene.Step(DT);
    }
    // Runs until the condition holds (at most `limit` frames); false when it never did.
    template <class F>
    bool RunUntil(F&& done, int limit = 600)
    {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            scene.Step(DT);
        }
        return done();
    }
    // Position change over the next frame.
    Vec3 Step()
    {
        const Vec3 before = Pos();
        scene.Step(DT);
        return Pos() - before;
    }
};

void ExpectVec(Vec3 actual, Vec3 expected, float tol = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

} // namespace
} // namespace runnertest

using namespace runnertest;

TEST(RunnerTest, StandsReadyWithChainsawsInHandUntilPlayStarts)
{
    Course c;
    c.Frames(30);
    EXPECT_EQ(c.runner->GetState(), RunState::Ready);
    EXPECT_NEAR(c.Pos().z, 0.0f, 1e-3f);
    EXPECT_TRUE(c.Anim().GetBool("Grounded"));
    EXPECT_EQ(c.runner->m_leftChainsawTrans->GetTransform().Position(), c.runner->m_leftHand->GetTransform().Position());
    EXPECT_EQ(c.runner->m_rightChainsawTrans->GetTransform().Position(), c.runner->m_rightHand->GetTransform().Position());
    for (ObjChainsaw* saw : {&c.Left(), &c.Right()}) EXPECT_EQ(saw->GetChainsawLevel(), 1);
    ASSERT_TRUE(c.runner->m_dashEffect);
    EXPECT_FALSE(c.runner->m_dashEffect->ActiveSelf());
    EXPECT_EQ(c.runner->m_dashEffect->GetTransform().Parent(), &Camera::Main()->GetTransform());

    c.runner->PlayStart();
    EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
    EXPECT_EQ(c.Anim().GetFloat("MoveSpeed"), 1.0f);
    for (auto* a : c.runnerObj->GetComponentsInChildren<Animation>(true)) EXPECT_TRUE(a->IsPlaying());
}

// The ground under the feet and the dangerous pillars hit are kept through the attempt, one entry
// per such collider or pillar at most: the runner starts with room for what its stage holds, and
// hands its chainsaws the same counts. Everything below the stage's root counts, active or not.
TEST(RunnerTest, StartsWithRoomForTheGroundAndDangerousPillarsOfItsStage)
{
    StageBounds counted;
    Course c(true, {}, [&counted](Course& course) {
        SceneObject* stage = course.scene.CreateObject("Stage");
        auto under = [&](SceneObject* o) {
            o->GetTransform().SetParent(&stage->GetTransform(), true);
            return o;
        };
        for (int i = 0; i < 3; ++i) under(course.Box("Ground", {0, -0.5f, 40.0f + 10.0f * static_cast<float>(i)}, {4, 1, 10}));
        under(course.Box("Ground", {0, -0.5f, 80}, {4, 1, 10}))->SetActive(false);
        for (int i = 0; i < 5; ++i) under(&course.DangerousPillar(50.0f + static_cast<float>(i))->Object());
        under(course.Box("Pillar", {0, 0.6f, 60}, {0.2f, 1.2f, 0.2f}, true))->AddComponent<ObjPillar>();
        for (int i = 0; i < 2; ++i) under(course.scene.CreateObject("Board"))->AddComponent<ObjBoard>();
        SceneObject* hazard = under(course.Box("Sword", {1, 1, 70}, {0.1f, 0.1f, 1}, true));
        hazard->AddComponent<BoxCollider>();
        under(course.runnerObj);
        counted = StageBounds::Of(*course.runnerObj);
    });
    EXPECT_EQ(counted.groundColliders, 4u) << "the ground outside the stage is not counted";
    EXPECT_EQ(counted.dangerPillars, 5u);
    EXPECT_EQ(counted.boards, 2u);
    EXPECT_EQ(counted.hazardColliders, 2u);
    EXPECT_GE(c.runner->m_hitGround.capacity(), 4u);
    EXPECT_GE(c.runner->m_contactedPoles.capacity(), 5u);
}

TEST(RunnerTest, ForwardStepFollowsTheFrameTime)
{
    for (float dt : {1.0f / 60.0f, 1.0f / 30.0f}) {
        SCOPED_TRACE(dt);
        Course c;
        c.runner->PlayStart();
        for (int i = 0; i < 5; ++i) c.scene.Step(dt);
        const float z = c.Pos().z;
        c.scene.Step(dt);
        EXPECT_NEAR(c.Pos().z - z, 0.06f * dt / DT, 1e-4f);
        EXPECT_NEAR(c.Pos().y, 0.0f, 1e-3f) << "runs on the ground";
        EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
    }
}

// The finger's sideways distance of a frame is the runner's, whatever the frame took: a slow
// frame must not throw the runner past the finger.
TEST(RunnerTest, SidewaysMoveCoversTheFingerDistanceAtAnyFrameRate)
{
    for (float dt : {1.0f / 60.0f, 1.0f / 30.0f, 0.1f}) {
        SCOPED_TRACE(dt);
        Course c;
        c.runner->PlayStart();
        for (int i = 0; i < 3; ++i) c.scene.Step(dt);
        const float x = c.Pos().x;
        c.runner->MoveX(0.1f);
        c.scene.Step(dt);
        EXPECT_NEAR(c.Pos().x - x, 0.1f, 0.005f);
    }
}

TEST(RunnerTest, ACutClimbsAlongTheTiltAndTheClimbFadesOutAfterIt)
{
    Course c;
    c.BoardForRightBlade(2, 3);
    c.runner->PlayStart();
    c.runner->RotateChainsaw(0);  // what the controller gives without a touch: 35 degrees up
    ASSERT_TRUE(c.RunUntil([&] { return c.runner->IsCutting(); }));
    c.Frames(1);  // the runner sees the cut from its next update on
    EXPECT_TRUE(c.Anim().GetBool("Cutting"));
    EXPECT_TRUE(c.runner->IsDash());
    ExpectVec(c.runner->GetMoveVec(), {0, 0.5736f, 0.8192f});
    c.Frames(1);
    EXPECT_TRUE(c.runner->m_dashEffect->ActiveSelf());
    ExpectVec(c.Step(), Vec3(0, 0.5736f, 0.8192f) * 0.09f);

    ASSERT_TRUE(c.RunUntil([&] { return !c.runner->IsCutting(); }));
    c.Frames(1);
    EXPECT_FALSE(c.Anim().GetBool("Cutting"));
    // The rise after a cut eases out quadratically over half a second, still boosted.
    const float base = 0.5736f;
    for (int k = 0; k < 30; ++k) {
        const float t = std::min(2.0f * DT * static_cast<float>(k), 1.0f);
        ExpectVec(c.runner->GetMoveVec(), {0, base * (1 - t) * (1 - t), 1});
        EXPECT_TRUE(c.runner->IsDash());
        c.Frames(1);
    }
    c.Frames(2);
    ExpectVec(c.runner->GetMoveVec(), {0, 0, 1});
    EXPECT_FALSE(c.runner->IsDash());
    c.Frames(1);
    EXPECT_FALSE(c.runner->m_dashEffect->ActiveSelf());
}

TEST(RunnerTest, ADownwardTiltCutsStraightOnTheGroundAndDownInTheAir)
{
    {
        Course c;
        c.BoardForRightBlade(2, 4);
        c.runner->PlayStart();
        c.runner->RotateChainsaw(-137.5f);  // 20 degrees down
        EXPECT_FLOAT_EQ(c.runner->GetChainsawRot(), 20.0f);
        ASSERT_TRUE(c.RunUntil([&] { return c.runner->IsCutting(); }));
        c.Frames(2);
        EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
        ExpectVec(c.runner->GetMoveVec(), {0, 0, std::cos(20.0f * Mathf::Deg2Rad)});
        ExpectVec(c.Step(), {0, 0, std::cos(20.0f * Mathf::Deg2Rad) * 0.09f});
    }
    {
        Course c(false, {0, 20, 0});
        c.BoardForRightBlade(1, 4, -100, 100);
        c.runner->PlayStart();
        EXPECT_EQ(c.runner->GetState(), RunState::Jumping);
        c.runner->RotateChainsaw(-137.5f);
        ASSERT_TRUE(c.RunUntil([&] { return c.runner->IsCutting(); }));
        c.Frames(1);
        ExpectVec(c.runner->GetMoveVec(), {0, -std::sin(20.0f * Mathf::Deg2Rad), std::cos(20.0f * Mathf::Deg2Rad)});
    }
}

TEST(RunnerTest, TiltFollowsTheVerticalDrag)
{
    Course c;
    struct Case {
        float input;
        float rot;
    };
    for (Case k : {Case{50, -35}, Case{0, -35}, Case{-87.5f, 0}, Case{-137.5f, 20}, Case{-175, 35}, Case{-300, 35}}) {
        c.runner->RotateChainsaw(k.input);
        EXPECT_FLOAT_EQ(c.runner->GetChainsawRot(), k.rot) << "drag " << k.input;
        const Quat expected = Quat::Euler(k.rot, 0, 0);
        EXPECT_LT(Quat::Angle(c.runner->m_leftChainsawTrans->GetTransform().LocalRotation(), expected), 0.01f);
        EXPECT_LT(Quat::Angle(c.runner->m_rightChainsawTrans->GetTransform().LocalRotation(), expected), 0.01f);
    }
    c.runner->MoveX(0.1f);
    EXPECT_NEAR(c.Body().Velocity().x, 6.0f, 1e-4f);
}

TEST(RunnerTest, PickUpsLengthenBothBladesOncePerListing)
{
    Course c;
    for (float x : {-0.1f, 0.1f})  // two pick-ups met in the same frame
        c.Box("ChainsawPlus", {x, 0.6f, 2}, {0.1f, 0.3f, 0.1f}, true)->AddComponent<ObjChainsawPlus>();
    c.runner->PlayStart();
    ASSERT_TRUE(c.RunUntil([&] { return c.Left().GetChainsawLevel() > 1; }));
    EXPECT_EQ(c.Left().GetChainsawLevel(), 7);
    EXPECT_EQ(c.Right().GetChainsawLevel(), 7);
    EXPECT_EQ(ShownLevel(*c.Right().GetBlade()), 7);
    c.Frames(60);
    EXPECT_EQ(c.Left().GetChainsawLevel(), 7) << "each pick-up counts once";
}

TEST(RunnerTest, PickUpsMoveTheStageCameraBackByTheTotalLevel)
{
    Course c;
    // The stage around the runner: the follow camera, the touch controller and the controller.
    SceneObject* cam = c.scene.FindObject("Main Camera");
    auto* tracker = cam->AddComponent<CameraTrackTarget>();
    tracker->m_camera = Ref<Camera>(cam->GetComponent<Camera>());
    tracker->m_basePosition = StageController::CameraPosForLevel(2);
    SceneObject* surface = c.Box("Untagged", {0, 0, 0}, {3, 20, 0.1f}, true);
    surface->SetLayer(LayerMask::NameToLayer("PlayerController"));
    c.scene.CreateObject("PlayerController")->AddComponent<PlayerController>()->m_controlCollider =
        Ref<Collider>(surface->GetComponent<Collider>());
    c.scene.CreateObject("Stage")->AddComponent<StageController>();
    c.Frames(1);

    c.Left().SetChainsawLevel(5);
    c.Right().SetChainsawLevel(5);
    for (float x : {-0.1f, 0.1f})
        c.Box("ChainsawPlus", {x, 0.6f, 2}, {0.1f, 0.3f, 0.1f}, true)->AddComponent<ObjChainsawPlus>();
    c.runner->PlayStart();
    ASSERT_TRUE(c.RunUntil([&] { return c.Left().GetChainsawLevel() > 5; }));
    EXPECT_EQ(c.Left().GetChainsawLevel() + c.Right().GetChainsawLevel(), 22);
    c.Frames(20);  // the base moves over 0.3 s
    EXPECT_EQ(tracker->GetBasePosition(), StageController::CameraPosForLevel(22));
    EXPECT_NE(StageController::CameraPosForLevel(22), StageController::CameraPosForLevel(2));
}

TEST(RunnerTest, DangerousPillarsBreakBladesAndSlowTheRunnerDown)
{
    struct Case {
        int left, right;
        int leftAfter, rightAfter;
        bool lost;
    };
    // Breaking the left blade evens the levels out, then breaking the right one evens them again.
    for (Case k : {Case{2, 6, 2, 1, true}, Case{7, 7, 4, 4, false}}) {
        SCOPED_TRACE(::testing::Message() << k.left << "/" << k.right);
        Course c;
        c.Left().SetChainsawLevel(k.left);
        c.Right().SetChainsawLevel(k.right);
        ObjPillar* pillar = c.DangerousPillar(1.5f);
        c.runner->PlayStart();
        ASSERT_TRUE(c.RunUntil([&] { return c.runner->m_moveSpeedLimitByDamage > 0; }));
        EXPECT_EQ(c.Left().GetChainsawLevel(), k.leftAfter);
        EXPECT_EQ(c.Right().GetChainsawLevel(), k.rightAfter);
        EXPECT_EQ(c.Left().IsBladeLost(), k.lost);
        EXPECT_EQ(c.Right().IsBladeLost(), k.lost);
        EXPECT_EQ(c.runner->m_contactedPoles.size(), 1u);
        EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
        EXPECT_TRUE(g_events.empty());

        // A tenth of the speed right after the hit, full speed a second later. (A step the runner
        // asks for shows in the next frame's physics step.)
        c.Frames(1);
        EXPECT_NEAR(c.Step().z, 0.06f * 0.115f, 1e-4f);
        c.Frames(60);
        EXPECT_NEAR(c.Step().z, 0.06f, 1e-4f);
        c.Frames(30);
        EXPECT_EQ(ShownLevel(*c.Left().GetBlade()), k.lost ? 0 : k.leftAfter);

        // The same pillar met again hurts no more.
        c.Body().MovePosition({0, 0, 0.5f});
        c.Frames(40);
        EXPECT_EQ(c.Left().GetChainsawLevel(), k.leftAfter);
        EXPECT_EQ(c.runner->m_contactedPoles.size(), 1u);
        (void)pillar;
    }
}

TEST(RunnerTest, LostBladesStillTakeTheNextPillarInsteadOfTheRunner)
{
    Course c;
    c.Left().SetChainsawLevel(2);
    c.Right().SetChainsawLevel(6);
    c.DangerousPillar(1.5f);
    c.DangerousPillar(3.0f);
    c.runner->PlayStart();
    ASSERT_TRUE(c.RunUntil([&] { return c.runner->m_contactedPoles.size() == 2; }));
    EXPECT_NE(c.runner->GetState(), RunState::Dead);
    EXPECT_EQ(c.Left().GetChainsawLevel() + c.Right().GetChainsawLevel(), 0);
}

TEST(RunnerTest, DeathSendsGameOverOnceAndDropsEverything)
{
    struct Case {
        const char* what;
        std::function<void(Course&)> build;
    };
    const Case cases[] = {
        {"dangerous pillar without blades",
         [](Course& c) {
             c.Left().SetChainsawLevel(0);
             c.Right().SetChainsawLevel(0);
             c.DangerousPillar(1.5f);
         }},
        {"blade hazard on the body", [](Course& c) { c.Box("Sword", {0, 0.6f, 1.5f}, {0.1f, 0.5f, 0.1f}, true); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Course c;
        k.build(c);
        c.runner->PlayStart();
        ASSERT_TRUE(c.RunUntil([&] { return c.runner->GetState() == RunState::Dead; }, 120));
        EXPECT_EQ(g_events, (std::vector<int32_t>{3}));
        EXPECT_FALSE(c.runner->m_colliderTrg->Enabled());
        EXPECT_FALSE(c.runner->m_colliderFoot->Enabled());
        EXPECT_FALSE(c.runner->m_colliderCol->Enabled());
        EXPECT_FALSE(c.Anim().Enabled()) << "ragdoll";
        EXPECT_TRUE(c.Body().IsKinematic());
        for (auto& rb : c.runner->m_rigidbodyRagdoll) EXPECT_FALSE(rb->IsKinematic());
        for (ObjChainsaw* saw : {&c.Left(), &c.Right()}) {
            EXPECT_NE(saw->GetComponent<Rigidbody>(), nullptr) << "dropped";
            for (auto* col : saw->GetComponentsInChildren<Collider>()) EXPECT_FALSE(col->IsTrigger());
        }
        // Dead is final: nothing it touches counts any more.
        c.Box("Sword", c.Pos() + Vec3(0, 0.6f, 0), {1, 1, 1}, true);
        c.Frames(10);
        EXPECT_EQ(g_events.size(), 1u);
        EXPECT_EQ(c.runner->GetState(), RunState::Dead);
    }
}

TEST(RunnerTest, FallingIntoTheCourseOutEndsTheRun)
{
    Course c(false);
    c.Box("Ground", {0, -0.5f, -2}, {4, 1, 6});  // ends at z 1
    SceneObject* out = c.Box("CourseOut", {0, -4, 10}, {20, 1, 20}, true);
    c.Frames(5);
    c.runner->PlayStart();
    EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
    // Touching it while not falling does nothing.
    c.Body().SetVelocity({0, 0.5f, 0});
    c.runner->OnTriggerEnter(*out->GetComponent<Collider>());
    EXPECT_EQ(c.runner->GetState(), RunState::OnObject);

    ASSERT_TRUE(c.RunUntil([&] { return c.runner->GetState() == RunState::Dead; }));
    EXPECT_LT(c.Pos().y, -2.5f);
    EXPECT_EQ(g_events, (std::vector<int32_t>{3}));
}

TEST(RunnerTest, EveryFallEndsTheRunCourseOutOrNot)
{
    // Ground ends at z 1 and there is no course-out below it: a fall ends at FALL_OUT_DEPTH below
    // the lowest ground stood on. Cutting does not hold it off: a blade in a board that reaches
    // far down carries a downward-tilted runner past that depth, still cutting.
    struct Case {
        const char* name;
        bool cutting;
    } cases[] = {{"falling", false}, {"cutting on the way down", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Course c(false);
        c.Box("Ground", {0, -0.5f, -2}, {4, 1, 6});
        if (k.cutting) c.BoardForRightBlade(1.5f, 40, -40, 10);
        c.Frames(5);
        c.runner->PlayStart();
        c.runner->RotateChainsaw(-500);  // 35 degrees down
        bool cutWhileDying = false;
        ASSERT_TRUE(c.RunUntil([&] {
            cutWhileDying = c.runner->IsCutting();
            return c.runner->GetState() == RunState::Dead;
        }));
        EXPECT_EQ(cutWhileDying, k.cutting);
        EXPECT_LT(c.Pos().y, -ObjRunner::FALL_OUT_DEPTH);
        EXPECT_GT(c.Pos().y, -ObjRunner::FALL_OUT_DEPTH - 0.5f) << "it ended late";
        EXPECT_EQ(g_events, (std::vector<int32_t>{3}));
    }
}

TEST(RunnerTest, StoppingCuttingInsideTheCourseOutEndsTheRun)
{
    // Off the ground's end, cutting down a board into the course-out (its entry is no fall while
    // cutting), and out of the board inside it.
    Course c(false);
    c.Box("Ground", {0, -0.5f, -2}, {4, 1, 6});
    c.Box("CourseOut", {0, -2.5f, 10}, {20, 3, 20}, true);
    c.BoardForRightBlade(1.5f, 4.0f, -40, 10);
    c.Frames(5);
    c.runner->PlayStart();
    c.runner->RotateChainsaw(-500);
    bool cutInside = false;
    ASSERT_TRUE(c.RunUntil([&] {
        cutInside = cutInside || (c.runner->IsCutting() && c.Pos().y < -1.0f);
        return c.runner->GetState() == RunState::Dead;
    }));
    EXPECT_TRUE(cutInside) << "the runner never cut inside the course-out";
    EXPECT_GT(c.Pos().y, -3.0f) << "it fell through the course-out";
    EXPECT_EQ(g_events, (std::vector<int32_t>{3}));
}

TEST(RunnerTest, ARunnerThatGetsNowhereForSecondsEndsTheRun)
{
    Course c;
    c.Box("Wall", {0, 1, 3}, {4, 2, 0.3f});
    c.runner->PlayStart();
    int frames = 0;
    ASSERT_TRUE(c.RunUntil([&] { return ++frames, c.runner->GetState() == RunState::Dead; }, 60 * 10));
    EXPECT_LT(c.Pos().z, 3.0f);
    // About three quarters of a second to the wall, then the no-progress time.
    EXPECT_GT(frames, static_cast<int>(60 * ObjRunner::NO_PROGRESS_SEC));
    EXPECT_LT(frames, static_cast<int>(60 * (ObjRunner::NO_PROGRESS_SEC + 1.5f)));
    EXPECT_EQ(g_events, (std::vector<int32_t>{3}));
}

TEST(RunnerTest, TheGoalClearsTheStage)
{
    Course c;
    c.Box("Goal", {0, 0, 2}, {4, 0.5f, 0.2f}, true);
    c.runner->PlayStart();
    ASSERT_TRUE(c.RunUntil([&] { return c.runner->IsClear(); }));
    EXPECT_EQ(g_events, (std::vector<int32_t>{2}));
    EXPECT_EQ(c.Anim().GetFloat("MoveSpeed"), 0.0f);
    EXPECT_TRUE(c.Anim().GetBool("Grounded"));
    EXPECT_EQ(c.Body().Constraints(), RigidbodyConstraints::FreezeAll);
    for (auto* a : c.runnerObj->GetComponentsInChildren<Animation>(true)) EXPECT_FALSE(a->IsPlaying());
    c.Frames(1);  // the step asked for before the goal was met
    const float z = c.Pos().z;
    c.Frames(30);
    EXPECT_NEAR(c.Pos().z, z, 1e-3f) << "stands at the goal";
    EXPECT_EQ(g_events.size(), 1u);
}

TEST(RunnerTest, LandingOnTwoGroundSegmentsPlaysOneEffect)
{
    Course c(false, {0, 1, 0});
    c.Box("Ground", {-1, -0.5f, 0}, {2, 1, 10});
    c.Box("Ground", {1, -0.5f, 0}, {2, 1, 10});
    const int before = c.services.effects->m_effectUniqueId;
    ASSERT_TRUE(c.RunUntil([&] { return !c.runner->m_hitGround.empty(); }));
    EXPECT_EQ(c.runner->m_hitGround.size(), 2u);
    EXPECT_EQ(c.services.effects->m_effectUniqueId, before + 1);
    c.Frames(10);
    EXPECT_EQ(c.services.effects->m_effectUniqueId, before + 1);
    EXPECT_EQ(c.runner->m_hitGround.size(), 2u) << "continuing contacts add nothing twice";

    c.runner->PlayStart();
    EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
}

TEST(RunnerTest, EvensTheChainsawLevelsOut)
{
    Course c;
    struct Case {
        int l, r, lAfter, rAfter;
    };
    for (Case k : {Case{5, 2, 4, 3}, Case{2, 5, 3, 4}, Case{3, 3, 3, 3}, Case{0, 1, 0, 1}, Case{0, 0, 0, 0}}) {
        c.Left().SetChainsawLevel(k.l);
        c.Right().SetChainsawLevel(k.r);
        c.runner->AdjustChainsawLevel();
        EXPECT_EQ(c.Left().GetChainsawLevel(), k.lAfter) << k.l << "/" << k.r;
        EXPECT_EQ(c.Right().GetChainsawLevel(), k.rAfter) << k.l << "/" << k.r;
    }
}

TEST(RunnerTest, KeepsTheLastHundredPositionsAndRestartsAtItsCreationPose)
{
    Course c;
    c.runner->PlayStart();
    c.Frames(150);
    ASSERT_EQ(c.runner->m_posHistory.size(), 100u);
    EXPECT_EQ(c.runner->m_posHistory.back(), c.runnerObj->GetTransform().Position());
    EXPECT_GT(c.runner->m_posHistory.back().z, c.runner->m_posHistory.front().z);

    c.runner->Restart();
    EXPECT_EQ(c.runner->GetState(), RunState::Jumping);
    EXPECT_EQ(c.runnerObj->GetTransform().Position(), Vec3(0, 0, 0));
    EXPECT_EQ(c.Body().Velocity(), Vec3(0, 0, 0));
}

TEST(RunnerTest, RemovalTakesTheDashEffectAlong)
{
    struct Case {
        bool managerFirst;
        bool dashing;
    };
    for (Case k : {Case{false, false}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(::testing::Message() << "manager removed first " << k.managerFirst << ", dashing " << k.dashing);
        Course c;
        Ref<SceneObject> dash = c.runner->m_dashEffect;
        ASSERT_TRUE(dash);
        dash->SetActive(k.dashing);
        const bool managerFirst = k.managerFirst;
        if (managerFirst) {
            c.scene.Destroy(&c.services.effects->Object());
            c.Frames(1);
            ASSERT_TRUE(dash) << "the trail lives under the camera, not under the manager";
        }
        c.scene.Destroy(c.runnerObj);
        c.Frames(40);  // the manager lets a stopped effect fade for half a second
        EXPECT_FALSE(dash);
    }
}

// A pick-up and a dangerous pillar met in the same frame: the pick-up's blades are taken first, so
// the pillar costs them instead of the run.
TEST(RunnerTest, APickUpMetWithADangerousPillarSavesTheRun)
{
    Course c;
    c.Left().SetChainsawLevel(0);
    c.Right().SetChainsawLevel(0);
    c.Box("ChainsawPlus", {0, 0.6f, 1.5f}, {0.1f, 0.3f, 0.1f}, true)->AddComponent<ObjChainsawPlus>();
    c.DangerousPillar(1.5f);
    c.runner->PlayStart();
    ASSERT_TRUE(c.RunUntil([&] { return !c.runner->m_contactedPoles.empty(); }, 120));
    EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(c.Anim().GetBool("Damage"));
    EXPECT_GT(c.runner->m_moveSpeedLimitByDamage, 0.0f);
}

// The course-out volume ends the run only for a runner falling into it without a blade in wood.
TEST(RunnerTest, TheCourseOutSparesARunnerThatCutsOrRises)
{
    struct Case {
        const char* name;
        bool cutting;
        float velocityY;
        bool dies;
    };
    for (Case k : {Case{"falling", false, -1, true}, Case{"falling_while_cutting", true, -1, false},
                   Case{"rising", false, 0.5f, false}}) {
        SCOPED_TRACE(k.name);
        Course c(false, {0, 20, 0});  // in the air above nothing
        SceneObject* out = c.Box("CourseOut", {0, -40, 0}, {1, 1, 1}, true);
        if (k.cutting) c.BoardForRightBlade(1, 6, -100, 100);
        c.runner->PlayStart();
        if (k.cutting) {
            ASSERT_TRUE(c.RunUntil([&] { return c.runner->IsCutting(); }));
        }
        c.Body().SetVelocity({0, k.velocityY, 0});
        c.runner->OnTriggerEnter(*out->GetComponent<Collider>());
        EXPECT_EQ(c.runner->GetState() == RunState::Dead, k.dies);
        EXPECT_EQ(g_events, k.dies ? std::vector<int32_t>{3} : std::vector<int32_t>{});
    }
}

// Rigid-body set-up per state, and the clamp that keeps the runner from being thrown up or back.
TEST(RunnerTest, TheRigidBodyFollowsTheStateAndTheCut)
{
    using C = RigidbodyConstraints;
    struct Case {
        const char* name;
        bool ground;      // starts on the ground, or 20 up with nothing below
        bool board;       // a board for the right blade ahead
        float tilt;       // RotateChainsaw input
        int framesAfterCut;  // -1: no cut; otherwise frames after the cut ended
        RunState state;
        C constraints;
        bool gravity;
        bool grounded;    // the animator's "Grounded"
    };
    const Case cases[] = {
        {"running", true, false, 0, -1, RunState::OnObject, C::FreezeRotation | C::FreezePositionY, true, true},
        {"cutting_on_the_ground", true, true, -87.5f, 0, RunState::OnObject, C::FreezeRotation, false, true},
        {"falling", false, false, 0, -1, RunState::Jumping, C::FreezeRotation, true, false},
        {"cutting_in_the_air", false, true, 0, 0, RunState::Jumping, C::FreezeRotation, false, false},
        {"rising_off_the_ground_after_a_cut", true, true, 0, 3, RunState::Jumping, C::FreezeRotation, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Course c(k.ground, k.ground ? Vec3{} : Vec3{0, 20, 0});
        if (k.board) c.BoardForRightBlade(1, 2, -100, 100);
        c.runner->RotateChainsaw(k.tilt);
        c.runner->PlayStart();
        c.Frames(2);
        if (k.framesAfterCut >= 0) {
            ASSERT_TRUE(c.RunUntil([&] { return c.runner->IsCutting(); }));
            c.Frames(2);
            if (k.framesAfterCut > 0) {
                ASSERT_TRUE(c.RunUntil([&] { return !c.runner->IsCutting(); }));
                c.Frames(k.framesAfterCut);
            }
        }
        EXPECT_EQ(c.runner->GetState(), k.state);
        EXPECT_EQ(c.Body().Constraints(), k.constraints);
        EXPECT_EQ(c.Body().UseGravity(), k.gravity);
        EXPECT_EQ(c.Anim().GetBool("Grounded"), k.grounded);
        if (k.state == RunState::Jumping && k.framesAfterCut < 0) {
            c.Body().SetVelocity({2, 3, -4});
            c.Frames(1);
            EXPECT_LE(c.Body().Velocity().y, 0.0f);
            EXPECT_GE(c.Body().Velocity().z, 0.0f);
            EXPECT_GT(c.Body().Velocity().x, 1.0f) << "sideways is the controller's";
        }
    }
}

TEST(RunnerTest, WalkingOntoTheNextGroundSegmentIsNoLanding)
{
    Course c(false);
    c.Box("Ground", {0, -0.5f, -4}, {4, 1, 10});  // z -9 .. 1
    c.Box("Ground", {0, -0.5f, 6}, {4, 1, 10});   // z 1 .. 11, flush with the first
    c.Frames(5);
    const int before = c.services.effects->m_effectUniqueId;
    c.runner->PlayStart();
    ASSERT_TRUE(c.RunUntil([&] { return c.Pos().z > 3; }));
    EXPECT_EQ(c.services.effects->m_effectUniqueId, before);
    EXPECT_EQ(c.runner->GetState(), RunState::OnObject);
}

TEST(RunnerTest, RestartSwitchesTheBodyCollidersBackOn)
{
    Course c;
    c.runner->PlayStart();
    c.Frames(5);
    c.runner->m_colliderCol->SetEnabled(false);
    c.runner->m_colliderTrg->SetEnabled(false);
    c.runner->Restart();
    EXPECT_TRUE(c.runner->m_colliderCol->Enabled());
    EXPECT_TRUE(c.runner->m_colliderTrg->Enabled());
}
