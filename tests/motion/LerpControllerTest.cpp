/*
 * Plays float, vector and rotation tweens on scene objects and checks the values their callbacks
 * receive while the scene is stepped at 1/60 s. The fixture logs float callbacks in one shared
 * list, so a test can compare the number of calls with the number of updates as well as the
 * values. A tween hands over an interpolated value per update, flags the last one as complete and
 * is then removed from its object. Further tests interrupt that path by retargeting, completing,
 * deactivating or destroying in mid-run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "motion/LerpController.h"
#include "platform/core/Scene.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 60.0f;

// Arguments of one float callback; complete is true in the call that delivers the end value.
struct FloatCall {
    float value;
    bool complete;
};

struct LerpTest : ::testing::Test {
    Scene scene;
    SceneObject* carrier = scene.CreateObject("carrier");
    std::vector<FloatCall> calls;

    // Starts a float tween on the shared carrier that appends to calls. The returned pointer
    // dangles once the tween finishes, so tests that look at it afterwards wrap it in a Ref.
    LerpController* PlayFloat(float start, float end, float sec)
    {
        return LerpController::Play(*carrier, start, end, sec, [this](float v, bool done) { calls.push_back({v, done}); });
    }
};

} // namespace

TEST_F(LerpTest, FloatTweenRisesFrameByFrameAndEndsOnTheEndValue)
{
    Ref<LerpController> tween(PlayFloat(0.0f, 10.0f, 1.0f));
    // Sixty float steps of 1/60 s add up to just under one second, so the end value arrives with
    // the 61st update.
    for (int frame = 1; frame <= 60; ++frame) {
        scene.Step(DT);
        ASSERT_EQ(calls.size(), static_cast<size_t>(frame));
        EXPECT_NEAR(calls.back().value, 10.0f * frame / 60.0f, 1e-4f) << "frame " << frame;
        EXPECT_FALSE(calls.back().complete) << "frame " << frame;
        EXPECT_TRUE(tween) << "frame " << frame;
    }
    scene.Step(DT);
    ASSERT_EQ(calls.size(), 61u);
    // Compared exactly, because the last call must deliver the end value itself and not an
    // interpolation close to it.
    EXPECT_EQ(calls.back().value, 10.0f);
    EXPECT_TRUE(calls.back().complete);
    EXPECT_FALSE(tween) << "removed after the frame it completed in";
    EXPECT_TRUE(carrier->IsAlive());

    scene.StepFrames(5);
    EXPECT_EQ(calls.size(), 61u);
}

TEST_F(LerpTest, FirstValueIsOneFrameIntoTheTweenEvenWhenRetargetedBeforeItStarted)
{
    LerpController* tween = PlayFloat(0.0f, 10.0f, 1.0f);
    // The reset made before the first frame is discarded when the tween starts.
    tween->ChangeValue(3.0f, 7.0f, 0.5f);
    scene.Step(DT);
    ASSERT_EQ(calls.size(), 1u);
    // The new ends 3 and 7 are kept but the reset to half the duration is not: the value is 3 +
    // 4/60, about 3.07, where a kept reset would give about 5.07.
    EXPECT_NEAR(calls[0].value, 3.0f + 4.0f * DT, 1e-5f);
}

struct ChangeValueCase {
    const char* name;
    int framesBefore;
    // Fraction of the duration to which the elapsed time is set. Zero or a negative number leaves
    // the elapsed time alone.
    float resetRate;
    float expectedValue;
    bool expectedComplete;
};
// Shown in test listings in place of the raw bytes of the case.
void PrintTo(const ChangeValueCase& c, std::ostream* os) { *os << c.name; }

class LerpChangeValueTest : public LerpTest, public ::testing::WithParamInterface<ChangeValueCase> {};

// The tween lasts 1 s, so a fraction of the duration and a time in seconds are the same number
// here. Clearing the log after the retarget leaves just the one callback under test.
TEST_P(LerpChangeValueTest, NextCallbackFollowsTheNewSegment)
{
    const ChangeValueCase& c = GetParam();
    LerpController* tween = PlayFloat(0.0f, 10.0f, 1.0f);
    scene.StepFrames(c.framesBefore, DT);
    tween->ChangeValue(3.0f, 7.0f, c.resetRate);
    calls.clear();
    scene.Step(DT);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0].value, c.expectedValue, 1e-4f);
    EXPECT_EQ(calls[0].complete, c.expectedComplete);
}

// After 30 updates, a reset to 0.1 gives 3 + 4 * (0.1 + 1/60), about 3.47, while keeping the time
// gives 3 + 4 * 31/60, about 5.07. In the zero row 12 updates are kept, giving about 3.87;
// treating zero as a restart would give about 3.07. The case names become test names, so they must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LerpChangeValueTest,
    ::testing::Values(
        // The camera's retarget: back to a tenth of the duration, then one more frame.
        ChangeValueCase{"ResetToATenth", 30, 0.1f, 3.0f + 4.0f * (0.1f + DT), false},
        ChangeValueCase{"NoResetKeepsElapsedTime", 30, -1.0f, 3.0f + 4.0f * (31.0f / 60.0f), false},
        ChangeValueCase{"ZeroRateKeepsElapsedTime", 12, 0.0f, 3.0f + 4.0f * (13.0f / 60.0f), false},
        ChangeValueCase{"RateAboveOneCompletesAtTheEnd", 5, 2.0f, 7.0f, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LerpTest, SetCompleteStopsCallbacksAndRemovesTheTween)
{
    Ref<LerpController> tween(PlayFloat(0.0f, 1.0f, 1.0f));
    scene.StepFrames(2, DT);
    ASSERT_EQ(calls.size(), 2u);
    // Completing from outside does not send a final callback with the end value; the next update
    // just removes the tween.
    tween->SetComplete();
    scene.Step(DT);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(tween);
}

TEST_F(LerpTest, RemovedAtOnceOrCarrierDeactivatedMeansNoMoreCallbacks)
{
    Ref<LerpController> removed(PlayFloat(0.0f, 1.0f, 0.5f));
    SceneObject* other = scene.CreateObject("other");
    int otherCalls = 0;
    Ref<LerpController> paused(LerpController::Play(*other, 0.0f, 1.0f, 0.5f, [&](float, bool) { ++otherCalls; }));
    scene.StepFrames(3, DT);

    DestroyImmediate(removed.Get());
    other->SetActive(false);
    // 60 steps are 1 s, twice the duration, so a tween that was still running would have finished
    // and added calls.
    scene.StepFrames(60, DT);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(otherCalls, 3);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(paused) << "a deactivated carrier keeps its tween, it just does not run";
    EXPECT_FALSE(paused->IsComplete());
}

TEST_F(LerpTest, CallbackMayRemoveItsCarrierAtOnce)
{
    int objCalls = 0;
    // The tween is destroyed inside its own callback, so the controller must not touch its own
    // members once the callback returns. A second call would also destroy a dangling pointer.
    LerpController::Play(*carrier, 0.0f, 1.0f, 1.0f, [&](float, bool) { DestroyImmediate(carrier); });
    SceneObject* second = scene.CreateObject("second");
    LerpController::Play(*second, 0.0f, 1.0f, 1.0f, [&](SceneObject& o, float, bool) {
        ++objCalls;
        DestroyImmediate(&o);
    });
    scene.StepFrames(3, DT);
    EXPECT_EQ(objCalls, 1);
    EXPECT_EQ(scene.RootObjects().size(), 0u);
}

TEST_F(LerpTest, VectorTweenStaysOnTheSegment)
{
    const Vec3 start{1, 2, 3}, end{-3, 6, 3};
    std::vector<Vec3> values;
    bool lastComplete = false;
    LerpController::Play(*carrier, start, end, 0.25f, [&](Vec3 v, bool done) {
        values.push_back(v);
        lastComplete = done;
    });
    scene.StepFrames(30, DT);
    ASSERT_GE(values.size(), 15u);
    const Vec3 seg = end - start;
    const float len2 = Vec3::Dot(seg, seg);
    float previous = 0.0f;
    for (const Vec3& v : values) {
        Vec3 d = v - start;
        EXPECT_NEAR(Vec3::Cross(d, seg).Magnitude(), 0.0f, 1e-4f);
        // Position along the segment, 0 at start and 1 at end. Here seg is (-4, 4, 0) and len2 is
        // 32, so the midpoint offset (-2, 2, 0) gives 16 / 32 = 0.5. As previous begins at 0, the
        // first value must already have left the start.
        float along = Vec3::Dot(d, seg) / len2;
        EXPECT_GT(along, previous);
        EXPECT_LE(along, 1.0f + 1e-6f);
        previous = along;
    }
    EXPECT_EQ(values.back().x, end.x);
    EXPECT_EQ(values.back().y, end.y);
    EXPECT_EQ(values.back().z, end.z);
    EXPECT_TRUE(lastComplete);
}

TEST_F(LerpTest, RotationTweenTakesTheShortWayAndEndsOnTheEndRotation)
{
    // The same 90° turn given with the opposite sign: the tween still turns 90°, not 270°.
    Quat end = Quat::Euler(0, 90, 0);
    // A quaternion and its negation describe the same rotation, but the negated one has a negative
    // dot product with the identity, which sends a plain interpolation the long way round.
    Quat negatedEnd{-end.x, -end.y, -end.z, -end.w};
    std::vector<Quat> values;
    bool lastComplete = false;
    LerpController::Play(*carrier, Quat::Identity(), negatedEnd, 0.5f, [&](Quat q, bool done) {
        values.push_back(q);
        lastComplete = done;
    });
    scene.StepFrames(40, DT);
    ASSERT_GE(values.size(), 30u);
    EXPECT_TRUE(lastComplete);
    // Index 14 is the 15th update, 0.25 s into 0.5 s, so half of the turn is done. The long way
    // would be 135° in the other direction at this point.
    EXPECT_LT(Quat::Angle(values[14], Quat::Euler(0, 45, 0)), 0.05f);
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GE(Quat::Angle(values[i], Quat::Identity()) + 1e-3f, Quat::Angle(values[i - 1], Quat::Identity()));
    EXPECT_LT(Quat::Angle(values.back(), end), 1e-3f);
}

TEST_F(LerpTest, ObjectCallbacksReceiveTheCarrier)
{
    std::vector<SceneObject*> seen;
    bool floatDone = false, vecDone = false, quatDone = false;
    LerpController::Play(*carrier, 0.0f, 1.0f, 0.1f, [&](SceneObject& o, float, bool done) {
        seen.push_back(&o);
        floatDone = done;
    });
    LerpController::Play(*carrier, Vec3::Zero(), Vec3::One(), 0.1f, [&](SceneObject& o, Vec3, bool done) {
        seen.push_back(&o);
        vecDone = done;
    });
    LerpController::Play(*carrier, Quat::Identity(), Quat::Euler(0, 30, 0), 0.1f, [&](SceneObject& o, Quat, bool done) {
        seen.push_back(&o);
        quatDone = done;
    });
    // 0.1 s is about six steps, so ten are enough for the three tweens to finish. Each done flag
    // keeps the value from its tween's last call.
    scene.StepFrames(10, DT);
    ASSERT_FALSE(seen.empty());
    for (SceneObject* o : seen) EXPECT_EQ(o, carrier);
    EXPECT_TRUE(floatDone && vecDone && quatDone);
    EXPECT_TRUE(carrier->GetComponents<LerpController>().empty());
}
