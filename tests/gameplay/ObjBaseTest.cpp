/*
 * Checks the state record and the restart pose that ObjBase keeps for its scene object. A probe
 * subclass republishes the inherited fields, and the fixture attaches it to a child of a shifted
 * and turned parent, so world and local poses differ. The pose is set before the component is
 * added, because creation is what captures it. The tests then enter states, step the scene at a
 * fixed 1/60 s and compare the fields. The last test builds its own scene, since it needs a
 * component whose creation never ran.
 */
#include <gtest/gtest.h>

#include "gameplay/ObjBase.h"
#include "platform/core/Scene.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 60.0f;

class ObjProbe : public ObjBase {
public:
    using ObjBase::m_phaseInt;
    using ObjBase::m_restartPos;
    using ObjBase::m_restartRot;
    using ObjBase::m_stateInt;
    using ObjBase::m_stateIntOld;
    using ObjBase::m_stateSec;
    using ObjBase::m_transform;

    int enterOnUpdateInFrame = -1;
    int frame = 0;
    void OnUpdate() override
    {
        // The count rises before the comparison, so the first update is frame 1. The default of -1
        // never matches, which keeps the other tests free of this state change.
        if (++frame == enterOnUpdateInFrame) SetStateInt(7);
    }
};

struct ObjBaseTest : ::testing::Test {
    Scene scene;
    SceneObject* parent = scene.CreateObject("parent");
    SceneObject* obj = nullptr;
    ObjProbe* probe = nullptr;

    void SetUp() override
    {
        parent->GetTransform().SetPosition({10, 0, 0});
        parent->GetTransform().SetRotation(Quat::Euler(0, 90, 0));
        obj = scene.CreateObject("obj", &parent->GetTransform());
        obj->GetTransform().SetLocalPosition({0, 1, 2});
        obj->GetTransform().SetLocalRotation(Quat::Euler(10, 0, 0));
        probe = obj->AddComponent<ObjProbe>();
    }
};

} // namespace

TEST_F(ObjBaseTest, CreationRecordsTheWorldPoseAndStartsInStateZero)
{
    EXPECT_EQ(probe->m_transform, &obj->GetTransform());
    EXPECT_EQ(probe->m_restartPos, obj->GetTransform().Position());
    EXPECT_EQ(probe->m_restartRot, obj->GetTransform().Rotation());
    EXPECT_EQ(probe->m_stateInt, 0);
    EXPECT_EQ(probe->m_stateIntOld, 0);
    EXPECT_EQ(probe->m_phaseInt, 0);
    EXPECT_EQ(probe->m_stateSec, 0.0f);
}

TEST_F(ObjBaseTest, RestartPutsBackTheCreationPoseOnly)
{
    const Vec3 pos = obj->GetTransform().Position();
    const Quat rot = obj->GetTransform().Rotation();
    probe->SetStateInt(4);
    probe->SetPhase(2);
    // Three steps put 3 * DT on the state timer, so the last check can tell a kept timer from one
    // that Restart cleared.
    scene.StepFrames(3, DT);

    obj->GetTransform().SetPosition({-5, 3, 40});
    obj->GetTransform().SetRotation(Quat::Euler(30, 60, 90));
    obj->GetTransform().SetLocalScale({2, 2, 2});
    // The parent moving too does not matter: the pose is restored in world space.
    parent->GetTransform().SetPosition({0, 0, 100});
    probe->Restart();

    EXPECT_EQ(obj->GetTransform().Position(), pos);
    EXPECT_LT(Quat::Angle(obj->GetTransform().Rotation(), rot), 0.01f);
    EXPECT_EQ(obj->GetTransform().LocalScale(), Vec3(2, 2, 2));
    EXPECT_EQ(obj->GetTransform().Parent(), &parent->GetTransform());
    EXPECT_EQ(probe->m_stateInt, 4);
    EXPECT_EQ(probe->m_phaseInt, 2);
    EXPECT_NEAR(probe->m_stateSec, 3 * DT, 1e-6f);
}

TEST_F(ObjBaseTest, StateChangesRestartTimerAndPhase)
{
    probe->SetStateInt(3);
    probe->SetPhase(9);
    scene.StepFrames(2, DT);
    probe->SetStateInt(5);
    EXPECT_EQ(probe->m_stateInt, 5);
    EXPECT_EQ(probe->m_stateIntOld, 3);
    EXPECT_EQ(probe->m_phaseInt, 0);
    EXPECT_EQ(probe->m_stateSec, 0.0f);
    // One step after the change must show exactly one DT. A timer that had kept running from state
    // 3 would show three.
    scene.Step(DT);
    EXPECT_NEAR(probe->m_stateSec, DT, 1e-7f);

    // Entering the current state again is a full change.
    probe->SetPhase(1);
    probe->SetStateInt(5);
    EXPECT_EQ(probe->m_stateIntOld, 5);
    EXPECT_EQ(probe->m_phaseInt, 0);
    EXPECT_EQ(probe->m_stateSec, 0.0f);

    probe->SetPhase(6);
    EXPECT_EQ(probe->m_phaseInt, 6);
    EXPECT_EQ(probe->m_stateInt, 5);
    EXPECT_EQ(probe->m_stateIntOld, 5);
}

TEST_F(ObjBaseTest, StateEnteredDuringAnUpdateAlreadyHasThatFramesTimeStep)
{
    probe->enterOnUpdateInFrame = 2;
    scene.StepFrames(2, DT);
    EXPECT_EQ(probe->m_stateInt, 7);
    // The second update enters state 7 and zeroes the timer, yet the frame ends at DT: the step's
    // time is added after OnUpdate. Without the reset it would read 2 * DT.
    EXPECT_NEAR(probe->m_stateSec, DT, 1e-7f);
}

TEST(ObjBaseLifetimeTest, RestartBeforeCreationLeavesTheObjectAlone)
{
    Scene scene;
    SceneObject* dormant = scene.CreateObject("dormant");
    // Deactivated before the component is added, so no creation pose gets recorded. The non-zero
    // position set below would expose a Restart that wrote a default pose.
    dormant->SetActive(false);
    auto* obj = dormant->AddComponent<ObjBase>();
    dormant->GetTransform().SetPosition({1, 2, 3});
    obj->Restart();
    EXPECT_EQ(dormant->GetTransform().Position(), Vec3(1, 2, 3));
}
