#pragma once
// A throw-away assets root for tests that need resources of their own. The real root comes back
// when it goes out of scope.

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/resources/Resources.h"

namespace td::testing {

class TempAssets {
public:
    explicit TempAssets(const std::string& name)
        : m_dir(std::filesystem::temp_directory_path() / ("td_" + name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        Resources::SetRoot(m_dir.string());
    }
    ~TempAssets()
    {
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempAssets(const TempAssets&) = delete;
    TempAssets& operator=(const TempAssets&) = delete;

    // `file` relative to the root, with its extension ("Scene/A.json").
    void Write(const std::string& file, const std::string& text) const
    {
        std::filesystem::path p = m_dir / file;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void Remove(const std::string& file) const { std::filesystem::remove(m_dir / file); }

private:
    std::filesystem::path m_dir;
};

} // namespace td::testing
