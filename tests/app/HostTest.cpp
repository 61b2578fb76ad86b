// The host programs' engine-only parts: the pause-aware frame clock, contact sheets, and the
// headless player driving a small scene from an input track.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <unistd.h>

#include "host/ContactSheet.h"
#include "host/FrameClock.h"
#include "host/HeadlessPlayer.h"
#include "platform/core/MeshFilter.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture.h"

using namespace td;
namespace fs = std::filesystem;

TEST(FrameClock, PausedTimeIsNeitherStepNorRealTime)
{
    FrameClock c;
    EXPECT_DOUBLE_EQ(c.Tick(100.0), FrameClock::NOMINAL_STEP);
    EXPECT_NEAR(c.Tick(100.02), 0.02, 1e-9);
    c.Pause(100.03);
    c.Pause(103.0);  // a second loss of focus changes nothing
    EXPECT_NEAR(c.RunningTime(104.0), 0.03, 1e-9) << "the clock ran on while paused";
    c.Resume(110.03);
    c.Resume(111.0);
    // The first step after the pause covers only the time since the last frame before it.
    EXPECT_NEAR(c.Tick(110.05), 0.03, 1e-9);
    EXPECT_NEAR(c.RunningTime(110.05), 0.05, 1e-9);
    // A stall is capped; time going backwards is no step at all.
    EXPECT_DOUBLE_EQ(c.Tick(112.0), FrameClock::MAX_STEP);
    EXPECT_DOUBLE_EQ(c.Tick(111.0), 0.0);
}

namespace {

Bitmap Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Bitmap bm;
    bm.width = w;
    bm.height = h;
    for (int i = 0; i < w * h; ++i) bm.rgba.insert(bm.rgba.end(), {r, g, b, 255});
    return bm;
}

uint8_t Red(const Bitmap& b, int x, int y) { return b.rgba[(static_cast<size_t>(y) * b.width + x) * 4]; }

} // namespace

TEST(ContactSheet, ThumbnailsAverageAndKeepTheirShapeInRowOrder)
{
    // A one-pixel checker shrinks to its average, not to one of its colours.
    Bitmap checker = Solid(4, 4, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x + y) % 2) checker.rgba[(static_cast<size_t>(y) * 4 + x) * 4] = 200;
    const Bitmap t = Thumbnail(checker, 2, 2);
    EXPECT_EQ(Red(t, 0, 0), 100);
    EXPECT_EQ(Red(t, 1, 1), 100);

    // Three tall frames and a wide one in two columns: two rows of 9:16 cells; the wide frame
    // sits letterboxed in its cell instead of stretched over it.
    std::vector<Bitmap> frames = {Solid(90, 160, 10, 0, 0), Bitmap{}, Solid(90, 160, 20, 0, 0),
                                  Solid(90, 160, 30, 0, 0), Solid(160, 90, 40, 0, 0)};
    ContactSheetLayout layout;
    layout.columns = 2;
    layout.thumbWidth = 45;
    layout.gap = 5;
    const Bitmap sheet = MakeContactSheet(frames, layout);
    ASSERT_EQ(sheet.width, 5 + 2 * 50);
    ASSERT_EQ(sheet.height, 5 + 2 * 85);
    EXPECT_EQ(Red(sheet, 5 + 20, 5 + 40), 10);
    EXPECT_EQ(Red(sheet, 55 + 20, 5 + 40), 20);
    EXPECT_EQ(Red(sheet, 5 + 20, 90 + 40), 30);
    EXPECT_EQ(Red(sheet, 55 + 20, 90 + 40), 40);      // middle of the wide frame
    EXPECT_EQ(Red(sheet, 55 + 20, 90 + 2), 24) << "the wide frame was stretched to its cell";
    EXPECT_EQ(Red(sheet, 2, 2), 24);                  // the ground between cells

    Bitmap hollow;  // a size without the pixels
    hollow.width = 90;
    hollow.height = 160;
    EXPECT_TRUE(MakeContactSheet({Bitmap{}, hollow}).Empty());
    EXPECT_TRUE(Thumbnail(hollow, 9, 16).Empty());
}

namespace {

// A stand-in for a game: waits for a touch, "runs" for a while, then clears; its picture is a lit
// box in front of the camera.
class FakeStage : public Component {
public:
    std::string phase = "ready";
    int runFrames = 30;
    int ran = 0;
    void OnUpdate() override
    {
        if (phase == "ready" && Input::PrimaryTouch().phase == TouchPhase::Began) phase = "main";
        else if (phase == "main" && ++ran >= runFrames) phase = "clear";
    }
};

struct Player : ::testing::Test {
    std::unique_ptr<GameWindow> window;
    std::unique_ptr<Scene> scene;
    FakeStage* stage = nullptr;
    PlayerProbe probe;
    std::string outDir;

    void SetUp() override
    {
        // ctest runs each test in its own process at the same time: one folder per test and process.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        outDir = (fs::path(::testing::TempDir()) /
                  ("td-player-" + std::string(info->name()) + "-" + std::to_string(::getpid())))
                     .string();
        fs::remove_all(outDir);
    }

    void Build(bool gpu)
    {
        if (gpu) {
            const WindowOptions o = WindowOptions::Offscreen(90, 160);
            std::string error;
            window = GameWindow::Open(o, error);
            if (!window) GTEST_SKIP() << "no GL ES 3.0 context: " << error;
        }
        scene = std::make_unique<Scene>();
        if (window) {
            std::string error;
            ASSERT_TRUE(scene->GetSystem<RenderSystem>().AttachWindow(*window, error)) << error;
        }
        auto m = std::make_shared<Material>("PlayerTestRed", Rgba{0.9f, 0.1f, 0.1f, 1});
        MaterialLibrary::Add(m);
        SceneObject* cam = scene->CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform().SetPosition({0, 0, -4});
        cam->AddComponent<Camera>();
        scene->CreateObject("Light")->AddComponent<Light>()->m_shadows = false;
        SceneObject* box = scene->CreateObject("Box");
        box->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
        box->AddComponent<MeshRenderer>()->m_materialName = "PlayerTestRed";
        stage = scene->CreateObject("Stage")->AddComponent<FakeStage>();
        probe.stage = [] { return 3; };
        probe.phase = [this] { return stage->phase; };
        probe.outcome = [](const std::string& p) { return p == "clear" ? std::string("clear") : std::string(); };
    }

    void TearDown() override
    {
        if (window && scene) scene->GetSystem<RenderSystem>().DetachWindow();
        scene.reset();
        window.reset();
        Input::Reset();
        std::error_code ignored;
        fs::remove_all(outDir, ignored);
    }
};

} // namespace

TEST_F(Player, ReplaysTheTrackReportsTheOutcomeAndStopsAfterIt)
{
    Build(false);
    PlayerOptions o;
    o.maxFrames = 1000;
    o.framesAfterOutcome = 20;
    o.outDir = outDir;
    std::ostringstream log;
    // The touch goes down on frame 12 of the track: the stage starts on that frame and clears
    // runFrames later.
    const PlayerReport r = RunHeadless(*scene, HoldTrack(1000, 12), o, probe, log);
    ASSERT_EQ(r.outcomes.size(), 1u) << log.str();
    EXPECT_EQ(r.outcomes[0].frame, 12 + 30);
    EXPECT_EQ(r.outcomes[0].stage, 3);
    EXPECT_EQ(r.outcomes[0].outcome, "clear");
    EXPECT_EQ(r.framesRun, 12 + 30 + 1 + 20);
    EXPECT_NE(log.str().find("frame 12: stage 3 ready -> main"), std::string::npos) << log.str();
    // The null back end still counts what the GL one would draw: the box at least.
    EXPECT_GE(r.maxDrawCalls.value, 1);
    EXPECT_EQ(r.maxTriangles.value >= 12, true);
    EXPECT_TRUE(r.pictures.empty());

    std::ostringstream summary;
    PrintReport(r, o, summary);
    EXPECT_NE(summary.str().find("stage 3: clear at frame 42"), std::string::npos) << summary.str();
    EXPECT_NE(summary.str().find("budget 150: within"), std::string::npos) << summary.str();
}

// A track recorded at real speed replays with its own steps, and the times reported are game time.
TEST_F(Player, ReplaysATrackAtItsOwnSteps)
{
    Build(false);
    InputTrack track;
    const InputTrack hold = HoldTrack(60, 5);
    double total = 0.0;
    for (size_t f = 0; f < hold.FrameCount(); ++f) {
        const float step = f % 3 == 0 ? 0.031f : 0.012f;
        track.Append(hold.At(f), step);
        total += step;
    }
    PlayerOptions o;
    o.maxFrames = 60;
    o.outDir = outDir;
    std::ostringstream log;
    const PlayerReport r = RunHeadless(*scene, track, o, probe, log);
    EXPECT_EQ(r.framesRun, 60);
    EXPECT_NEAR(scene->Time().gameTime, total, 1e-6);
    EXPECT_NEAR(r.secondsRun, total, 1e-6);
    ASSERT_EQ(r.outcomes.size(), 1u) << log.str();
    EXPECT_EQ(r.outcomes[0].frame, 35);
    // Frames 0..35: twelve of them at 0.031 s, the rest at 0.012 s.
    EXPECT_NEAR(r.outcomes[0].seconds, 12 * 0.031 + 24 * 0.012, 1e-5);
}

TEST_F(Player, WritesFramesEveryKAndOneContactSheet)
{
    Build(true);
    if (!window) return;
    PlayerOptions o;
    o.maxFrames = 25;
    o.pictureEvery = 10;
    o.contactSheet = true;
    o.outDir = outDir;
    std::ostringstream log;
    const PlayerReport r = RunHeadless(*scene, HoldTrack(25), o, probe, log);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_EQ(r.pictures.size(), 3u);  // frames 0, 10 and 20
    EXPECT_EQ(fs::path(r.pictures[1]).filename(), "frame-000010.png");
    for (const std::string& p : r.pictures) EXPECT_GT(fs::file_size(p), 100u) << p;
    ASSERT_FALSE(r.contactSheet.empty());
    EXPECT_TRUE(fs::exists(r.contactSheet));

    // What went into the files: the red box in the middle of the picture.
    Bitmap last;
    ASSERT_TRUE(scene->GetSystem<RenderSystem>().ReadWholeTarget(last));
    EXPECT_GT(last.At(45, 80).r, 0.3f);
    EXPECT_LT(last.At(45, 80).g, 0.2f);
    std::printf("picture: %s\n", r.contactSheet.c_str());
}

// However long the run, the sheet keeps evenly spaced frames from its start to near its end, each
// one a real picture.
TEST_F(Player, ContactSheetThinsEvenlyOverALongRun)
{
    Build(true);
    if (!window) return;
    PlayerOptions o;
    o.maxFrames = 1000;
    o.contactSheet = true;
    o.outDir = outDir;
    std::ostringstream log;
    const PlayerReport r = RunHeadless(*scene, HoldTrack(1000), o, probe, log);
    ASSERT_FALSE(r.contactSheet.empty());
    const auto& f = r.sheetFrames;
    ASSERT_GE(f.size(), 24u);
    ASSERT_LE(f.size(), 48u);
    EXPECT_EQ(f.front(), 0);
    for (size_t i = 1; i < f.size(); ++i) EXPECT_EQ(f[i] - f[i - 1], f[1] - f[0]) << "uneven at " << i;
    EXPECT_GE(f.back(), 1000 - 2 * (f[1] - f[0]));

    auto sheet = Texture::LoadFile(r.contactSheet);
    ASSERT_TRUE(sheet);
    // Eight columns of 180-pixel cells with 6-pixel gaps; every cell shows the box's red.
    const int rows = static_cast<int>((f.size() + 7) / 8);
    ASSERT_EQ(sheet->Width(), 6 + 8 * 186);
    ASSERT_EQ(sheet->Height(), 6 + rows * 326);
    for (size_t i = 0; i < f.size(); ++i) {
        const int cx = 6 + static_cast<int>(i % 8) * 186 + 90, cy = 6 + static_cast<int>(i / 8) * 326 + 160;
        const uint8_t* p = &sheet->Pixels()[(static_cast<size_t>(cy) * sheet->Width() + cx) * 4];
        EXPECT_GT(p[0], 100) << "thumbnail " << i << " is not the picture";
        EXPECT_LT(p[1], 60) << "thumbnail " << i;
    }
}
