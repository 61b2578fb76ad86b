// The asset-reading layer: every source (plain files, SDL RWops, memory) answers the same way for
// present, missing, folder and unsafe paths, and resources load from whichever source is mounted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include <unistd.h>

#include "platform/resources/AssetFiles.h"
#include "platform/resources/Resources.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

// The explicit length of 8 keeps the bytes after the NUL. Built from the literal alone, the string
// would stop at "RIFF", 4 bytes, and the read checks would not cover the rest.
const std::string BINARY("RIFF\0\x01\xff\n", 8);  // a NUL and a high byte must come through as they are

// One way of mounting the same two files. The callback gets the temporary assets folder, which the
// memory case ignores.
struct SourceCase {
    const char* name;
    std::function<void(const std::string& dir)> mount;
};
// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class AssetSources : public ::testing::TestWithParam<SourceCase> {
protected:
    void SetUp() override
    {
        // The process id sits in the parent folder's name, so test processes running side by side
        // don't share files, and clean-up has to remove the parent.
        m_dir = fs::temp_directory_path() / ("td_assetfiles_" + std::to_string(::getpid())) / "assets";
        fs::remove_all(m_dir.parent_path());
        fs::create_directories(m_dir / "Sound" / "SE");
        std::ofstream(m_dir / "Boot.json", std::ios::binary) << "{}";
        // Each temporary stream closes at the end of its statement, so the bytes are on disk
        // before the source is mounted. Binary mode keeps the newline byte unchanged.
        std::ofstream(m_dir / "Sound" / "SE" / "Cut.wav", std::ios::binary) << BINARY;
        GetParam().mount(m_dir.string());
    }
    void TearDown() override
    {
        // The mounted source is shared by the whole process, so it is pointed back at the real
        // assets before the folder goes.
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(m_dir.parent_path(), ec);
    }
    fs::path m_dir;
};

TEST_P(AssetSources, ReadPresentMissingAndFolderPaths)
{
    EXPECT_EQ(AssetFiles::Read("Boot.json"), "{}");
    EXPECT_EQ(AssetFiles::Read("Sound/SE/Cut.wav"), BINARY);
    EXPECT_TRUE(AssetFiles::Exists("Sound/SE/Cut.wav"));

    EXPECT_EQ(AssetFiles::Read("Sound/SE/Missing.wav"), std::nullopt);
    EXPECT_FALSE(AssetFiles::Exists("Sound/SE/Missing.wav"));
    EXPECT_FALSE(AssetFiles::Exists("Sound/SE")) << "a folder is no asset file";
    try {
        AssetFiles::ReadOrThrow("Sound/SE/Missing.wav");
        ADD_FAILURE() << "a missing file read as present";
    } catch (const LoadError& e) {
        EXPECT_STREQ(e.what(), "assets/Sound/SE/Missing.wav: no such file");
    }
}

TEST_P(AssetSources, ResourcesLoadThroughTheMountedSource)
{
    // The cases all load "Boot", so a copy cached by an earlier case could hide a source that
    // fails to answer.
    Resources::ClearCache();
    EXPECT_TRUE(Resources::Load<Template>("Boot")) << Resources::LastError();
    EXPECT_FALSE(Resources::Load("Nothing"));
    EXPECT_EQ(Resources::LastError(), "no resource at path 'Nothing' under assets");
}

INSTANTIATE_TEST_SUITE_P(
    AssetFiles, AssetSources,
    ::testing::Values(SourceCase{"Folder", [](const std::string& dir) { AssetFiles::MountFolder(dir); }},
                      SourceCase{"Rwops", [](const std::string& dir) { AssetFiles::MountRwops(dir); }},
                      SourceCase{"Memory",
                                 [](const std::string&) {
                                     // Nothing on disk answers: the folder the other cases read is
                                     // not where the resources root points.
                                     Resources::SetRoot("/nonexistent/assets");
                                     // Mounting comes after SetRoot, which itself changes the
                                     // source that answers. The keys are paths relative to the
                                     // root, and the folder "Sound/SE" exists only as part of a
                                     // key.
                                     AssetFiles::MountMemory({{"Boot.json", "{}"}, {"Sound/SE/Cut.wav", BINARY}});
                                 }}),
    [](const ::testing::TestParamInfo<SourceCase>& p) { return std::string(p.param.name); });

TEST(AssetFiles, PathsThatLeaveTheRootAreRefused)
{
    AssetFiles::MountMemory({{"a.txt", "x"}});
    // An unsafe path makes Exists answer false but makes Read throw, unlike a missing file, for
    // which Read returns nullopt.
    for (const char* path : {"", "/etc/passwd", "../a.txt", "Sound/../../a.txt", "Sound\\a.txt", "./a.txt",
                             "Sound//a.txt", "Sound/"}) {
        EXPECT_FALSE(AssetFiles::IsSafePath(path)) << path;
        EXPECT_FALSE(AssetFiles::Exists(path)) << path;
        EXPECT_THROW(AssetFiles::Read(path), LoadError) << path;
    }
    // Two dots are refused only as a whole path segment, so "..a/b" and "a..b" pass.
    for (const char* path : {"a.txt", "Sound/SE/Cut Pole.wav", "..a/b", "a..b"}) EXPECT_TRUE(AssetFiles::IsSafePath(path)) << path;
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
}

TEST(AssetFiles, AFileThatCannotBeReadIsAnErrorNotAMissingFile)
{
    const fs::path dir = fs::temp_directory_path() / ("td_assetfiles_dir_" + std::to_string(::getpid()));
    // A directory with a file's name is present but has no bytes to read, which forces the read
    // error without relying on permissions.
    fs::create_directories(dir / "Thing.json");
    AssetFiles::MountFolder(dir.string());
    EXPECT_THROW(AssetFiles::Read("Thing.json"), LoadError);
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    fs::remove_all(dir);
}

TEST(AssetFiles, NamesAndExtensions)
{
    AssetFiles::MountMemory({}, "apk");
    EXPECT_EQ(AssetFiles::Name("Shaders/Lit.vert"), "apk/Shaders/Lit.vert");
    EXPECT_EQ(Resources::DisplayName("Shaders/Lit.vert"), "apk/Shaders/Lit.vert");
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    struct Case {
        const char* path;
        const char* folder;
        const char* extension;
    };
    // The extension is sought in the last segment alone, so "Sound.d/Cut" has none. A leading dot
    // starts no extension, and of several dots the last one counts: "a.b.ogg" gives "ogg".
    for (const Case& c : {Case{"Sound/SE/Cut.wav", "Sound/SE", "wav"}, Case{"Boot.json", "", "json"},
                          Case{"Sound.d/Cut", "Sound.d", ""}, Case{"Fonts/.hidden", "Fonts", ""},
                          Case{"a.b.ogg", "", "ogg"}}) {
        EXPECT_EQ(AssetFiles::Folder(c.path), c.folder) << c.path;
        EXPECT_EQ(AssetFiles::Extension(c.path), c.extension) << c.path;
    }
}

} // namespace
