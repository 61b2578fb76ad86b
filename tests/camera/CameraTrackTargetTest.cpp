/*
 * Checks how a tracking camera is placed from its target, its base offset and its base rotation,
 * and how lag, base changes and target switches spread a move over several frames. Cameras are
 * built from JSON, given a target through SetTarget, and then observed while the scene is stepped
 * by a fixed time. Running tweens are counted as components on the camera's object, which shows
 * whether a change was immediate, started a tween or replaced one. The last tests cover a helper
 * that copies one tracker's target to another, and a component that widens the view on narrow
 * screens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "camera/CameraAspectSetting.h"
#include "camera/CameraTrackTarget.h"
#include "camera/CameraTrackTargetCopyMainCamera.h"
#include "motion/LerpController.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

// Durations in the tests turn into frame counts through this step: 0.3 s is 18 frames and 2.5 s is
// 150.
constexpr float DT = 1.0f / 60.0f;

// A tolerance of 0 demands exactly equal coordinates, which the tests use where the camera must
// not have been touched at all.
void ExpectVecNear(Vec3 actual, Vec3 expected, float tol, const std::string& what = "")
{
    EXPECT_NEAR(actual.x, expected.x, tol) << what;
    EXPECT_NEAR(actual.y, expected.y, tol) << what;
    EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// The scene owns the objects the helpers create, so the pointers and references they return are
// valid only until that object is destroyed. The template member holds the latest camera template,
// and each MakeCamera call replaces it.
struct CameraTest : ::testing::Test {
    Scene scene;
    std::shared_ptr<Template> tpl;

    // A camera object built from data, so the configuration is in place before its creation hook.
    CameraTrackTarget* MakeCamera(const std::string& trackerFields, const std::string& name = "Cam",
                                  const std::string& base = "[0, 5, -5]", const std::string& position = "[0, 0, 0]")
    {
        // The extra fields are pasted in as raw JSON, so they must be complete pairs such as
        // "m_fixX": true. The comma before them is added only when there are some, since a
        // trailing comma would not be valid JSON.
        tpl = Resources::ParseTemplate(R"({"name": ")" + name + R"(", "position": )" + position +
                                           R"(, "components": [{"type": "Camera"},
            {"type": "CameraTrackTarget", "m_basePosition": )" + base + R"(, "m_baseRotation": [30, 0, 0])" +
                                           (trackerFields.empty() ? "" : ", " + trackerFields) + "}]}",
                                       name + ".json");
        return scene.Instantiate(*tpl->Root())->GetComponent<CameraTrackTarget>();
    }
    Transform& Target(const std::string& name = "Target", Vec3 pos = {})
    {
        Transform& t = scene.CreateObject(name)->GetTransform();
        t.SetPosition(pos);
        return t;
    }
    // Each tween is a LerpController on the camera's own object, so the component count is the
    // number still running.
    static int TweensOn(const Component& c) { return static_cast<int>(c.Object().GetComponents<LerpController>().size()); }
};

} // namespace

// The target moves before each step and the camera must match it after that same step, so a delay
// of even one frame fails. At frame 30 the target is at (3, 1.5, 1.8) and the camera at (3, 6.5,
// -3.2).
TEST_F(CameraTest, WithoutLagTheCameraSitsAtTargetPlusBaseUnderTheBaseRotation)
{
    CameraTrackTarget* cam = MakeCamera("");
    Transform& target = Target();
    cam->SetTarget(&target);
    ExpectVecNear(cam->GetTransform().Position(), {0, 5, -5}, 1e-5f, "placed by SetTarget itself");
    for (int frame = 1; frame <= 30; ++frame) {
        target.SetPosition({0.1f * frame, 0.05f * frame, 0.06f * frame});
        scene.Step(DT);
        ExpectVecNear(cam->GetTransform().Position(), target.Position() + Vec3(0, 5, -5), 1e-5f,
                      "frame " + std::to_string(frame));
    }
    EXPECT_TRUE(cam->GetTransform().Rotation() == Quat::Euler(30, 0, 0));
    EXPECT_EQ(TweensOn(*cam), 0);
}

// On a fixed axis the target's coordinate is ignored and the base value is used alone. With the
// target at (4, 1, 2), x stays 0 while y becomes 1 + 5 = 6 and z becomes 2 - 5 = -3.
TEST_F(CameraTest, FixedAxisStaysAtTheBaseCoordinate)
{
    CameraTrackTarget* cam = MakeCamera(R"("m_fixX": true)");
    Transform& target = Target("Target", {3, 0, 0});
    cam->SetTarget(&target);
    for (float x : {-2.0f, 0.5f, 4.0f}) {
        target.SetPosition({x, 1, 2});
        scene.Step(DT);
        ExpectVecNear(cam->GetTransform().Position(), {0, 6, -3}, 1e-5f);
    }
}

// Without a target the tracker must not write the position, so one set by hand survives. The same
// must hold after the target's object is destroyed.
TEST_F(CameraTest, NoTargetLeavesTheCameraWhereItIs)
{
    CameraTrackTarget* cam = MakeCamera("");
    cam->GetTransform().SetPosition({1, 2, 3});
    scene.StepFrames(3);
    ExpectVecNear(cam->GetTransform().Position(), {1, 2, 3}, 0.0f);

    Ref<SceneObject> gone(&Target("Gone").Object());
    cam->SetTarget(&gone->GetTransform());
    scene.DestroyImmediate(gone.Get());
    // Read after the removal, because SetTarget has already moved the camera away from (1, 2, 3).
    const Vec3 before = cam->GetTransform().Position();
    scene.StepFrames(3);
    ExpectVecNear(cam->GetTransform().Position(), before, 0.0f, "a removed target counts as none");
    EXPECT_EQ(cam->TargetTransfrom(), nullptr);
}

// A lagging axis covers (0.1 + frame time) of the remaining distance per frame, so a target moving
// at a steady speed is trailed by speed / (0.1 + frame time).
struct LagCase {
    float stepPerFrame;
    float dt;
    // The gap settles where one frame's catching up equals one frame's movement: 0.514 * (0.1 +
    // 1/60) is about 0.06.
    float expectedGap;
};

class CameraLagTest : public CameraTest, public ::testing::WithParamInterface<LagCase> {};

TEST_P(CameraLagTest, SteadyTargetIsTrailedBySpeedOverTheLagRate)
{
    const LagCase c = GetParam();
    CameraTrackTarget* cam = MakeCamera(R"("m_chaseTimeLagZ": true)");
    Transform& target = Target();
    cam->SetTarget(&target);
    // Ten seconds: long enough for the gap to settle to within a hair.
    const int frames = static_cast<int>(std::lround(10.0f / c.dt));
    // Ten seconds are 600 frames at 1/60 and 300 at 1/30, rounded so that a float quotient just
    // below the whole number does not lose a frame. The target is moved before each step, so the
    // gap measured at the end includes its newest movement.
    for (int frame = 1; frame <= frames; ++frame) {
        target.SetPosition({0, 0, c.stepPerFrame * frame});
        scene.Step(c.dt);
    }
    // The base z is -5, so this is where a camera without lag would stand.
    const float desired = target.Position().z - 5.0f;
    EXPECT_NEAR(desired - cam->GetTransform().Position().z, c.expectedGap, 2e-3f);
    // The other axes follow rigidly.
    EXPECT_NEAR(cam->GetTransform().Position().y, 5.0f, 1e-5f);
    EXPECT_EQ(TweensOn(*cam), 1) << "one retargeted tween, never a pile of them";
}

INSTANTIATE_TEST_SUITE_P(Table, CameraLagTest,
                         ::testing::Values(LagCase{0.06f, 1.0f / 60.0f, 0.06f / (0.1f + 1.0f / 60.0f)},  // ≈ 0.514
                                           LagCase{0.03f, 1.0f / 60.0f, 0.03f / (0.1f + 1.0f / 60.0f)},
                                           LagCase{0.12f, 1.0f / 30.0f, 0.12f / (0.1f + 1.0f / 30.0f)}),  // 0.9
                         [](const ::testing::TestParamInfo<LagCase>& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // fractions are scaled to whole numbers: the first case becomes
                             // Step60mmAt60fps.
                             return "Step" + std::to_string(std::lround(i.param.stepPerFrame * 1000)) + "mmAt" +
                                    std::to_string(std::lround(1.0f / i.param.dt)) + "fps";
                         });

// The camera starts at z = -20, fifteen units behind its place, and SetTarget must leave it there
// instead of snapping it. Four seconds of steps then close the distance to well below the
// tolerance.
TEST_F(CameraTest, LaggingAxisStartsFromWhereTheCameraStands)
{
    CameraTrackTarget* cam = MakeCamera(R"("m_chaseTimeLagZ": true)", "Cam", "[0, 5, -5]", "[0, 5, -20]");
    Transform& target = Target();
    cam->SetTarget(&target);
    EXPECT_NEAR(cam->GetTransform().Position().z, -20.0f, 1e-5f);
    EXPECT_NEAR(cam->GetTransform().Position().y, 5.0f, 1e-5f);
    scene.StepFrames(240);
    EXPECT_NEAR(cam->GetTransform().Position().z, -5.0f, 1e-3f);
}

TEST_F(CameraTest, LagTweenTakesAJumpSnapsATinyStepAndRunsOutWhenTheTargetRests)
{
    CameraTrackTarget* cam = MakeCamera(R"("m_chaseTimeLagZ": true)", "Cam", "[0, 5, -5]", "[0, 5, -5]");
    Transform& target = Target();
    cam->SetTarget(&target);
    EXPECT_EQ(TweensOn(*cam), 0) << "already in place";

    // The desired z is -4.9995, only 0.0005 from the camera, so it is set directly and no tween is
    // started.
    target.SetPosition({0, 0, 0.0005f});
    scene.Step(DT);
    EXPECT_NEAR(cam->GetTransform().Position().z, -4.9995f, 1e-6f) << "within 0.001 the axis snaps";
    EXPECT_EQ(TweensOn(*cam), 0);

    // The desired z becomes 2 - 5 = -3. The step that notices the jump starts the tween but does
    // not yet move the camera; the following steps do.
    target.SetPosition({0, 0, 2});
    scene.Step(DT);
    EXPECT_NEAR(cam->GetTransform().Position().z, -4.9995f, 1e-6f) << "the jump is only handed to a tween";
    EXPECT_EQ(TweensOn(*cam), 1);
    scene.StepFrames(180);
    EXPECT_NEAR(cam->GetTransform().Position().z, -3.0f, 1e-3f);
    EXPECT_EQ(TweensOn(*cam), 0) << "a tween nobody retargets removes itself";
}

// While stopped, the target's movement is not followed, and none of it is replayed later. This
// camera has no lag, so the first step after the release puts it straight at z = 4 - 5 = -1.
TEST_F(CameraTest, StoppedCameraStaysWhileTheTargetMovesAndResumesOnRequest)
{
    CameraTrackTarget* cam = MakeCamera("");
    Transform& target = Target();
    cam->SetTarget(&target);
    cam->SetPositionStop(true);
    target.SetPosition({0, 0, 4});
    scene.StepFrames(5);
    ExpectVecNear(cam->GetTransform().Position(), {0, 5, -5}, 1e-5f);
    cam->SetPositionStop(false);
    scene.Step(DT);
    ExpectVecNear(cam->GetTransform().Position(), {0, 5, -1}, 1e-5f);
}

TEST_F(CameraTest, ChangeBasePositionIgnoresTheSameValueAndRestartsFromAPartlyMovedBase)
{
    CameraTrackTarget* cam = MakeCamera("");
    Transform& target = Target();
    cam->SetTarget(&target);

    // Asking for the base already in use must not start a tween.
    cam->ChangeBasePosition({0, 5, -5}, 0.3f);
    EXPECT_EQ(TweensOn(*cam), 0);

    cam->ChangeBasePosition({0, 6, -6}, 0.3f);
    scene.StepFrames(9);  // 0.15 s: half way
    const Vec3 mid = cam->GetBasePosition();
    ExpectVecNear(mid, {0, 5.5f, -5.5f}, 1e-4f);

    // The new change starts from the half-way base, not from the old start or the old goal. Its
    // first frame covers DT / 0.3 = 1/18 of the remaining 1.5 units, which takes y from 5.5 to
    // about 5.583.
    cam->ChangeBasePosition({0, 7, -7}, 0.3f);
    EXPECT_EQ(TweensOn(*cam), 1) << "the running change is replaced, not joined";
    scene.Step(DT);
    ExpectVecNear(cam->GetBasePosition(), mid + (Vec3(0, 7, -7) - mid) * (DT / 0.3f), 1e-4f);
    // With the step above this makes 21 frames, past the 18 that 0.3 s needs.
    scene.StepFrames(20);
    ExpectVecNear(cam->GetBasePosition(), {0, 7, -7}, 1e-5f);
    ExpectVecNear(cam->GetTransform().Position(), {0, 7, -7}, 1e-5f);

    // The reset takes effect in the call itself, with no step in between.
    cam->ResetBasePosition();
    ExpectVecNear(cam->GetBasePosition(), {0, 5, -5}, 0.0f);
}

// The getter reports the new base rotation at once, while the transform turns towards it over the
// duration.
TEST_F(CameraTest, ChangeBaseRotationTurnsTheCameraOverItsDuration)
{
    CameraTrackTarget* cam = MakeCamera("");
    cam->SetTarget(&Target());
    cam->ChangeBaseRotation({10, 0, 0}, 0.5f);
    EXPECT_EQ(cam->GetBaseRotation(), Vec3(10, 0, 0));
    // Evenly from 30 to 10 degrees over the half second, not in a jump.
    const Quat from = Quat::Euler(30, 0, 0);
    // The turn is 20 / 30, or about 0.667 degrees per frame, so the tolerance of 0.7 allows for a
    // difference of one frame but not for a jump. At frame 15 the expected angle from the start is
    // 10 degrees.
    for (int frame = 1; frame <= 30; ++frame) {
        scene.Step(DT);
        const float t = std::min(static_cast<float>(frame) * DT / 0.5f, 1.0f);
        EXPECT_NEAR(Quat::Angle(cam->GetTransform().Rotation(), from), 20.0f * t, 0.7f) << "frame " << frame;
    }
    scene.StepFrames(10);
    EXPECT_TRUE(cam->GetTransform().Rotation() == Quat::Euler(10, 0, 0));
    // Despite its name, this also restores the base rotation from the template.
    cam->ResetBasePosition();
    scene.Step(DT);
    EXPECT_TRUE(cam->GetTransform().Rotation() == Quat::Euler(30, 0, 0));
}

// The glide adds an offset to the new target's framing: it starts as old framing minus new, here
// (-10, 0, -20), and shrinks to zero. Half way, (10, 5, 15) plus (-5, 0, -10) gives (5, 5, 5).
TEST_F(CameraTest, SwitchingTargetsGlidesFromTheOldFramingOverTwoAndAHalfSeconds)
{
    CameraTrackTarget* cam = MakeCamera("");
    Transform& first = Target("First", {0, 0, 0});
    Transform& second = Target("Second", {10, 0, 20});
    cam->SetTarget(&first);

    cam->SetTarget(&first);
    EXPECT_FALSE(cam->IsTargetChanging()) << "the same target never glides";

    cam->SetTarget(&second);
    EXPECT_TRUE(cam->IsTargetChanging());
    ExpectVecNear(cam->GetTransform().Position(), {0, 5, -5}, 1e-4f, "still framing the old target");
    scene.StepFrames(75);  // 1.25 s: half the glide
    ExpectVecNear(cam->GetTransform().Position(), {5, 5, 5}, 1e-3f);
    // 151 frames in all, one more than the 150 of the glide, so rounding in the summed time cannot
    // leave it unfinished.
    scene.StepFrames(76);
    EXPECT_FALSE(cam->IsTargetChanging());
    ExpectVecNear(cam->GetTransform().Position(), {10, 5, 15}, 1e-4f);
}

// The second glide takes over the offset, but the first one still runs and ends the glide when it
// completes, 2.5 s after it began.
TEST_F(CameraTest, ASecondSwitchDuringAGlideIsEndedByTheFirstGlidesCompletion)
{
    CameraTrackTarget* cam = MakeCamera("");
    Transform& first = Target("First", {0, 0, 0});
    Transform& second = Target("Second", {10, 0, 0});
    Transform& third = Target("Third", {10, 0, 10});
    cam->SetTarget(&first);
    cam->SetTarget(&second);
    scene.StepFrames(75);
    // The first glide has brought x only to about 5, but the new offset is taken from the second
    // target's full framing, so the camera moves to x = 10 at once.
    cam->SetTarget(&third);
    ExpectVecNear(cam->GetTransform().Position(), {10, 5, -5}, 1e-4f, "framing the second target");
    scene.StepFrames(37);
    EXPECT_TRUE(cam->IsTargetChanging());
    ExpectVecNear(cam->GetTransform().Position(), {10, 5, -5 + 10 * 37 / 150.0f}, 1e-2f, "the second glide's offset");
    // This is frame 152 of the first glide but only 77 of the second, whose own offset would still
    // put z near 0.13. Ending the glide drops that offset, so z is 5.
    scene.StepFrames(40);
    EXPECT_FALSE(cam->IsTargetChanging());
    ExpectVecNear(cam->GetTransform().Position(), {10, 5, 5}, 1e-4f);
}

// A removed target has no framing to glide from, so the camera is placed at the new one within
// SetTarget: z = 1 - 5 = -4.
TEST_F(CameraTest, ANewTargetAfterTheOldOneWasRemovedSwitchesWithoutAGlide)
{
    CameraTrackTarget* cam = MakeCamera("");
    SceneObject* old = &Target("Old", {0, 0, 50}).Object();
    cam->SetTarget(&old->GetTransform());
    scene.DestroyImmediate(old);
    Transform& fresh = Target("Fresh", {0, 0, 1});
    cam->SetTarget(&fresh);
    EXPECT_FALSE(cam->IsTargetChanging());
    ExpectVecNear(cam->GetTransform().Position(), {0, 5, -4}, 1e-5f);
}

TEST_F(CameraTest, CopyCameraFollowsWhatTheMainTrackerFollows)
{
    CameraTrackTarget* mainCam = MakeCamera("", "Main");
    CameraTrackTarget* second = MakeCamera("", "Second", "[0, 2, -2]");
    Transform& a = Target("A", {1, 0, 0});
    Transform& b = Target("B", {-1, 0, 0});
    mainCam->SetTarget(&a);

    SceneObject* copyObj = scene.CreateObject("Copy");
    // Kept inactive while the two references are filled in, so that activation happens with both
    // in place.
    copyObj->SetActive(false);
    auto* copy = copyObj->AddComponent<CameraTrackTargetCopyMainCamera>();
    copy->m_myCamera = Ref<CameraTrackTarget>(second);
    copy->m_copyTargetCamera = Ref<CameraTrackTarget>(mainCam);
    copyObj->SetActive(true);
    scene.Step(DT);
    EXPECT_EQ(second->TargetTransfrom(), &a);

    // The copy is made during a step, so a change of the main target reaches the second tracker
    // with the next one.
    mainCam->SetTarget(&b);
    scene.Step(DT);
    EXPECT_EQ(second->TargetTransfrom(), &b);
    EXPECT_TRUE(copyObj->ActiveSelf());

    // A removed target counts as none, so losing it is a change too.
    scene.DestroyImmediate(&b.Object());
    scene.Step(DT);
    EXPECT_EQ(second->TargetTransfrom(), nullptr);
}

TEST_F(CameraTest, CopyCameraSwitchesItselfOffForVideoAdsOrWithoutASource)
{
    CameraTrackTarget* mainCam = MakeCamera("");
    // Each round isolates one reason: the first has a source camera and is switched off by its
    // type alone, the second keeps the default type and lacks only the source.
    for (bool videoAds : {true, false}) {
        SceneObject* copyObj = scene.CreateObject(videoAds ? "Ads" : "NoSource");
        auto* copy = copyObj->AddComponent<CameraTrackTargetCopyMainCamera>();
        copy->m_myCamera = Ref<CameraTrackTarget>(mainCam);
        if (videoAds) {
            copy->m_copyTargetCamera = Ref<CameraTrackTarget>(mainCam);
            copy->m_cameraType = CameraTrackTargetCopyMainCamera::CameraType::VideoAds;
        }
        scene.Step(DT);
        EXPECT_FALSE(copyObj->ActiveSelf()) << (videoAds ? "video ads" : "no source camera");
    }
}

struct AspectCase {
    Vec2 screen;
    bool orthographic;
    float expected;  // field of view, or orthographic size
};

class CameraAspectTest : public ::testing::TestWithParam<AspectCase> {
protected:
    // The screen size is global and outlives the test, so it is put back for those that follow.
    void TearDown() override { Screen::SetSize({Screen::REFERENCE_WIDTH, Screen::REFERENCE_HEIGHT}); }
};

TEST_P(CameraAspectTest, NarrowScreensWidenTheViewOthersKeepIt)
{
    const AspectCase c = GetParam();
    Screen::SetSize(c.screen);
    Scene scene;
    SceneObject* obj = scene.CreateObject("Cam");
    obj->SetActive(false);
    auto* cam = obj->AddComponent<Camera>();
    cam->m_orthographic = c.orthographic;
    cam->m_fieldOfView = 60.0f;
    cam->m_orthographicSize = 5.0f;
    obj->AddComponent<CameraAspectSetting>();
    // The camera's values must be set before this, because activation alone applies the aspect;
    // the scene is never stepped.
    obj->SetActive(true);
    EXPECT_NEAR(c.orthographic ? cam->OrthographicSize() : cam->FieldOfView(), c.expected, 0.05f);
}

// The scale is the screen's height per width over that of the design: (2340 / 1080) / (1920 /
// 1080) = 1.21875. An orthographic size is multiplied by it directly, but for a field of view it
// multiplies the tangent of the half angle: 2 * atan(tan(30°) * 1.21875) is about 70.3, not 60 *
// 1.21875 = 73.1.
INSTANTIATE_TEST_SUITE_P(Table, CameraAspectTest,
                         ::testing::Values(AspectCase{{1080, 2340}, false, 70.3f},   // 9:19.5, scale 1.21875
                                           AspectCase{{1080, 1920}, false, 60.0f},   // the design aspect
                                           AspectCase{{1200, 1800}, false, 60.0f},   // 2:3: scale clamped to 1
                                           AspectCase{{1080, 2340}, true, 5.0f * 1.21875f},
                                           AspectCase{{1920, 1080}, true, 5.0f},
                                           AspectCase{{0, 0}, false, 60.0f}),  // no size reported yet
                         [](const ::testing::TestParamInfo<AspectCase>& i) {
                             // The projection is part of the name because 1080x2340 appears with
                             // both, and names must be unique within the suite.
                             return std::to_string(std::lround(i.param.screen.x)) + "x" +
                                    std::to_string(std::lround(i.param.screen.y)) +
                                    (i.param.orthographic ? "Orthographic" : "Perspective");
                         });
