#pragma once
// Whole text files in the app's persistent data folder: the storage layer a save feature would
// use. It knows nothing about what the texts hold.

#include <functional>
#include <string>

namespace td {

class BaseSaveFileManager {
public:
    BaseSaveFileManager();

    // The persistent data folder without a trailing separator, read from the device on first use;
    // that first use also removes what writes killed half-way left behind.
    static std::string PATH();

    // Replaces the file with `text` (UTF-8, no byte-order mark). A failure at any point leaves
    // the previous content in place and returns false. Names that would leave the data folder
    // (absolute, with a ".." part, or through a link that points outside it) are refused, and so
    // are names too long for the file system.
    static bool _Write(const std::string& file, const std::string& text);
    // The whole text; the empty text when the file does not exist or the name is refused.
    // A byte-order mark selects UTF-8, UTF-16 or UTF-32 and is not part of the text; without one
    // the file is read as UTF-8. Invalid sequences read as U+FFFD. Throws std::runtime_error
    // when the file is there but cannot be read (no permission, a folder).
    static std::string _Read(const std::string& file);
    static bool isExist(const std::string& tableName);

    // Makes the next use read the data folder again and log its start-up line again.
    static void ResetForTests();
    // Runs after the new content is on the disk and before it replaces the old file; returning
    // false makes the write fail at that point. An empty function removes the hook.
    static void SetBeforeReplaceHookForTests(std::function<bool()> hook);
};

} // namespace td
