// Every shader under assets/Shaders must be GLSL ES 3.00 that the reference compiler accepts, so a
// shader broken for phones is caught on machines whose GL driver would forgive it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> ShaderFiles()
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(TD_SOURCE_DIR) / "assets" / "Shaders"))
        if (e.path().extension() == ".vert" || e.path().extension() == ".frag") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Exit status and output of a command.
std::pair<int, std::string> RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, "cannot run " + command};
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

} // namespace

TEST(Shaders, AreGlslEs300AndPassTheReferenceCompiler)
{
    auto [rc, version] = RunCommand("glslangValidator --version");
    ASSERT_EQ(rc, 0) << "glslangValidator is missing (Debian package glslang-tools): " << version;
    const auto files = ShaderFiles();
    ASSERT_GE(files.size(), 6u);
    for (const fs::path& f : files) {
        std::ifstream in(f);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "#version 300 es") << f.filename();
        auto [status, log] = RunCommand("glslangValidator '" + f.string() + "'");
        EXPECT_EQ(status, 0) << f.filename() << ":\n" << log;
    }
}
