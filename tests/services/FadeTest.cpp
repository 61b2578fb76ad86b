/*
 * Steps a scene by fixed frame times and checks the screen fade at exact frames: its state, the
 * overlay's opacity and the moment its callbacks run. Requests go through FadeManager to the
 * FadeGUI it points at, which writes the colour of a CustomImage and switches the image and its
 * CanvasRenderer on and off. A fade without a given time lasts 12 frames, and the frame counts of
 * the tests that use FadeManager build on that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "services/FadeManager.h"

using namespace td;

namespace {

using FADE_STATE = FadeGUI::FADE_STATE;

// A full-screen overlay on an overlay canvas, driven by a FadeGUI and reached through FadeManager.
struct FadeTest : ::testing::Test {
    Scene scene;
    CustomImage* image = nullptr;
    CanvasRenderer* renderer = nullptr;
    FadeGUI* fade = nullptr;
    FadeManager* manager = nullptr;

    void SetUp() override
    {
        Screen::SetSize({1080, 1920});
        SceneObject* canvas = scene.CreateObject("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
        SceneObject* overlay = scene.CreateObject("Fade", &canvas->GetTransform());
        auto* rect = overlay->AddComponent<RectTransform>();
        rect->m_anchorMin = {0, 0};
        rect->m_anchorMax = {1, 1};
        rect->m_sizeDelta = {0, 0};
        image = overlay->AddComponent<CustomImage>();
        renderer = overlay->AddComponent<CanvasRenderer>();

        // Built inactive, so that the creation hooks see the fields as a template would give them.
        SceneObject* services = scene.CreateObject("Services");
        services->SetActive(false);
        fade = services->AddComponent<FadeGUI>();
        fade->m_FadeImage = Ref<CustomImage>(image);
        fade->m_FadeImageRenderer = Ref<CanvasRenderer>(renderer);
        manager = services->AddComponent<FadeManager>();
        manager->m_fade = Ref<FadeGUI>(fade);
        // Made visible before activation, so that the hidden state found afterwards can only come
        // from the startup hooks.
        image->SetRenderEnable(true);
        renderer->SetAlpha(1.0f);
        services->SetActive(true);
    }

    float Opacity() const { return image->Color().a; }
    // Hidden and Drawn each need both switches to agree, so a half-switched overlay is neither.
    bool Hidden() const { return renderer->GetAlpha() == 0.0f && !image->m_RenderEnable; }
    bool Drawn() const { return renderer->GetAlpha() == 1.0f && image->m_RenderEnable; }
};

} // namespace

TEST_F(FadeTest, StartsClearAndHidden)
{
    EXPECT_EQ(fade->m_FadeState, FADE_STATE::None);
    EXPECT_FALSE(manager->IsFade());
    EXPECT_FALSE(manager->IsFadeOutEnd());
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(fade->m_Color, Rgba(0, 0, 0, 1));
}

// The four states: clear → fading out → covered → fading in → clear, with the opacity rising and
// falling linearly over 0.2 s (12 frames at 60 per second).
TEST_F(FadeTest, OutThenInGoesThroughTheFourStates)
{
    manager->FadeOut();
    EXPECT_TRUE(manager->IsFade());
    EXPECT_TRUE(fade->IsFadeOut());
    EXPECT_FALSE(manager->IsFadeOutEnd());
    EXPECT_TRUE(Drawn());
    EXPECT_FLOAT_EQ(Opacity(), 0.0f);
    // Six of twelve frames give 0.5; on the way back three frames give 1 - 3/12 = 0.75.
    scene.StepFrames(6);
    EXPECT_NEAR(Opacity(), 0.5f, 1e-4f);
    scene.StepFrames(6);
    // Covered: the overlay stays drawn at full opacity.
    EXPECT_FALSE(manager->IsFade());
    EXPECT_TRUE(manager->IsFadeOutEnd());
    EXPECT_TRUE(Drawn());
    EXPECT_FLOAT_EQ(Opacity(), 1.0f);

    manager->FadeIn();
    EXPECT_FALSE(manager->IsFadeOutEnd()) << "covered no more once a fade-in starts";
    EXPECT_EQ(fade->m_FadeState, FADE_STATE::In);
    EXPECT_FLOAT_EQ(Opacity(), 1.0f);
    scene.StepFrames(3);
    EXPECT_NEAR(Opacity(), 0.75f, 1e-4f);
    scene.StepFrames(9);
    EXPECT_FALSE(manager->IsFade());
    EXPECT_TRUE(Hidden());
    EXPECT_FLOAT_EQ(Opacity(), 0.0f);
}

TEST_F(FadeTest, FadeInOnAClearScreenJumpsToCoveredFirst)
{
    manager->FadeIn();
    EXPECT_TRUE(Drawn());
    EXPECT_FLOAT_EQ(Opacity(), 1.0f);
    // The image is white with alpha 1 until a fade writes to it, so opacity alone would prove
    // little; red at 0 shows that the fade colour was applied.
    EXPECT_EQ(image->Color().r, 0.0f);
}

TEST_F(FadeTest, SecondFadeOutKeepsTheScreenCovered)
{
    manager->FadeOut();
    scene.StepFrames(12);
    manager->FadeOut();
    // The new fade-out is running, yet the screen counts as covered throughout. IsFade and
    // IsFadeOutEnd are both true here, so neither may be read as the opposite of the other.
    EXPECT_TRUE(manager->IsFadeOutEnd());
    scene.StepFrames(5);
    EXPECT_TRUE(manager->IsFadeOutEnd());
    EXPECT_TRUE(manager->IsFade());
}

TEST_F(FadeTest, FadeTimes)
{
    struct Case {
        float time;
        float frameDt;
        int frames;  // until the fade has ended
    };
    // Time 0 ends in the first frame, and -1 selects the default 0.2 s, hence 12 frames. A frame
    // of 0.5 s overshoots a 0.2 s fade and must stop at the end value; 1 s in steps of 0.25 s
    // takes exactly 4.
    for (Case c : {Case{0.0f, 1.0f / 60, 1}, Case{-1.0f, 1.0f / 60, 12}, Case{0.2f, 0.5f, 1}, Case{1.0f, 0.25f, 4}}) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << ", frame " << c.frameDt);
        fade->StartFade(false, c.time);
        for (int i = 1; i < c.frames; ++i) {
            scene.Step(c.frameDt);
            EXPECT_TRUE(fade->IsFade()) << "frame " << i;
        }
        scene.Step(c.frameDt);
        EXPECT_FALSE(fade->IsFade());
        EXPECT_FLOAT_EQ(Opacity(), 1.0f) << "ends exactly at the end value";
        EXPECT_EQ(fade->m_Timer, 0.0f);
    }
}

TEST_F(FadeTest, CallbacksRunAtTheEndOfTheFade)
{
    std::vector<std::string> log;
    fade->AddOnFadeCompleted([&] {
        log.push_back("request 1");
        // Added while the callbacks are being run, this one has to wait for the next fade and must
        // not join the current round.
        fade->AddOnFadeCompleted([&] { log.push_back("request 2"); });
    });
    manager->FadeOut([&] { log.push_back("finish out"); });
    scene.StepFrames(11);
    EXPECT_TRUE(log.empty());
    scene.StepFrames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"finish out", "request 1"}));

    // The finish callback stays stored but is not called again without a fade.
    scene.StepFrames(20);
    EXPECT_EQ(log.size(), 2u);

    // This fade brings no finish callback, and the one stored by the fade-out must not run in its
    // place. Request 1 has run once and is gone too.
    manager->FadeIn();
    scene.StepFrames(12);
    EXPECT_EQ(log, (std::vector<std::string>{"finish out", "request 1", "request 2"}));
}

TEST_F(FadeTest, AbandonedFadeNeverCallsItsFinishCallback)
{
    int out = 0;
    int in = 0;
    manager->FadeOut([&] { ++out; });
    scene.StepFrames(5);
    // Takes over after 5 of the 12 frames. The 30 frames that follow are long enough for either
    // fade to end, so a late call of the first callback would be counted.
    manager->FadeIn([&] { ++in; });
    scene.StepFrames(30);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(in, 1);
}

TEST_F(FadeTest, FinishCallbackMayStartTheNextFade)
{
    int ins = 0;
    // The inner fade starts while the fade-out is still finishing, so that ending must not
    // overwrite the state and callback the new fade has just set.
    manager->FadeOut([&] { manager->FadeIn([&] { ++ins; }); });
    scene.StepFrames(12);
    EXPECT_EQ(fade->m_FadeState, FADE_STATE::In);
    scene.StepFrames(12);
    EXPECT_EQ(ins, 1);
    EXPECT_TRUE(Hidden());
}

TEST_F(FadeTest, FadeColourAndItsAlpha)
{
    fade->SetFadeColor(Rgba(1, 0.5f, 0, 0.5f));
    EXPECT_EQ(image->Color(), Rgba::White()) << "not applied yet";
    manager->FadeOut();
    scene.StepFrames(12);
    // The colour's own alpha is the opacity of a covered screen, so the fade ends at 0.5 here and
    // not at 1.
    EXPECT_EQ(image->Color(), Rgba(1, 0.5f, 0, 0.5f));
    fade->SetFadeColor(Rgba(0, 0, 1, 1), true);
    EXPECT_EQ(image->Color(), Rgba(0, 0, 1, 1));
}

TEST_F(FadeTest, CustomImageSwitchesOffDrawingAndHitsSeparately)
{
    auto& ui = scene.GetSystem<UISystem>();
    VertexHelper vh;
    // Startup has switched drawing off, so it is put back before the four corners can be expected.
    image->m_RenderEnable = true;
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh.CurrentVertCount(), 4);
    EXPECT_EQ(ui.RaycastAll({540, 960}).size(), 1u);

    image->SetRenderEnable(false);
    image->SetColor(Rgba(0, 0, 0, 1));
    // Fills the same helper again: the four vertices from before must be cleared even though
    // nothing new is drawn.
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh.CurrentVertCount(), 0) << "draws nothing even at full colour alpha";
    EXPECT_EQ(ui.RaycastAll({540, 960}).size(), 1u) << "still catches touches";

    image->SetRaycastEnable(false);
    EXPECT_TRUE(ui.RaycastAll({540, 960}).empty());
    EXPECT_TRUE(image->Object().ActiveSelf());
    image->SetActive(false);
    EXPECT_FALSE(image->Object().ActiveSelf());
}

TEST_F(FadeTest, SecondManagerLeavesTheCoveredScreenAlone)
{
    manager->FadeOut();
    scene.StepFrames(12);
    SceneObject* more = scene.CreateObject("MoreServices");
    // Kept inactive until m_fade is set; otherwise the creation hooks would run with no fade to
    // disturb and the test would prove nothing.
    more->SetActive(false);
    more->AddComponent<FadeManager>()->m_fade = Ref<FadeGUI>(fade);
    more->SetActive(true);
    scene.Step(1.0f / 60);
    EXPECT_EQ(FadeManager::Instance(), manager);
    EXPECT_TRUE(Drawn());
    EXPECT_TRUE(manager->IsFadeOutEnd());
}
