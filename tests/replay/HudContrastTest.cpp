// Every text of the in-game UI must stand out from what is drawn right round its glyphs (its rim,
// its backing, or whatever of the game shows there) by at least 4.5:1, the contrast asked of
// body text on screens, at each screen shape the game supports: on the ready screen (stage
// number, progress, restart, hint, a pick-up's "+"), under the stage-clear effect and under the
// game-over effect. Measured on the pixels of real frames of stage 1 drawn by the GL back end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/UIMainGame.h"
#include "game/GameHooks.h"
#include "gameplay/ObjChainsawPlus.h"
#include "host/BootScene.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Screenshot.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"

using namespace td;

namespace {

constexpr float MIN_CONTRAST = 4.5f;

// Relative luminance of an sRGB colour, and the contrast ratio of two luminances.
float Luminance(Rgba c)
{
    auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}
float Contrast(float la, float lb) { return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f); }

float Diff(Rgba a, Rgba b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

struct Measure {
    std::string what;
    size_t glyphPixels = 0;
    size_t aroundPixels = 0;
    float contrast = 0.0f;  // the 5th percentile over the pixels round the glyphs
};

// The text's glyphs are the pixels that change when the text goes and that carry its colour; what
// is behind them is every pixel `ring` pixels out from the nearest glyph pixel.
Measure MeasureText(RenderSystem& render, Text& text, int ring)
{
    Measure m;
    m.what = "'" + text.GetText() + "' (" + text.Object().Name() + ")";
    Bitmap with, without;
    render.Render();
    if (!render.ReadGamePicture(with)) return m;
    const std::string s = text.GetText();
    text.SetText("");
    render.Render();
    render.ReadGamePicture(without);
    text.SetText(s);

    const int w = with.width, h = with.height;
    const Rgba fill = text.Color();
    std::vector<int> dist(static_cast<size_t>(w * h), -1);
    std::deque<int> open;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba a = with.At(x, y);
            if (Diff(a, without.At(x, y)) > 0.02f && Diff(a, fill) < 0.1f) {
                dist[static_cast<size_t>(y * w + x)] = 0;
                open.push_back(y * w + x);
                ++m.glyphPixels;
            }
        }
    std::vector<float> around;
    while (!open.empty()) {
        const int i = open.front();
        open.pop_front();
        const int d = dist[static_cast<size_t>(i)];
        if (d == ring) {
            around.push_back(Contrast(Luminance(fill), Luminance(with.At(i % w, i / w))));
            continue;
        }
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = i % w + dx, y = i / w + dy;
                if (x < 0 || y < 0 || x >= w || y >= h || dist[static_cast<size_t>(y * w + x)] >= 0) continue;
                dist[static_cast<size_t>(y * w + x)] = d + 1;
                open.push_back(y * w + x);
            }
    }
    m.aroundPixels = around.size();
    if (!around.empty()) {
        std::sort(around.begin(), around.end());
        m.contrast = around[around.size() / 20];
    }
    return m;
}

struct Shape {
    const char* name;
    int width, height;
};

class HudContrast : public ::testing::TestWithParam<Shape> {};

} // namespace

TEST_P(HudContrast, EveryTextStandsOutFromWhatIsBehindIt)
{
    const Shape shape = GetParam();
    const WindowOptions o = WindowOptions::Offscreen(shape.width, shape.height);
    std::string error;
    std::unique_ptr<GameWindow> window = GameWindow::Open(o, error);
    if (!window) GTEST_SKIP() << "no GL ES 3.0 context: " << error;

    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    Resources::ClearCache();
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    ASSERT_TRUE(scene) << error;
    RenderSystem& render = scene->GetSystem<RenderSystem>();
    ASSERT_TRUE(render.AttachWindow(*window, error)) << error;
    {
        auto* main = dynamic_cast<SceneMainGame*>(GameSceneManager::Instance()->GetCurrentScene());
        ASSERT_NE(main, nullptr);
        scene->StepFrames(20);
        ASSERT_EQ(game::CurrentPhase(), "ready");
        // A pick-up's "+" is up on the UI for half a second after it is taken.
        auto pickUps = scene->FindObjectsOfType<ObjChainsawPlus>();
        ASSERT_FALSE(pickUps.empty());
        pickUps.front()->GetItem();
        scene->StepFrames(2);

        // Texts thinner than two pixels of rim would not be measured fairly: the ring sits two
        // pixels out at 960 pixels high, more on larger pictures.
        const int ring = std::max(2, shape.height / 480);
        std::vector<std::string> problems;
        size_t measured = 0;
        // `only`: just the texts under it (the game-over effect dims everything else on purpose).
        auto measureAll = [&](const char* moment, const SceneObject* only = nullptr) {
            for (Text* t : scene->FindObjectsOfType<Text>()) {
                if (t->GetText().empty() || !t->GetCanvas()) continue;
                if (only && !t->GetTransform().IsChildOf(only->GetTransform())) continue;
                const Measure m = MeasureText(render, *t, ring);
                ++measured;
                std::ostringstream line;
                line << moment << ": " << m.what << " " << m.contrast << ":1 over " << m.aroundPixels << " pixels";
                if (m.glyphPixels < 20) problems.push_back(line.str() + " - its glyphs are not in the picture");
                else if (m.contrast < MIN_CONTRAST) problems.push_back(line.str());
            }
        };
        measureAll("ready");
        UIMainGame* ui = main->GetUI();
        ui->EffectStartStageClear();
        scene->StepFrames(40);  // the confetti is out by then
        measureAll("stage clear");
        ui->EffectEnd();
        ui->EffectStartGameOver();
        scene->StepFrames(2);
        measureAll("game over", ui->GetPlayingEffect());
        ui->EffectEnd();
        EXPECT_GE(measured, 10u) << "fewer texts than the UI has";
        std::ostringstream all;
        for (const auto& p : problems) all << "\n  " << p;
        EXPECT_TRUE(problems.empty()) << shape.name << ":" << all.str();
    }
    render.DetachWindow();
    scene.reset();
}

INSTANTIATE_TEST_SUITE_P(Shapes, HudContrast,
                         ::testing::Values(Shape{"Portrait_9x16", 540, 960}, Shape{"Tall_9x19_5", 540, 1170},
                                           Shape{"Wide_3x4", 720, 960}),
                         [](const ::testing::TestParamInfo<Shape>& p) { return std::string(p.param.name); });
