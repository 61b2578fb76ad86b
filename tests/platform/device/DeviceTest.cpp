/*
 * Checks what Device reports about the machine (language, culture, data folder, OS version,
 * Android paths) and how it opens URLs, and then the capturing of EngineLog. Real answers differ
 * from machine to machine, so the tests replace the inputs through an SDL hint, an environment
 * variable or Device's own test overrides. These replacements are shared by the whole process and
 * would leak into later tests, so they are lifted again after use.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/device/Device.h"
#include "platform/device/Log.h"

namespace td {
namespace {

namespace fs = std::filesystem;

// Drives the platform's locale answer through SDL's own override, so the parsing of what the
// platform reports is exercised without touching the machine's settings.
class PreferredLocales {
public:
    // Takes a comma-separated list, most preferred first. The hint applies to the whole process
    // until the destructor resets it.
    explicit PreferredLocales(const char* csv) { SDL_SetHint(SDL_HINT_PREFERRED_LOCALES, csv); }
    ~PreferredLocales() { SDL_ResetHint(SDL_HINT_PREFERRED_LOCALES); }
};

struct LocaleCase {
    const char* preferred;
    const char* language;
    const char* culture;
};

TEST(DeviceTest, LanguageAndCultureComeFromTheFirstUsablePreferredLocale)
{
    // Case is normalized ("EN_gb" gives "en-GB"), a region may be numeric, and a locale without a
    // region gives a culture without one. When no usable entry is left, as with "POSIX" alone, the
    // answers fall back to "en" and "en-US".
    const LocaleCase cases[] = {
        {"ja_JP", "ja", "ja-JP"},
        {"de_DE,en_US", "de", "de-DE"},
        {"en", "en", "en"},
        {"EN_gb", "en", "en-GB"},
        {"es_419", "es", "es-419"},
        {"C,fr_CA", "fr", "fr-CA"},   // the "nothing configured" placeholder is not a language
        {"POSIX", "en", "en-US"},
    };
    for (const LocaleCase& c : cases) {
        PreferredLocales locales(c.preferred);
        EXPECT_EQ(Device::SystemLanguage(), c.language) << c.preferred;
        EXPECT_EQ(Device::CurrentCultureName(), c.culture) << c.preferred;
    }
}

TEST(DeviceTest, TestOverridesWinAndCanBeLifted)
{
    // Sets a platform answer that differs from both overrides, so it shows when they are in force
    // and when they are lifted. The language and culture overrides are independent of each other.
    PreferredLocales locales("de_DE");
    Device::SetSystemLanguageForTests("ja");
    Device::SetCurrentCultureForTests("fr-FR");
    EXPECT_EQ(Device::SystemLanguage(), "ja");
    EXPECT_EQ(Device::CurrentCultureName(), "fr-FR");
    Device::SetSystemLanguageForTests(std::nullopt);
    Device::SetCurrentCultureForTests(std::nullopt);
    EXPECT_EQ(Device::SystemLanguage(), "de");
    EXPECT_EQ(Device::CurrentCultureName(), "de-DE");
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep test runs that share the temporary folder apart.
        m_root = fs::temp_directory_path() /
                 ("td_device_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers and deliberately creates nothing, so the tests can show that Device
        // makes the folders itself. Removing a path that does not exist is not an error.
        fs::remove_all(m_root);
    }
    void TearDown() override
    {
        // Lifted before the folder is deleted, so no later test is pointed at a path that is gone.
        Device::SetPersistentDataPathForTests(std::nullopt);
        fs::remove_all(m_root);
    }
    fs::path m_root;
};

TEST_F(DataFolderTest, OverrideIsCreatedAndReportedWithoutTrailingSeparator)
{
    Device::SetPersistentDataPathForTests((m_root / "a" / "b").string() + "/");
    const std::string path = Device::PersistentDataPath();
    EXPECT_EQ(path, (m_root / "a" / "b").string());
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(DataFolderTest, PlatformFolderIsPerUserAndCreated)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may stop being valid after setenv. The pointer itself
    // is afterwards tested only for null, which tells a variable that was unset from one that was
    // empty.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", m_root.c_str(), 1);
    // Only the base folder is made here; the two nested levels below it are left for Device to
    // create.
    fs::create_directories(m_root);

    const std::string path = Device::PersistentDataPath();

    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(path, (m_root / "Timberdash" / "Timberdash").string());
    EXPECT_TRUE(fs::is_directory(path));
}

TEST(DeviceTest, OpenURLGoesToTheTestHandler)
{
    std::vector<std::string> opened;
    Device::SetOpenURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return false;
    });
    EXPECT_FALSE(Device::OpenURL("mailto:someone@example.com"));
    // The handler refers to the local vector, so it has to be removed before that goes out of
    // scope. Its false return value came back through OpenURL unchanged.
    Device::SetOpenURLHandler({});
    EXPECT_EQ(opened, std::vector<std::string> {"mailto:someone@example.com"});
}

TEST(DeviceTest, OSMajorVersionIsTheNumberBeforeTheFirstDot)
{
    const std::pair<const char*, int> cases[] = {
        {"iOS 14.4", 14},
        {"Linux 6.1.0-18-amd64", 6},
        {"Android OS 13", 13},
        {"Mac OS X 10.15.7", 10},
        {"Android OS 8.1.0", 8},
    };
    for (const auto& [description, major] : cases) {
        Device::SetOSDescriptionForTests(description);
        EXPECT_EQ(Device::OSMajorVersion(), major) << description;
    }
    // The word that ends at the first dot must be a number as a whole: "6-rc1" and "(10" are
    // refused although they contain digits. A text without any number throws as well.
    for (const char* bad : {"Linux abc", "Linux 6-rc1.2", "Linux ", "Windows 10 (10.0.19045)", ""}) {
        Device::SetOSDescriptionForTests(bad);
        EXPECT_THROW(Device::OSMajorVersion(), std::invalid_argument) << bad;
    }
    Device::SetOSDescriptionForTests(std::nullopt);
    EXPECT_FALSE(Device::OSDescription().empty());
    // With the override lifted, the real description of the machine running the test must parse
    // too.
    EXPECT_NO_THROW(Device::OSMajorVersion()) << Device::OSDescription();
}

TEST(DeviceTest, AndroidBridgeIsEmptyOffAndroid)
{
    // Stops the test on Android, where the empty answers expected below would not apply.
    ASSERT_FALSE(Device::IsAndroid());
    EXPECT_EQ(Device::AndroidPackageName(), "");
    EXPECT_EQ(Device::AndroidExternalStoragePath(), "");
    EXPECT_EQ(Device::AndroidExternalFilesDirPath(std::nullopt), "");
    EXPECT_EQ(Device::AndroidExternalFilesDirPath("Pictures"), "");
    EXPECT_EQ(Device::AndroidFilesDirPath(), "");
}

TEST(EngineLogTest, CaptureKeepsOneLinePerEntryAndStopsCleanly)
{
    EngineLog::StartCapture();
    EngineLog::Write("first");
    // Each line-break character becomes one space, so the final "\r\n" leaves two trailing spaces
    // and the entry stays on one line.
    EngineLog::Write("two\nparts\r\n");
    EngineLog::StopCapture();
    EXPECT_EQ(EngineLog::Captured(), (std::vector<std::string> {"first", "two parts  "}));

    ::testing::internal::CaptureStderr();
    // Once capture has stopped, messages go to stderr again and the two captured lines stay
    // readable. Starting another capture is what empties them.
    EngineLog::Write("printed");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[log] printed\n");
    EXPECT_EQ(EngineLog::Captured().size(), 2u);

    EngineLog::StartCapture();
    EXPECT_TRUE(EngineLog::Captured().empty());
    EngineLog::StopCapture();
}

} // namespace
} // namespace td
