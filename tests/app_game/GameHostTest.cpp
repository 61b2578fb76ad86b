// The per-frame host on the real game: one Frame() is one step at the wall clock's pace, a
// hidden window or an explicit pause stops game time and the clock without a step, and a quit
// ends the frames.

#include <gtest/gtest.h>

#include <SDL.h>

#include <utility>

#include "game/GameHooks.h"
#include "host/GameHost.h"
#include "platform/input/Touch.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        Resources::ClearCache();
        const WindowOptions o = WindowOptions::Offscreen(90, 160);
        std::string error;
        window = GameWindow::Open(o, error);
        if (!window) GTEST_SKIP() << "no GL ES 3.0 context: " << error;
        host = std::make_unique<GameHost>(*window, HostHooks{game::StartAtStage, game::CurrentStage, game::PressRestart},
                                          HostOptions{}, [this] { return now; });
        ASSERT_TRUE(host->Start(error)) << error;
    }

    void TearDown() override
    {
        host.reset();
        window.reset();
        Input::Reset();
    }

    // Moves the wall clock on, lets `first` happen at that moment, and runs one frame.
    bool FrameAfter(double seconds, void (*first)(Host&) = nullptr)
    {
        now += seconds;
        if (first) first(*this);
        return host->Frame();
    }

    static void Push(Uint8 windowEvent)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = windowEvent;
        SDL_PushEvent(&e);
    }

public:
    double now = 50.0;
    std::unique_ptr<GameWindow> window;
    std::unique_ptr<GameHost> host;
};

} // namespace

TEST_F(Host, EachFrameIsOneStepAtTheClocksPace)
{
    ASSERT_TRUE(FrameAfter(0.0));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(FrameAfter(0.02));
    EXPECT_EQ(host->FramesRun(), 6);
    EXPECT_EQ(host->GetScene().Time().frameCount, 6);
    EXPECT_NEAR(host->GetScene().Time().deltaTime, 0.02f, 1e-5f);
    EXPECT_NEAR(host->RunningTime(), 0.1, 1e-9);
    EXPECT_EQ(game::CurrentStage(), 1);
}

TEST_F(Host, AHiddenWindowOrAPauseStopsGameTimeWithoutAStep)
{
    using Act = void (*)(Host&);
    const std::pair<Act, Act> ways[] = {
        {[](Host&) { Push(SDL_WINDOWEVENT_HIDDEN); }, [](Host&) { Push(SDL_WINDOWEVENT_SHOWN); }},
        {[](Host&) { Push(SDL_WINDOWEVENT_MINIMIZED); }, [](Host&) { Push(SDL_WINDOWEVENT_RESTORED); }},
        {[](Host& h) { h.host->SetPaused(true); }, [](Host& h) { h.host->SetPaused(false); }},
    };
    for (const auto& [pause, resume] : ways) {
        ASSERT_TRUE(FrameAfter(0.02));
        const int64_t frames = host->FramesRun();
        const double gameTime = host->GetScene().Time().gameTime;
        const double running = host->RunningTime();
        ASSERT_TRUE(FrameAfter(0.02, pause));
        EXPECT_TRUE(host->Paused());
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(FrameAfter(2.0));
        EXPECT_EQ(host->FramesRun(), frames);
        EXPECT_EQ(host->GetScene().Time().gameTime, gameTime);
        EXPECT_NEAR(host->RunningTime(), running + 0.02, 1e-9) << "the clock ran on while paused";

        ASSERT_TRUE(FrameAfter(0.5, resume));
        EXPECT_FALSE(host->Paused());
        EXPECT_EQ(host->FramesRun(), frames + 1);
        // The first step after the pause covers the time before it, not the six seconds it lasted.
        EXPECT_NEAR(host->GetScene().Time().deltaTime, 0.02f, 1e-5f);
    }
}

TEST_F(Host, AQuitEndsTheFrames)
{
    ASSERT_TRUE(FrameAfter(0.02));
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_FALSE(FrameAfter(0.02));
    EXPECT_EQ(host->FramesRun(), 1);
}
