/*
 * Adds timers to one scene object, advances the scene by hand in steps of 1/60 s, and checks in
 * which update a callback runs and when the timer disappears. Callbacks write to counters or a log
 * captured by reference, which the test reads after stepping. A Ref turns false once its object is
 * gone, so it can be tested where a raw pointer would dangle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motion/ComponentWaitTimer.h"
#include "platform/core/Scene.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 60.0f;

struct WaitTimerTest : ::testing::Test {
    // scene must stay declared before carrier, whose initialiser calls into it; members are built
    // in declaration order.
    Scene scene;
    SceneObject* carrier = scene.CreateObject("carrier");
};

} // namespace

TEST_F(WaitTimerTest, HalfSecondFiresInItsThirtyFirstUpdateAndRemovesItself)
{
    int fired = 0;
    Ref<ComponentWaitTimer> timer(ComponentWaitTimer::Add(*carrier, 0.5f, [&] { ++fired; }));
    for (int update = 1; update <= 30; ++update) {
        scene.Step(DT);
        ASSERT_EQ(fired, 0) << "update " << update;
    }
    // The 30th update took the remaining time to zero; the test before the subtraction makes the
    // callback wait for the next update.
    EXPECT_LE(timer->WaitSec, 0.0f);
    scene.Step(DT);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer);
    EXPECT_TRUE(carrier->IsAlive());
    scene.StepFrames(30, DT);
    EXPECT_EQ(fired, 1);
}

TEST_F(WaitTimerTest, ZeroOrNegativeWaitFiresInTheFirstUpdate)
{
    for (float wait : {0.0f, -1.0f}) {
        int fired = 0;
        ComponentWaitTimer::Add(*carrier, wait, [&] { ++fired; });
        scene.Step(DT);
        EXPECT_EQ(fired, 1) << "wait " << wait;
    }
}

TEST_F(WaitTimerTest, EachAddFormCallsItsOwnCallback)
{
    std::vector<std::string> log;
    ComponentWaitTimer::Add(*carrier, 0.0f, [&] { log.push_back("plain"); });
    ComponentWaitTimer::Add(*carrier, 0.0f, [&](SceneObject& o) { log.push_back("obj:" + o.Name()); });
    // The 42 is stored in the timer and handed back to the callback. ParamInt has to be read
    // before the step, because the timer is removed during it.
    ComponentWaitTimer* withInt = ComponentWaitTimer::Add(*carrier, 0.0f, 42, [&](int32_t v) { log.push_back("int:" + std::to_string(v)); });
    EXPECT_EQ(withInt->ParamInt, 42);
    scene.Step(DT);
    EXPECT_EQ(log, (std::vector<std::string>{"plain", "obj:carrier", "int:42"}));
    EXPECT_TRUE(carrier->GetComponents<ComponentWaitTimer>().empty());
}

TEST_F(WaitTimerTest, AllCallbacksOfOneTimerRunInOrderEvenWhenTheFirstRemovesTheCarrier)
{
    std::vector<std::string> log;
    ComponentWaitTimer* t = ComponentWaitTimer::Add(*carrier, 0.0f, [&] {
        log.push_back("plain");
        // Destroy takes effect later than this call, so the timer still reaches its other two
        // callbacks; the carrier is gone by the end of the step.
        Destroy(carrier);
    });
    t->FinishProcObj = [&](SceneObject&) { log.push_back("obj"); };
    t->FinishProcInt = [&](int32_t) { log.push_back("int"); };
    Ref<SceneObject> obj(carrier);
    scene.Step(DT);
    EXPECT_EQ(log, (std::vector<std::string>{"plain", "obj", "int"}));
    EXPECT_FALSE(obj);
}

TEST_F(WaitTimerTest, CallbackMayRemoveTheCarrierAtOnce)
{
    std::vector<std::string> log;
    ComponentWaitTimer* t = ComponentWaitTimer::Add(*carrier, 0.0f, [&] {
        log.push_back("plain");
        // Unlike Destroy, this removes the carrier and its timer while the callback is still
        // running, so the int callback set below is skipped.
        DestroyImmediate(carrier);
    });
    t->FinishProcInt = [&](int32_t) { log.push_back("int"); };
    scene.Step(DT);
    EXPECT_EQ(log, (std::vector<std::string>{"plain"}));
    EXPECT_TRUE(scene.RootObjects().empty());
}

TEST_F(WaitTimerTest, TimersOnOneObjectFireIndependently)
{
    int shortFired = 0, longFired = 0;
    ComponentWaitTimer::Add(*carrier, 0.1f, [&] { ++shortFired; });
    ComponentWaitTimer::Add(*carrier, 1.0f, [&] { ++longFired; });
    // 20 steps are about 0.33 s, past 0.1 s but short of 1 s; 50 more bring the total to about
    // 1.17 s.
    scene.StepFrames(20, DT);
    EXPECT_EQ(shortFired, 1);
    EXPECT_EQ(longFired, 0);
    scene.StepFrames(50, DT);
    EXPECT_EQ(shortFired, 1);
    EXPECT_EQ(longFired, 1);
}

TEST_F(WaitTimerTest, CancelledOrPausedTimersNeverCallBack)
{
    int cancelledFired = 0, pausedFired = 0;
    Ref<ComponentWaitTimer> cancelled(ComponentWaitTimer::Add(*carrier, 0.2f, [&] { ++cancelledFired; }));
    SceneObject* other = scene.CreateObject("other");
    Ref<ComponentWaitTimer> paused(ComponentWaitTimer::Add(*other, 0.2f, [&] { ++pausedFired; }));
    // Five steps are about 0.08 s, so both 0.2 s timers are still waiting when one is removed and
    // the other's object is switched off.
    scene.StepFrames(5, DT);
    DestroyImmediate(cancelled.Get());
    other->SetActive(false);
    EXPECT_FALSE(cancelled);
    scene.StepFrames(60, DT);
    EXPECT_EQ(cancelledFired, 0);
    EXPECT_EQ(pausedFired, 0);
    EXPECT_TRUE(paused);
}

TEST_F(WaitTimerTest, TimerWithoutCallbackStillRemovesItself)
{
    // Calling an empty std::function throws std::bad_function_call, so the timer has to check
    // before it calls.
    Ref<ComponentWaitTimer> timer(ComponentWaitTimer::Add(*carrier, 0.05f, std::function<void()>()));
    scene.StepFrames(10, DT);
    EXPECT_FALSE(timer);
}
