// The window host through what a phone puts an app through: the background (game time and sound
// stop), a GL context lost while away (rebuilt before the next picture) and the back button.

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <vector>

#include "game/GameHooks.h"
#include "host/GameHost.h"
#include "platform/audio/AudioBackend.h"
#include "platform/render/Screenshot.h"

using namespace td;

namespace {

// Silent voices that remember whether the host paused them.
class PauseProbe : public NullAudioBackend {
public:
    // The probe keeps only a reference, so the vector must outlive the backend. The fixture's
    // TearDown replaces the backend while m_pauses still exists.
    explicit PauseProbe(std::vector<bool>& calls) : m_calls(calls) {}
    void SetPaused(bool paused) override { m_calls.push_back(paused); }

private:
    std::vector<bool>& m_calls;
};

// Runs a real GameHost on an offscreen window, with a hand-driven clock and SDL events pushed into
// the queue. A test pushes an event, then calls Frame() and checks what the host did with it.
class GameHostLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        const WindowOptions o = WindowOptions::Offscreen(180, 320);
        std::string error;
        m_window = GameWindow::Open(o, error);
        // A skip here still runs TearDown, with m_host and m_window both null; resetting them is
        // then harmless.
        if (!m_window) GTEST_SKIP() << "no GL ES 3.0 context: " << error;
        Audio::SetBackend(std::make_unique<PauseProbe>(m_pauses));
        // The last hook answers whether a restart took place. It returns false before counting, so
        // m_restarts holds accepted restarts only.
        HostHooks hooks{game::StartAtStage, game::CurrentStage, [this] {
                            if (!m_restartable) return false;
                            ++m_restarts;
                            return true;
                        }};
        // The host reads its time from m_clock, so elapsed time depends on the number of Frame()
        // calls and not on the machine's speed.
        m_host = std::make_unique<GameHost>(*m_window, hooks, HostOptions{}, [this] { return m_clock; });
        ASSERT_TRUE(m_host->Start(error)) << error;
    }
    void TearDown() override
    {
        // The host was built on a reference to the window, so it has to go first.
        m_host.reset();
        m_window.reset();
        Audio::SetBackend(nullptr);
    }

    static void Push(Uint32 type)
    {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    }
    static void PushKey(SDL_Keycode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
    bool Frame()
    {
        // The clock moves on even while the host is paused, as real time does for an app in the
        // background.
        m_clock += 1.0 / 60;
        return m_host->Frame();
    }
    Bitmap Picture()
    {
        Bitmap b;
        EXPECT_TRUE(m_host->Render().ReadGamePicture(b));
        return b;
    }

    std::unique_ptr<GameWindow> m_window;
    std::unique_ptr<GameHost> m_host;
    std::vector<bool> m_pauses;
    double m_clock = 0.0;
    bool m_restartable = true;
    int m_restarts = 0;
};

TEST_F(GameHostLifecycle, TheBackgroundStopsGameTimeAndSoundUntilTheAppComesBack)
{
    for (int f = 0; f < 10; ++f) ASSERT_TRUE(Frame());
    Push(SDL_APP_WILLENTERBACKGROUND);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(m_host->Paused());
    EXPECT_EQ(m_pauses, std::vector<bool>{true});
    const double away = m_host->RunningTime();
    const int64_t frames = m_host->FramesRun();
    // These 30 calls add half a second to the clock; the exact comparisons below fail if any of it
    // reaches the running time.
    for (int f = 0; f < 30; ++f) ASSERT_TRUE(Frame());
    EXPECT_EQ(m_host->RunningTime(), away);
    EXPECT_EQ(m_host->FramesRun(), frames);

    Push(SDL_APP_DIDENTERFOREGROUND);
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(m_host->Paused());
    // Comparing the whole list also catches a repeated pause or resume call, not just a wrong
    // final state.
    EXPECT_EQ(m_pauses, (std::vector<bool>{true, false}));
    EXPECT_GT(m_host->FramesRun(), frames);
}

TEST_F(GameHostLifecycle, ALostContextIsRebuiltBeforeTheNextPicture)
{
    for (int f = 0; f < 10; ++f) ASSERT_TRUE(Frame());
    // Paused, each frame draws the same scene again: the pictures must match.
    Push(SDL_APP_WILLENTERBACKGROUND);
    ASSERT_TRUE(Frame());
    const Bitmap before = Picture();

    // What SDL does on Android when the old context did not survive: a new one, made current,
    // and the reset event.
    SDL_GLContext lost = SDL_GL_GetCurrentContext();
    SDL_GLContext fresh = SDL_GL_CreateContext(m_window->Handle());
    ASSERT_TRUE(fresh) << SDL_GetError();
    SDL_GL_MakeCurrent(m_window->Handle(), fresh);
    Push(SDL_RENDER_DEVICE_RESET);
    ASSERT_TRUE(Frame());
    const Bitmap after = Picture();
    // The old context is no longer current here, and both pictures are already taken.
    SDL_GL_DeleteContext(lost);

    ASSERT_EQ(after.rgba.size(), before.rgba.size());
    EXPECT_TRUE(after.rgba == before.rgba) << "the picture changed when the context was replaced";
}

TEST_F(GameHostLifecycle, TheBackButtonRestartsWhileTheRestartButtonCanBePressedAndLeavesOtherwise)
{
    ASSERT_TRUE(Frame());
    PushKey(SDLK_AC_BACK);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(m_restarts, 1);

    m_restartable = false;
    PushKey(SDLK_AC_BACK);
    EXPECT_FALSE(Frame()) << "with nothing to restart, back leaves the game";
    // Still 1 from the first press: the refused restart was not counted.
    EXPECT_EQ(m_restarts, 1);
}

} // namespace
