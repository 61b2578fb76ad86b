// The game's own data with one thing broken at a time: every case must stop the boot or the
// stage with a message that names the file or place and what was expected, never crash and never
// run on as if nothing were wrong.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"

using namespace td;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A copy of the game's assets to break, made once for all cases.
class BrokenData : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs that go on at the same time out of each other's copy. A
        // folder left by an earlier process with the same id is removed first, so no old files mix
        // with the new ones.
        s_dir = fs::temp_directory_path() / ("td_broken_" + std::to_string(::getpid()));
        fs::remove_all(s_dir);
        fs::copy(TD_SOURCE_DIR "/assets", s_dir, fs::copy_options::recursive);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing. The root and cache are
        // then set back because they are shared with the other tests of this process.
        fs::remove_all(s_dir, ec);
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        Resources::ClearCache();
    }
    // Throws when the file is missing or isn't valid JSON, so a wrong path in a case fails the
    // test at once.
    static json Read(const std::string& file)
    {
        std::ifstream in(s_dir / file);
        return json::parse(in);
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before Boot reads it.
    static void Write(const std::string& file, const json& j) { std::ofstream(s_dir / file) << j.dump(1); }
    // Reads the bytes unchanged, so that a file can be put back exactly as it was. Going through
    // Read and Write would change its layout.
    static std::string Text(const std::string& file)
    {
        std::ifstream in(s_dir / file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Boots the copy and moves it to `stage`: the error of the first step that refuses.
    static std::string Boot(int stage)
    {
        Resources::SetRoot(s_dir.string());
        // The path is the same for each case, so without this an asset loaded by an earlier case
        // could be used in place of the file just changed.
        Resources::ClearCache();
        std::string error;
        std::unique_ptr<Scene> scene = LoadBootScene(error);
        if (!scene) return error;
        if (!game::StartAtStage(stage, error)) return error;
        // A few frames: what a broken stage does once it runs.
        for (int f = 0; f < 30; ++f) scene->Step(1.0f / 60.0f);
        return {};
    }

    static fs::path s_dir;
};

fs::path BrokenData::s_dir;

// Every object of a template tree, depth first.
void EachObject(json& o, const std::function<void(json&)>& f)
{
    // The object is visited before its children are looked up, so a callback may change the
    // object's components, or even its children, before the walk goes down.
    f(o);
    if (o.contains("children"))
        for (json& c : o["children"]) EachObject(c, f);
}

std::function<void(json&)> WithoutComponent(const std::string& type)
{
    return [type](json& root) {
        EachObject(root, [&](json& o) {
            if (!o.contains("components")) return;
            json& cs = o["components"];
            // Counts down because erasing shifts the later elements forward, and going upwards
            // would skip the one after each removal. The test comes before the decrement, so the
            // unsigned index stops after 0 and an empty array is left alone.
            for (size_t i = cs.size(); i-- > 0;)
                if (cs[i].value("type", "") == type) cs.erase(i);
        });
    };
}

// Looks only at the root's direct children, unlike WithoutComponent, which walks the whole tree.
std::function<void(json&)> WithoutChild(const std::string& templ)
{
    return [templ](json& root) {
        json& cs = root["children"];
        for (size_t i = cs.size(); i-- > 0;)
            if (cs[i].value("template", "") == templ) cs.erase(i);
    };
}

// Returns a reference into the first matching child, so edits change the tree itself. It is valid
// only until the children array grows or shrinks. A missing template throws, so a case can't pass
// on data it never changed.
json& ChildOf(json& root, const std::string& templ)
{
    for (json& c : root["children"])
        if (c.value("template", "") == templ) return c;
    throw std::runtime_error("no child " + templ);
}

struct Case {
    const char* what;
    const char* file;
    std::function<void(json&)> breakIt;
    int stage;
    std::vector<std::string> message;  // all must appear
};

} // namespace

TEST_F(BrokenData, EachBreakGivesItsMessage)
{
    // The cases keep plain pointers into these two strings, so both must outlive the table.
    const std::string stage1 = "Scene/MainGame/Stage/Stage_1.json";
    const std::string stage2 = "Scene/MainGame/Stage/Stage_2.json";
    // The oversized numbers are chosen to look harmless once cut short. 4294967297 is 2^32 + 1 and
    // would become 1 in 32 bits, and -4294967146 would become 150, so the range check has to see
    // the full value. 1e300 doesn't fit a float, while 3e38 does and must fail on the position
    // limit.
    const Case cases[] = {
        {"no FadeManager", "Boot.json", WithoutComponent("FadeManager"), 1, {"boot scene (Boot)", "no FadeManager"}},
        {"no SoundManager", "Boot.json", WithoutComponent("SoundManager"), 1, {"boot scene (Boot)", "no SoundManager"}},
        {"no MeshSliceManager", "Boot.json", WithoutComponent("MeshSliceManager"), 1, {"no MeshSliceManager"}},
        {"no CameraTrackTarget", "Boot.json", WithoutComponent("CameraTrackTarget"), 1,
         {"no CameraTrackTarget on the main camera"}},
        {"no Camera", "Boot.json", WithoutComponent("Camera"), 1, {"no main camera"}},
        {"no player controller", stage2.c_str(), WithoutChild("Chara/PlayerController"), 2,
         {"stage 2", "Stage_2", "has no PlayerController"}},
        {"no runner", stage2.c_str(), WithoutChild("Chara/Runner"), 2, {"Stage_2", "has an ObjGoal but no ObjRunner"}},
        {"two runners", stage1.c_str(),
         [](json& root) { root["children"].push_back(ChildOf(root, "Chara/Runner")); }, 1,
         {"Stage_1", "has 2 ObjRunners, expected one"}},
        {"no goal", stage1.c_str(), WithoutChild("Course/Goal"), 1, {"Stage_1", "has no ObjGoal"}},
        {"restart button null", "Scene/MainGame/UIMainGame.json",
         [](json& root) {
             for (json& c : root["components"])
                 if (c.value("type", "") == "UIMainGame") c["m_btnRestart"] = nullptr;
         },
         1, {"Scene/MainGame/UIMainGame", "no restart button (m_btnRestart)"}},
        {"gravity overflowing a float", "ProjectSettings.json", [](json& s) { s["gravity"] = {0, -1e300, 0}; }, 1,
         {"ProjectSettings.json", "/gravity/1", "within +-1000"}},
        {"fixed step of 1e-300", "ProjectSettings.json", [](json& s) { s["fixedStep"] = 1e-300; }, 1,
         {"ProjectSettings.json", "/fixedStep", "0.001 to 1"}},
        {"64-bit step count", "ProjectSettings.json", [](json& s) { s["maxFixedStepsPerFrame"] = 4294967297ull; }, 1,
         {"/maxFixedStepsPerFrame", "1-100"}},
        {"64-bit draw-call budget", "ProjectSettings.json", [](json& s) { s["drawCallBudget"] = -4294967146ll; }, 1,
         {"/drawCallBudget"}},
        {"runner at 3e38", stage1.c_str(),
         [](json& root) { ChildOf(root, "Chara/Runner")["position"] = {0, 3e38, 1}; }, 1,
         {"Stage_1.json", "/position/1", "within +-100000"}},
        {"64-bit layer", stage1.c_str(),
         [](json& root) { ChildOf(root, "Course/Goal")["layer"] = 4294967297ull; }, 1,
         {"Stage_1.json", "/layer", "out of range"}},
        {"colour over a float", "Scene/MainGame/UIMainGame.json",
         [](json& root) {
             EachObject(root, [](json& o) {
                 if (o.contains("components"))
                     for (json& c : o["components"])
                         if (c.contains("m_color")) c["m_color"] = {1e300, 0, 0, 1};
             });
         },
         1, {"UIMainGame.json", "m_color/0", "out of range"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string original = Text(k.file);
        json j = Read(k.file);
        k.breakIt(j);
        Write(k.file, j);
        const std::string error = Boot(k.stage);
        // Put back before the checks, so a failed expectation leaves the next case with sound
        // data.
        std::ofstream(s_dir / k.file, std::ios::binary) << original;
        EXPECT_FALSE(error.empty()) << "the game ran on";
        // The parts may stand anywhere in the message and in any order. The check doesn't stop the
        // loop, so one run reports every case that fails.
        for (const std::string& part : k.message) EXPECT_NE(error.find(part), std::string::npos) << error;
    }
    // And the copy itself is sound: every case failed for its own break.
    EXPECT_EQ(Boot(1), "");
}
