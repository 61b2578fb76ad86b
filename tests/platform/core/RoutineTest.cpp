// Routines resumed by the engine: when they wake up, and what ends them.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/device/Log.h"
#include "platform/resources/Reflect.h"

namespace td {
namespace {

constexpr float DT = 1.0f / 60.0f;

class RoutineOwner : public Component {};
TD_REGISTER_COMPONENT(RoutineOwner)

struct Rig {
    Scene scene;
    // Members are initialized in the order declared: `scene` must come before `host`, and `host`
    // before `owner` and `hostAlive`.
    SceneObject* host = scene.CreateObject("host");
    Component* owner = host->AddComponent<RoutineOwner>();
    std::vector<int64_t> steps;  // frame of each step
    bool finished = false;

    // Steps `count` times with `wait` between them; `during(i)` runs inside step i.
    Routine Counting(int count, float wait, std::function<void(int)> during = {})
    {
        for (int i = 0; i < count; ++i) {
            // Recorded before `during` runs, so a step that throws or destroys its own runner
            // still counts.
            steps.push_back(Time::FrameCount());
            if (during) during(i);
            // The last step waits too, so `finished` is set one wait after it.
            co_yield WaitForSeconds{wait};
        }
        finished = true;
    }
    // Tests may destroy the host, which leaves `host` dangling; the Ref turns false and RunnerLeft
    // then answers no.
    Ref<SceneObject> hostAlive{host};
    bool RunnerLeft() const { return hostAlive && hostAlive->GetComponent<RoutineRunner>() != nullptr; }
};

struct RoutineTest : ::testing::Test, Rig {};

TEST_F(RoutineTest, FirstStepAtOnceThenOnceTheGameTimeHasMovedOnByTheWait)
{
    RoutineRunner* runner = RoutineRunner::Start(*owner, Counting(3, 0.04f));
    ASSERT_NE(runner, nullptr);
    EXPECT_TRUE(runner->Running());
    scene.StepFrames(10, DT);
    // Two frames make 0.033 s, short of the wait, and three make 0.05 s, so a step falls on every
    // third frame. The resumption in frame 9 ends the routine.
    EXPECT_EQ(steps, (std::vector<int64_t>{0, 3, 6}));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(RunnerLeft());

    // A wait of zero still lets a frame pass, it never spins within one.
    steps.clear();
    RoutineRunner::Start(*owner, Counting(3, 0.0f));
    scene.StepFrames(3, DT);
    EXPECT_EQ(steps, (std::vector<int64_t>{10, 11, 12}));
}

TEST_F(RoutineTest, RoutineOverInItsFirstStepLeavesNothingBehind)
{
    // With no steps the body ends inside Start, which then has no runner to return.
    EXPECT_EQ(RoutineRunner::Start(*owner, Counting(0, 1.0f)), nullptr);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(RunnerLeft());
}

TEST_F(RoutineTest, WhatEndsARoutineEarly)
{
    const struct {
        const char* name;
        std::function<void(Rig&, RoutineRunner&)> between;  // after the first step
        std::function<void(Rig&, int)> during;              // inside every step
        // Cases acting between steps stop after step 0. Those acting inside step 1 have already
        // recorded it, which makes two.
        size_t stepsTaken;
    } cases[] = {
        {"Stop", [](Rig&, RoutineRunner& r) { r.Stop(); }, {}, 1},
        {"OwnerRemoved", [](Rig& t, RoutineRunner&) { DestroyImmediate(t.owner); }, {}, 1},
        {"ObjectDeactivatedAndBack",
         [](Rig& t, RoutineRunner&) {
             // Switching the object back on must not revive the routine.
             t.host->SetActive(false);
             t.host->SetActive(true);
         },
         {}, 1},
        {"StepDeactivatesItsObject", {}, [](Rig& t, int i) { if (i == 1) t.host->SetActive(false); }, 2},
        {"StepRemovesItsRunnerAtOnce", {},
         [](Rig& t, int i) { if (i == 1) DestroyImmediate(t.host->GetComponent<RoutineRunner>()); }, 2},
        {"StepRemovesItsObjectAtOnce", {}, [](Rig& t, int i) { if (i == 1) DestroyImmediate(t.host); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        std::function<void(int)> during;
        if (c.during) during = [&t, &c](int i) { c.during(t, i); };
        // Five steps without waits would finish well within the eight frames below, so a short
        // count shows the routine was ended.
        RoutineRunner* runner = RoutineRunner::Start(*t.owner, t.Counting(5, 0.0f, during));
        ASSERT_NE(runner, nullptr);
        if (c.between) c.between(t, *runner);
        t.scene.StepFrames(8, DT);
        EXPECT_EQ(t.steps.size(), c.stepsTaken);
        EXPECT_FALSE(t.finished);
        EXPECT_FALSE(t.RunnerLeft());
    }
}

TEST_F(RoutineTest, FirstStepErrorsReachTheCallerLaterOnesTheEngineLog)
{
    auto failing = [this](int failAt) {
        // `failAt` is captured by value because the routine runs on after this lambda has
        // returned.
        return Counting(3, 0.0f, [failAt](int i) {
            if (i == failAt) throw std::runtime_error("step " + std::to_string(i));
        });
    };
    EXPECT_THROW(RoutineRunner::Start(*owner, failing(0)), std::runtime_error);
    EXPECT_FALSE(RunnerLeft());

    // Step 0 succeeds inside Start; step 1 throws during StepFrames, where no caller can catch it,
    // so the error goes to the log and the runner is removed.
    RoutineRunner::Start(*owner, failing(1));
    EngineLog::StartCapture();
    scene.StepFrames(4, DT);
    const std::vector<std::string> log = EngineLog::Captured();
    EngineLog::StopCapture();
    EXPECT_EQ(log, (std::vector<std::string>{"routine on 'host' failed: step 1"}));
    EXPECT_FALSE(RunnerLeft());
}

TEST_F(RoutineTest, CopiesOfAnObjectDoNotCarryItsRoutines)
{
    RoutineRunner::Start(*owner, Counting(5, 0.0f));
    SceneObject* copy = scene.Instantiate(*host);
    scene.StepFrames(2, DT);
    EXPECT_EQ(copy->GetComponent<RoutineRunner>(), nullptr);
    // One step at the start and one in each of two frames. A routine carried by the copy would add
    // to the same vector.
    EXPECT_EQ(steps.size(), 3u);
}

} // namespace
} // namespace td
