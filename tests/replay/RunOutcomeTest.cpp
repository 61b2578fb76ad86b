// Every attempt on the real game ends, whatever the finger does: a runner stuck at a ledge, a
// runner thrown at a side wall, a finger that comes back after a game over.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/StageController.h"
#include "game/GameHooks.h"
#include "gameplay/ObjRunner.h"
#include "host/BootScene.h"
#include "host/TouchTracks.h"
#include "platform/input/Touch.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

// The headless player's picture.
constexpr int W = 540, H = 960;

// The game booted headless at `stage`, with the finger scripted frame by frame.
struct Game {
    std::unique_ptr<Scene> scene;
    std::string error;
    bool held = false;

    explicit Game(int stage)
    {
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        Resources::ClearCache();
        Input::Reset();
        scene = LoadBootScene(error);
        if (!scene) return;
        scene->GetSystem<RenderSystem>().SetNullTargetSize(W, H);
        Screen::SetSize({static_cast<float>(W), static_cast<float>(H)});
        if (!game::StartAtStage(stage, error)) scene.reset();
    }
    ~Game() { Input::Reset(); }

    ObjRunner* Runner() const
    {
        auto* s = dynamic_cast<SceneMainGame*>(GameSceneManager::Instance()->GetCurrentScene());
        return s && s->GetStageController() ? s->GetStageController()->GetRunner() : nullptr;
    }
    // One frame with the finger at x (a fraction of the picture's width), or lifted.
    void Frame(float x, float y = 0.25f)
    {
        const Vec2 at{x * W, y * H};
        Input::SetScriptedTouch({at, held ? TouchPhase::Moved : TouchPhase::Began});
        held = true;
        scene->Step(1.0f / 60.0f);
    }
    void Lifted()
    {
        Input::SetScriptedTouch({{}, held ? TouchPhase::Ended : TouchPhase::None});
        held = false;
        scene->Step(1.0f / 60.0f);
    }
    std::string Outcome() const { return game::OutcomeOfPhase(game::CurrentPhase()); }
};

} // namespace

TEST(RunOutcome, ARunnerStuckAtALedgeEndsTheAttempt)
{
    // Blades tilted all the way down: the cut through the first tall board lifts nobody, and the
    // runner walks into the 1.5 m step at z 15.5 behind it and stands there.
    Game g(7);
    ASSERT_TRUE(g.scene) << g.error;
    int f = 0;
    float z = 0.0f;
    for (; f < 60 * 40 && g.Outcome().empty(); ++f) {
        g.Frame(0.5f, f == 0 ? 0.5f : 0.3f);
        if (ObjRunner* r = g.Runner()) z = std::max(z, r->GetTransform().Position().z);
    }
    EXPECT_EQ(g.Outcome(), "game over") << "after " << f << " frames, runner at z " << z;
    EXPECT_LT(z, 16.0f) << "it did not stop at the ledge";
    // It takes four seconds to get there and five more to be called stuck.
    EXPECT_GT(f, 60 * 8);
}

TEST(RunOutcome, EdgeToEdgeSwipesKeepTheRunnerBetweenTheWalls)
{
    // Four swipes of five frames from one edge of the picture to the other: far faster than the
    // walls could stop without help.
    Game g(1);
    ASSERT_TRUE(g.scene) << g.error;
    for (int f = 0; f < 30; ++f) g.Frame(0.5f);
    ASSERT_EQ(game::CurrentPhase(), "main");
    float widest = 0.0f;
    for (int swipe = 0; swipe < 4; ++swipe)
        for (int f = 1; f <= 5; ++f) {
            const float k = static_cast<float>(f) / 5.0f;
            g.Frame(swipe % 2 == 0 ? 0.5f + 0.5f * k - (swipe == 0 ? 0.0f : 0.5f) * (1 - k) : 1.0f - k);
            widest = std::max(widest, std::fabs(g.Runner()->GetTransform().Position().x));
        }
    for (int f = 0; f < 120; ++f) {
        g.Frame(f % 2 == 0 ? 0.0f : 1.0f);
        if (ObjRunner* r = g.Runner()) widest = std::max(widest, std::fabs(r->GetTransform().Position().x));
    }
    // The walls' inner faces stand at 3.0; the body is 0.25 across either way of its centre.
    EXPECT_LT(widest, 3.0f);
    ASSERT_NE(g.Runner(), nullptr);
    EXPECT_NE(g.Runner()->GetState(), ObjRunner::State::Dead) << "it fell off the course";
}

TEST(RunOutcome, AFingerAnywhereAcrossStartsTheStageBuiltAfterAGameOver)
{
    // After a game over the camera still shows where the last runner fell while the new stage
    // copy hands its runner over, and glides back afterwards; a touch anywhere across the course
    // must start the new attempt all the same. Flicks throw this runner off at a side.
    for (const float x : {0.2f, 0.4f, 0.6f, 0.8f}) {
        Game g(2);
        ASSERT_TRUE(g.scene) << g.error;
        auto& input = g.scene->GetSystem<InputSystem>();
        const Vec2 picture{static_cast<float>(W), static_cast<float>(H)};
        input.Replay(MakeTouchTrack(TouchKind::Flicks, 2, 60 * 60).ScaledTo(picture));
        int f = 0;
        for (; f < 60 * 60 && g.Outcome().empty(); ++f) g.scene->Step(1.0f / 60.0f);
        input.StopReplay();
        ASSERT_EQ(g.Outcome(), "game over");
        for (f = 0; f < 60 * 10 && game::CurrentPhase() != "ready"; ++f) g.Lifted();
        ASSERT_EQ(game::CurrentPhase(), "ready");
        for (f = 0; f < 3; ++f) g.Frame(x);
        EXPECT_EQ(game::CurrentPhase(), "main") << "a finger at " << x << " of the width did not start the run";
    }
}
