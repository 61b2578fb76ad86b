// The stage controller on stage copies built in code beside the boot services: what it finds
// before the copy's first frame, how it aims and resumes the follow camera, and the camera base
// positions by chainsaw level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowRig.h"
#include "camera/CameraTrackTarget.h"
#include "flow/StageController.h"
#include "gameplay/ObjGoal.h"
#include "gameplay/ObjGround.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PlayerController.h"
#include "platform/physics/Rigidbody.h"

using namespace td;

namespace {

// A runner that only stands where it is put: the controller needs nothing more of it here. The
// player controller still steers it every frame, which takes a body.
class StandingRunner : public ObjRunner {
public:
    void OnStart() override { m_rigidbody = Ref<Rigidbody>(GetComponent<Rigidbody>()); }
    void OnUpdate() override {}
    void OnLateUpdate() override {}
    void OnRemove() override {}
    void Restart() override { ++restarts; }
    int restarts = 0;
};

template <class Base>
class Counting : public Base {
public:
    void Restart() override { ++restarts; }
    int restarts = 0;
};

struct StageControllerTest : ::testing::Test, td::testing::FlowRig {
    CameraTrackTarget* tracker = nullptr;

    StageControllerTest()
    {
        auto services = Resources::Load<Template>("Services");
        scene.Instantiate(*services->Root());
        tracker = Camera::Main()->GetComponent<CameraTrackTarget>();
    }

    struct Stage {
        SceneObject* root = nullptr;
        StageController* ctrl = nullptr;
        StandingRunner* runner = nullptr;
        PlayerController* controller = nullptr;
        std::vector<Counting<ObjGround>*> ground;
        Counting<ObjGoal>* goal = nullptr;
    };

    // Built inactive and switched on at once, as a copy comes alive.
    Stage MakeStage(bool withRunner, Vec3 runnerAt = {})
    {
        Stage s;
        s.root = scene.CreateObject("Stage");
        s.root->SetActive(false);
        s.ctrl = s.root->AddComponent<StageController>();
        if (withRunner) {
            SceneObject* r = scene.CreateObject("Runner", &s.root->GetTransform());
            r->GetTransform().SetPosition(runnerAt);
            r->AddComponent<Rigidbody>()->m_isKinematic = true;
            s.runner = r->AddComponent<StandingRunner>();
        }
        for (const char* name : {"Ground1", "Ground2"})
            s.ground.push_back(scene.CreateObject(name, &s.root->GetTransform())->AddComponent<Counting<ObjGround>>());
        s.goal = scene.CreateObject("Goal", &s.root->GetTransform())->AddComponent<Counting<ObjGoal>>();
        s.controller = scene.CreateObject("Controller", &s.root->GetTransform())->AddComponent<PlayerController>();
        s.root->SetActive(true);
        return s;
    }
};

} // namespace

TEST_F(StageControllerTest, BeforeTheFirstFrameItFindsTheStageAndAimsTheCameraAtTheRunner)
{
    // Left over from a failed attempt: stopped, and a base moved by the chainsaw levels.
    tracker->SetPositionStop(true);
    tracker->m_basePosition = {0, 6.2f, -6.7f};
    Stage s = MakeStage(true, {1, 0, 4});
    Frames();

    EXPECT_EQ(s.ctrl->GetRunner(), s.runner);
    EXPECT_EQ(s.ctrl->GetPlayerController(), s.controller);
    EXPECT_EQ(s.controller->GetRunner(), s.runner);
    EXPECT_EQ(s.ctrl->GetGoal(), s.goal);
    ASSERT_EQ(s.ctrl->GetGround().size(), 2u);
    EXPECT_EQ(s.ctrl->GetGround()[1].Get(), s.ground[1]);
    EXPECT_EQ(s.ctrl->GetCameraTracker(), tracker);

    EXPECT_FALSE(tracker->IsPositionStop());
    EXPECT_EQ(tracker->GetBasePosition(), Vec3(0, 5, -5)) << "the configured base again";
    EXPECT_EQ(tracker->TargetTransfrom(), &s.runner->GetTransform());
    EXPECT_EQ(Camera::Main()->GetTransform().Position(), Vec3(1, 5, -1));
    EXPECT_FALSE(s.ctrl->IsClear()) << "the runner has not reached the goal";
}

// After a game over the old copy goes at once and the new copy's controller takes the camera
// back: following resumes and goes straight to the new runner (the old one is gone: no glide).
TEST_F(StageControllerTest, TheNextStageResumesFollowingAndRetargetsTheNewRunner)
{
    Stage first = MakeStage(true, {0, 0, 30});
    Frames();
    first.ctrl->GameOver();
    EXPECT_TRUE(tracker->IsPositionStop());
    Frames(3);
    EXPECT_EQ(Camera::Main()->GetTransform().Position(), Vec3(0, 5, 25));

    scene.DestroyImmediate(first.root);
    Stage second = MakeStage(true, {2, 0, 0});
    Frames();
    EXPECT_FALSE(tracker->IsPositionStop());
    EXPECT_EQ(tracker->TargetTransfrom(), &second.runner->GetTransform());
    EXPECT_FALSE(tracker->IsTargetChanging());
    EXPECT_EQ(Camera::Main()->GetTransform().Position(), Vec3(2, 5, -5));
}

TEST_F(StageControllerTest, AStageWithoutARunnerCountsAsClearedAtOnce)
{
    Stage s = MakeStage(false);
    Frames();
    EXPECT_EQ(s.ctrl->GetRunner(), nullptr);
    EXPECT_TRUE(s.ctrl->IsClear());
    s.ctrl->PlayStart();
    EXPECT_EQ(tracker->TargetTransfrom(), nullptr);
}

TEST_F(StageControllerTest, RestartPutsEveryObjectBackAndResumesFollowing)
{
    Stage s = MakeStage(true);
    Frames();
    s.ctrl->GameOver();
    s.ctrl->Restart();
    EXPECT_EQ(s.runner->restarts, 1);
    EXPECT_EQ(s.ground[0]->restarts, 1);
    EXPECT_EQ(s.ground[1]->restarts, 1);
    EXPECT_EQ(s.goal->restarts, 1);
    EXPECT_FALSE(tracker->IsPositionStop());
}

struct LevelCase {
    int32_t total;
    Vec3 base;
};

class CameraPosByLevelTest : public StageControllerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CameraPosByLevelTest, TotalChainsawLevelMovesTheCameraBaseOverAThirdOfASecond)
{
    const LevelCase c = GetParam();
    Stage s = MakeStage(true);
    Frames();
    s.ctrl->ChangeCameraPos(c.total);
    Frames(20);  // a little over 0.3 s
    EXPECT_EQ(tracker->GetBasePosition(), c.base);
    EXPECT_EQ(Camera::Main()->GetTransform().Position(), c.base) << "the runner stands at the origin";
}

INSTANTIATE_TEST_SUITE_P(Table, CameraPosByLevelTest,
                         ::testing::Values(LevelCase{-4, {0, 5.0f, -5.0f}}, LevelCase{0, {0, 5.0f, -5.0f}},
                                           LevelCase{15, {0, 5.0f, -5.0f}}, LevelCase{16, {0, 5.3f, -5.5f}},
                                           LevelCase{30, {0, 5.3f, -5.5f}}, LevelCase{31, {0, 5.7f, -6.1f}},
                                           LevelCase{40, {0, 5.7f, -6.1f}}, LevelCase{41, {0, 6.2f, -6.7f}},
                                           LevelCase{100, {0, 6.2f, -6.7f}}),
                         [](const ::testing::TestParamInfo<LevelCase>& i) {
                             return i.param.total < 0 ? "LevelsMinus" + std::to_string(-i.param.total)
                                                      : "Levels" + std::to_string(i.param.total);
                         });

TEST_F(StageControllerTest, CameraBaseMoveTakesAThirdOfASecond)
{
    Stage s = MakeStage(true);
    Frames();
    s.ctrl->ChangeCameraPos(41);
    Frames(9);
    const Vec3 half = (Vec3(0, 5.0f, -5.0f) + Vec3(0, 6.2f, -6.7f)) * 0.5f;
    EXPECT_NEAR(tracker->GetBasePosition().y, half.y, 1e-4f);
    EXPECT_NEAR(tracker->GetBasePosition().z, half.z, 1e-4f);
}
