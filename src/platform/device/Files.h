#pragma once
// Whole-file reads and crash-safe whole-file replacement on the device's file system.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace td {

class Files {
public:
    // True when a regular file (not a folder) is at `path`.
    static bool IsFile(const std::string& path);

    // The file's bytes, or std::nullopt when nothing is at `path`. Throws std::runtime_error
    // when something is there but cannot be read (a folder, no permission).
    static std::optional<std::string> ReadAll(const std::string& path);
    // The same for readers that report rather than throw: null with "path: what" in `error`,
    // a missing file included.
    static std::optional<std::string> ReadAll(const std::string& path, std::string& error);

    // Replaces the file at `path` with `bytes` so that, whatever happens, the path holds either
    // the complete old content or the complete new one: the bytes go to a temporary file in the
    // same folder, are flushed to the disk, and the temporary file is renamed over `path`.
    // `beforeReplace` runs between the flush and the rename; returning false abandons the write.
    // False on any failure, with the temporary file removed. The folder must exist.
    static bool ReplaceAtomically(const std::string& path, std::string_view bytes,
                                  const std::function<bool()>& beforeReplace = {});

    // Removes the temporary files that ReplaceAtomically left under `folder` (and its sub-folders)
    // when a write was killed half-way: those whose writing process is gone. Links are not
    // followed. Returns how many were removed.
    static size_t RemoveStaleTemporaries(const std::string& folder);

    // True when `path`, with every link on the way resolved, stays inside `folder`. A path whose
    // tail does not exist yet is judged by the part that does. False when either cannot be
    // resolved (too long, no such folder).
    static bool ResolvesInside(const std::string& folder, const std::string& path);
};

} // namespace td
