// The game booted from assets held in memory, the way a phone reads them out of the APK: no game
// data file is opened on disk. The boot scene, a stage, its sounds, its input track and (with a
// GPU) its shaders, materials, textures and font all have to come through the asset layer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "host/HeadlessPlayer.h"
#include "platform/audio/AudioClip.h"
#include "platform/device/Log.h"
#include "platform/input/InputTrack.h"
#include "platform/render/Camera.h"
#include "platform/render/Font.h"
#include "platform/render/Material.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/render/gl/GlProgram.h"
#include "platform/resources/AssetFiles.h"
#include "platform/resources/Resources.h"
#include "services/SoundManager.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

// Marks the shaders' copies so a picture drawn with them proves where they came from.
const std::string MEMORY_MARK = "\n// read from memory\n";

std::map<std::string, std::string> AssetsInMemory()
{
    std::map<std::string, std::string> files;
    const fs::path root = fs::path(TD_SOURCE_DIR) / "assets";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string rel = fs::relative(e.path(), root).generic_string();
        files[rel] = bytes.str();
        if (rel.rfind(GlProgram::SHADER_FOLDER, 0) == 0) files[rel] += MEMORY_MARK;
    }
    return files;
}

// Everything that caches what it read starts empty, and the resources root names a folder that
// is not there, so a read that went around the layer to the disk finds nothing.
class MemoryAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_files = AssetsInMemory();
        Resources::SetRoot("/nonexistent/apk-assets");
        AssetFiles::MountMemory(m_files, "apk");
        Resources::ClearCache();
        MaterialLibrary::Clear();
        Font::ResetDefault();
        EngineLog::StartCapture();
    }
    void TearDown() override
    {
        EngineLog::StopCapture();
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        Resources::ClearCache();
        MaterialLibrary::Clear();
        Font::ResetDefault();
    }
    std::string Log() const
    {
        std::string all;
        for (const auto& line : EngineLog::Captured()) all += line + "\n";
        return all;
    }
    std::map<std::string, std::string> m_files;
};

TEST_F(MemoryAssets, TheFirstStageBootsPlaysItsSoundsAndClearsFromItsTrack)
{
    std::string error;
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    ASSERT_TRUE(scene) << error << "\n" << Log();
    ASSERT_EQ(game::CurrentStage(), 1) << Log();

    ASSERT_TRUE(SoundManager::Instance());
    ASSERT_FALSE(SoundManager::Instance()->m_seList.empty());
    for (const auto& clip : SoundManager::Instance()->m_seList) {
        ASSERT_TRUE(clip) << clip.path;
        EXPECT_TRUE(m_files.count(clip->File())) << clip->File() << " is not one of the mounted files";
        EXPECT_GT(clip->Length(), 0.0f) << clip->File();
    }

    std::string trackError;
    const auto track = InputTrack::FromText(AssetFiles::ReadOrThrow("Tracks/Stage_1.track"), &trackError);
    ASSERT_TRUE(track) << trackError;
    // What a window of the recorded picture's size would have told the game.
    const Vec2 size = track->PictureSize().x >= 16 ? track->PictureSize() : Vec2{1080.0f, 1920.0f};
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));
    scene->GetSystem<RenderSystem>().SetNullTargetSize(static_cast<int>(size.x), static_cast<int>(size.y));
    const Vec2 pictureSize{static_cast<float>(picture.width), static_cast<float>(picture.height)};
    Screen::SetSize(pictureSize);
    PlayerOptions options;
    options.maxFrames = static_cast<int>(track->FrameCount()) + 600;
    options.framesAfterOutcome = 0;
    std::ostringstream log;
    const PlayerReport report = RunHeadless(*scene, track->ScaledTo(pictureSize), options,
                                            {game::CurrentStage, game::CurrentPhase, game::OutcomeOfPhase, nullptr}, log);
    ASSERT_FALSE(report.outcomes.empty()) << log.str();
    EXPECT_EQ(report.outcomes.front().outcome, "clear") << log.str();
    EXPECT_EQ(Log().find("load failed"), std::string::npos) << Log();
}

TEST_F(MemoryAssets, ShadersComeFromTheMountedSource)
{
    for (const char* name : {"Lit", "Shadow", "Sprite"}) {
        std::string vs, fs, error;
        ASSERT_TRUE(GlProgram::ReadSources(name, vs, fs, error)) << error;
        EXPECT_EQ(vs, m_files.at(GlProgram::SHADER_FOLDER + std::string(name) + ".vert"));
        EXPECT_EQ(fs, m_files.at(GlProgram::SHADER_FOLDER + std::string(name) + ".frag"));
    }
    std::string vs, fs, error;
    EXPECT_FALSE(GlProgram::ReadSources("Missing", vs, fs, error));
    EXPECT_EQ(error, "apk/Shaders/Missing.vert: no such file");
}

TEST_F(MemoryAssets, AStageIsDrawnWithShadersMaterialsTexturesAndTheFontFromMemory)
{
    const WindowOptions o = WindowOptions::Offscreen(270, 480);
    std::string error;
    std::unique_ptr<GameWindow> window = GameWindow::Open(o, error);
    if (!window) GTEST_SKIP() << "no GL ES 3.0 context: " << error;

    std::unique_ptr<Scene> scene = LoadBootScene(error);
    ASSERT_TRUE(scene) << error;
    RenderSystem& render = scene->GetSystem<RenderSystem>();
    ASSERT_TRUE(render.AttachWindow(*window, error)) << error << "\n" << Log();
    ASSERT_TRUE(game::StartAtStage(3, error)) << error;
    for (int f = 0; f < 30; ++f) scene->Step(1.0f / 60);
    EXPECT_GT(render.Stats().drawCalls, 10);
    render.DetachWindow();

    EXPECT_TRUE(Font::FromAsset("Fonts/DejaVuSans.ttf"));
    const std::string log = Log();
    for (const char* fault : {"load failed", "no UI font", "has no file", "cannot read", "no such file"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in:\n" << log;
}

} // namespace
