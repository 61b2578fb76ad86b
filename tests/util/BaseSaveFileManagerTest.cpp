/*
 * Runs the static read, write and exists calls of the save store against a real folder under the
 * system's temporary directory. The store starts up on first use after a reset, creating its
 * folder and clearing out stale temporary files, so the fixture sets the data path, resets the
 * store and then begins to capture the log. A write goes to a temporary file beside the target,
 * passes the test hook and then replaces the target; several tests list the folder to show that no
 * temporary file stays behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/device/Device.h"
#include "platform/device/Log.h"
#include "util/BaseSaveFileManager.h"

namespace td {
namespace {

namespace fs = std::filesystem;
using Store = BaseSaveFileManager;

// Owns a private folder tree: m_data is the store's folder, and m_root around it gives tests a
// place outside the store that must stay untouched.
class SaveStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        m_root = fs::temp_directory_path() /
                 ("td_store_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        m_data = m_root / "data";
        // The path is set before the reset so that the next start-up takes it. m_data is not
        // created here; that is left to the store, or to tests that put files there first.
        Device::SetPersistentDataPathForTests(m_data.string());
        Store::ResetForTests();
        EngineLog::StartCapture();
    }
    void TearDown() override
    {
        EngineLog::StopCapture();
        // Hooks capture test locals by reference, so one left installed would dangle. The path
        // goes back before the reset, and the folder is deleted last, when the store no longer
        // points at it.
        Store::SetBeforeReplaceHookForTests({});
        Device::SetPersistentDataPathForTests(std::nullopt);
        Store::ResetForTests();
        fs::remove_all(m_root);
    }

    // Reads the raw bytes without the store's decoding. A file that can't be opened gives an empty
    // string.
    static std::string Bytes(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Plants a file behind the store's back. The parent folder must exist, or nothing is written
    // and no error shows.
    static void Put(const fs::path& p, const std::string& bytes)
    {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Lists one level only and throws if the folder is missing. The order is unspecified, so
    // callers compare a single name or a count.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_data)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path m_root;
    fs::path m_data;
};

TEST_F(SaveStoreTest, LogsItsStartUpLineOnceAndEachConstruction)
{
    Store first;
    Store second;
    // The static line appears after capture began, which shows that start-up waits for the first
    // use.
    EXPECT_EQ(EngineLog::Captured(), (std::vector<std::string> {"static BaseSaveFileManager()",
                                                                "public BaseSaveFileManager()",
                                                                "public BaseSaveFileManager()"}));
    EXPECT_EQ(Store::PATH(), m_data.string());
    EXPECT_TRUE(fs::is_directory(m_data));
}

// One name is rewritten with each text in turn. The empty text follows the 200,003-byte one, so
// any leftover of the old content would show.
TEST_F(SaveStoreTest, TextsRoundTripByteForByte)
{
    const std::string texts[] = {
        "plain",
        "line 1\nline 2\r\nline 3\n\n",
        "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96 \xC3\xA9 \xF0\x9F\x98\x80", // kana, accent, emoji
        std::string(200'000, 'x') + "end",
        "",
    };
    for (const std::string& text : texts) {
        ASSERT_TRUE(Store::_Write("save.txt", text));
        EXPECT_TRUE(Store::isExist("save.txt"));
        EXPECT_EQ(Store::_Read("save.txt"), text);
        EXPECT_EQ(Bytes(m_data / "save.txt"), text) << "no byte-order mark or framing on disk";
    }
    EXPECT_EQ(fs::file_size(m_data / "save.txt"), 0u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string> {"save.txt"});
}

TEST_F(SaveStoreTest, NeverWrittenNamesReadEmptyAndDoNotExist)
{
    // An empty result means absent or saved empty; isExist is what tells the two apart.
    EXPECT_EQ(Store::_Read("never.txt"), "");
    EXPECT_FALSE(Store::isExist("never.txt"));
    EXPECT_EQ(Store::_Read("no/such/folder.txt"), "");
    EXPECT_FALSE(fs::exists(m_data / "never.txt"));
}

TEST_F(SaveStoreTest, AShorterRewriteLeavesNoTraceAndKeepsPermissions)
{
    ASSERT_TRUE(Store::_Write("save.txt", "a much longer first text\nwith two lines"));
    // Since a write replaces the file by another one, the new file would get default permissions
    // unless the old mode is carried over. Owner read and write plus group read (0640) differs
    // from the common default of 0644.
    fs::permissions(m_data / "save.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Store::_Write("save.txt", "ab"));
    EXPECT_EQ(Store::_Read("save.txt"), "ab");
    EXPECT_EQ(fs::file_size(m_data / "save.txt"), 2u);
    EXPECT_EQ(fs::status(m_data / "save.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SaveStoreTest, SubFoldersWorkOnlyWhenTheyExist)
{
    EXPECT_FALSE(Store::_Write("missing/save.txt", "x"));
    EXPECT_FALSE(fs::exists(m_data / "missing"));

    fs::create_directories(m_data / "slot" / "1");
    ASSERT_TRUE(Store::_Write("slot/1/save.txt", "one"));
    EXPECT_TRUE(Store::isExist("slot/1/save.txt"));
    EXPECT_EQ(Store::_Read("slot/1/save.txt"), "one");
    // Single dots and doubled slashes are tolerated, unlike "..".
    EXPECT_TRUE(Store::_Write("./slot//1/other.txt", "two"));
    EXPECT_EQ(Bytes(m_data / "slot" / "1" / "other.txt"), "two");
}

// The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, so the longer mark has to
// be tried first. The emoji U+1F600 becomes the surrogate pair D83D DE00 in UTF-16. Lengths are
// passed to std::string because the literals contain zero bytes, at which a plain conversion would
// stop.
TEST_F(SaveStoreTest, ByteOrderMarksChooseTheEncodingAndAreDropped)
{
    fs::create_directories(m_data);
    const std::string expected = "h\xC3\xA9 \xF0\x9F\x98\x80"; // "hé 😀"
    const std::pair<const char*, std::string> files[] = {
        {"utf8", "\xEF\xBB\xBF" + expected},
        {"utf16le", std::string("\xFF\xFE" "h\0\xE9\0 \0\x3D\xD8\x00\xDE", 12)},
        {"utf16be", std::string("\xFE\xFF" "\0h\0\xE9\0 \xD8\x3D\xDE\x00", 12)},
        {"utf32le", std::string("\xFF\xFE\0\0" "h\0\0\0\xE9\0\0\0 \0\0\0\x00\xF6\x01\0", 20)},
        {"utf32be", std::string("\0\0\xFE\xFF" "\0\0\0h\0\0\0\xE9\0\0\0 \0\x01\xF6\x00", 20)},
    };
    for (const auto& [name, bytes] : files) {
        Put(m_data / name, bytes);
        EXPECT_EQ(Store::_Read(name), expected) << name;
    }
    // Without a mark the text is UTF-8; what is not UTF-8 reads as replacement characters.
    Put(m_data / "broken", "a\xFF" "b\xE3\x82" "c\xED\xA0\x80");
    // The cut-off E3 82 counts as one bad sequence and gives one replacement character. ED A0 80
    // would encode a surrogate, which UTF-8 forbids, and gives one for each of its three bytes.
    EXPECT_EQ(Store::_Read("broken"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    Put(m_data / "odd16", std::string("\xFF\xFE" "h\0\0\xD8" "x", 7));
    // After h come a high surrogate without its partner and a single odd byte; each gives one
    // replacement character.
    EXPECT_EQ(Store::_Read("odd16"), "h\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(SaveStoreTest, NamesThatLeaveTheDataFolderAreRefused)
{
    fs::create_directories(m_data / "sub");
    const fs::path outside = m_root / "outside.txt";
    Put(outside, "precious");
    // The last name would resolve to a place inside the folder and is refused all the same: a ".."
    // part is enough. The name with a zero byte would reach the system cut down to "a", hence the
    // check for that file below.
    const std::string refused[] = {
        outside.string(), "../outside.txt", "sub/../../outside.txt", "..", "sub/..", "", std::string("a\0b", 3),
        "sub/../inside.txt",
    };
    for (const std::string& name : refused) {
        EXPECT_FALSE(Store::_Write(name, "overwritten")) << name;
        EXPECT_EQ(Store::_Read(name), "") << name;
        EXPECT_FALSE(Store::isExist(name)) << name;
    }
    EXPECT_EQ(Bytes(outside), "precious");
    EXPECT_FALSE(fs::exists(m_data / "inside.txt"));
    EXPECT_FALSE(fs::exists(m_data / "a"));

    // Dots that are not a whole ".." part are ordinary names.
    EXPECT_TRUE(Store::_Write("..hidden", "ok"));
    EXPECT_TRUE(Store::_Write("sub/a..b", "ok"));
    EXPECT_EQ(Store::_Read("..hidden"), "ok");
}

TEST_F(SaveStoreTest, AnInterruptedWriteLeavesTheOldContent)
{
    ASSERT_TRUE(Store::_Write("save.txt", "old content"));
    bool hookRan = false;
    // The hook runs between writing the temporary file and replacing the target. Returning false
    // abandons the write as if the process had stopped there.
    Store::SetBeforeReplaceHookForTests([&] {
        hookRan = true;
        // The new bytes are complete somewhere else; the save itself is still untouched.
        EXPECT_EQ(FolderEntries().size(), 2u);
        EXPECT_EQ(Store::_Read("save.txt"), "old content");
        return false;
    });
    EXPECT_FALSE(Store::_Write("save.txt", "new"));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(Store::_Read("save.txt"), "old content");
    EXPECT_EQ(FolderEntries(), std::vector<std::string> {"save.txt"});

    // The hook is still installed and its checks run again: save.txt and the new temporary file
    // make two entries once more.
    EXPECT_FALSE(Store::_Write("fresh.txt", "new"));
    EXPECT_FALSE(Store::isExist("fresh.txt"));

    Store::SetBeforeReplaceHookForTests({});
    EXPECT_TRUE(Store::_Write("save.txt", "new"));
    EXPECT_EQ(Store::_Read("save.txt"), "new");
}

TEST_F(SaveStoreTest, AFolderIsNotAFile)
{
    fs::create_directories(m_data / "slot");
    EXPECT_FALSE(Store::isExist("slot"));
    EXPECT_FALSE(Store::_Write("slot", "x"));
    // Unlike an absent name, a folder makes reading throw, so it can't pass for an empty save.
    EXPECT_THROW(Store::_Read("slot"), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(m_data / "slot"));
    EXPECT_EQ(FolderEntries(), std::vector<std::string> {"slot"});
}

TEST_F(SaveStoreTest, WithoutADataFolderNothingIsStored)
{
    Device::SetPersistentDataPathForTests("");
    // Without this reset the store could keep the folder from its earlier start-up.
    Store::ResetForTests();
    EXPECT_EQ(Store::PATH(), "");
    EXPECT_FALSE(Store::_Write("save.txt", "x"));
    EXPECT_EQ(Store::_Read("save.txt"), "");
    EXPECT_FALSE(Store::isExist("save.txt"));
}

TEST_F(SaveStoreTest, LinksOutOfTheDataFolderAreNotFollowed)
{
    fs::create_directories(m_data / "inner");
    const fs::path outsideFolder = m_root / "elsewhere";
    fs::create_directories(outsideFolder);
    const fs::path outsideFile = m_root / "outside.txt";
    Put(outsideFile, "precious");
    fs::create_directory_symlink(outsideFolder, m_data / "away");
    fs::create_symlink(outsideFile, m_data / "leak.txt");
    // Links that stay inside the folder are ordinary paths.
    fs::create_directory_symlink(m_data / "inner", m_data / "alias");

    // Covers a link in the middle of a path and a link as the file itself.
    for (const std::string name : {"away/save.txt", "leak.txt"}) {
        EXPECT_FALSE(Store::_Write(name, "overwritten")) << name;
        EXPECT_EQ(Store::_Read(name), "") << name;
        EXPECT_FALSE(Store::isExist(name)) << name;
    }
    EXPECT_TRUE(fs::is_empty(outsideFolder));
    EXPECT_EQ(Bytes(outsideFile), "precious");

    EXPECT_TRUE(Store::_Write("alias/save.txt", "kept"));
    EXPECT_EQ(Bytes(m_data / "inner" / "save.txt"), "kept");
    EXPECT_EQ(Store::_Read("alias/save.txt"), "kept");
}

TEST_F(SaveStoreTest, NamesTooLongForTheFileSystemAreAbsentEverywhere)
{
    // The first two exceed the usual limit of 255 bytes for one name, the last the limit for a
    // whole path. These must read as absent rather than raise a file system error.
    for (const std::string& name : {std::string(300, 'n'), "sub/" + std::string(256, 'n'), std::string(5000, 'n')}) {
        EXPECT_FALSE(Store::isExist(name));
        EXPECT_NO_THROW(EXPECT_EQ(Store::_Read(name), ""));
        EXPECT_FALSE(Store::_Write(name, "x"));
    }
    // The longest name the file system takes still works, and its temporary name fits too.
    const std::string longest(255, 'n');
    // A temporary name built by adding a prefix and suffix to all 255 characters would be too
    // long, so this write works only if the name is shortened.
    EXPECT_TRUE(Store::_Write(longest, "x"));
    EXPECT_EQ(Store::_Read(longest), "x");
}

TEST_F(SaveStoreTest, StartingRemovesWhatKilledWritesLeft)
{
    ASSERT_TRUE(Store::_Write("save.txt", "kept"));
    fs::create_directories(m_data / "slot");
    // Process ids that no running process has (beyond the kernel's limit) stand for killed writers.
    const std::string dead = std::to_string(1 << 30);
    // A temporary name is a dot, the file name, ".tmp", the process id, a hyphen and a number.
    // This process's own id counts as stale too, because at start-up it has no write under way.
    const std::vector<std::string> stale = {".save.txt.tmp" + dead + "-0", "slot/.a.tmp" + dead + "-17",
                                            ".save.txt.tmp" + std::to_string(::getpid()) + "-3"};
    // Another running writer's file (pid 1 is always running), and files that only look alike.
    const std::vector<std::string> kept = {".save.txt.tmp1-0", "save.txt.tmp" + dead + "-0",
                                           ".x.tmp" + dead, ".x.tmp" + dead + "-", ".x.tmpabc-1"};
    for (const auto& name : stale) Put(m_data / name, "half");
    for (const auto& name : kept) Put(m_data / name, "other");

    // The first _Write already started the store, so a reset is needed to make the next call start
    // it again and sweep the folder and its subfolders.
    Store::ResetForTests();
    EXPECT_EQ(Store::_Read("save.txt"), "kept");
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(m_data / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(m_data / name)) << name;
    EXPECT_TRUE(fs::exists(m_data / "save.txt"));
}

} // namespace
} // namespace td
