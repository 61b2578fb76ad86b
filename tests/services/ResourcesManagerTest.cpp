/*
 * Checks a cache of loaded resources in which each path is held by the keys that asked for it.
 * Load and Unload are static and reach the live manager in the scene. A path leaves the list when
 * its last key is released, and the engine is then asked to drop what nothing refers to; a
 * sentinel resource that nobody holds shows whether it was asked. The key rules run as a table of
 * load and unload steps.
 */
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Scene.h"
#include "services/ResourcesManager.h"
#include "services/TempAssets.h"

using namespace td;
using td::testing::TempAssets;

namespace {

using Keys = std::map<std::string, std::vector<std::string>>;

struct ResourcesManagerTest : ::testing::Test {
    // Declared before the scene, so it is destroyed after it.
    TempAssets assets{"resmgr"};
    Scene scene;
    ResourcesManager* manager = nullptr;

    void SetUp() override
    {
        for (const char* name : {"A", "B", "Sentinel"}) assets.Write(std::string(name) + ".json", "{\"name\": \"" + std::string(name) + "\"}");
        manager = scene.CreateObject("services")->AddComponent<ResourcesManager>();
        // Loaded past the manager and dropped at once: it stays in the engine's cache until the
        // engine is asked to unload what nothing refers to.
        Resources::Load("Sentinel");
        // A fatal failure in SetUp skips the test body, so no test goes on with a sentinel that
        // could not show anything.
        ASSERT_TRUE(Resources::IsCached("Sentinel"));
    }

    // Checks each entry's status on the way and leaves it out of the result, so that cases compare
    // paths and keys alone. The keys stay in a vector because their order is part of the rule.
    Keys Entries() const
    {
        Keys out;
        for (auto& [path, data] : manager->LoadList()) {
            EXPECT_EQ(data.Status, ResourcesManager::ResStatus::Usable) << path;
            out[path] = data.Key;
        }
        return out;
    }
    bool EngineAskedToUnload() const { return !Resources::IsCached("Sentinel"); }
};

struct Op {
    bool load;
    std::string key;
    std::string path;
};

// The steps run in order, and expected is the whole list afterwards, not just the paths touched.
struct KeyRuleCase {
    const char* name;
    std::vector<Op> ops;
    Keys expected;
    bool engineAsked;
};
// Shown as the case's name where the test lists its parameter.
void PrintTo(const KeyRuleCase& c, std::ostream* os) { *os << c.name; }

Op L(std::string key, std::string path) { return {true, std::move(key), std::move(path)}; }
Op U(std::string key) { return {false, std::move(key), ""}; }

class ResourcesManagerKeyRules : public ResourcesManagerTest, public ::testing::WithParamInterface<KeyRuleCase> {};

} // namespace

TEST_P(ResourcesManagerKeyRules, CacheHoldsPathsByOwnerKey)
{
    const KeyRuleCase& c = GetParam();
    for (const Op& op : c.ops) {
        if (op.load)
            ResourcesManager::Load(op.key, op.path);
        else
            ResourcesManager::Unload(op.key);
    }
    EXPECT_EQ(Entries(), c.expected);
    EXPECT_EQ(EngineAskedToUnload(), c.engineAsked);
}

// The engine is asked when a path loses its last key. A path held by SceneMainGame and Stage
// outlives the release of Stage, so there it is not. Keys are not counted: Stage loading A twice
// makes one entry, and one release empties it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourcesManagerKeyRules,
    ::testing::Values(
        KeyRuleCase{"SharedPathSurvivesReleaseOfOneKey",
                    {L("SceneMainGame", "A"), L("Stage", "A"), U("Stage")}, {{"A", {"SceneMainGame"}}}, false},
        KeyRuleCase{"SameKeyTwiceIsOneEntry", {L("Stage", "A"), L("Stage", "A")}, {{"A", {"Stage"}}}, false},
        KeyRuleCase{"OneReleaseRemovesARepeatedLoad", {L("Stage", "A"), L("Stage", "A"), U("Stage")}, {}, true},
        KeyRuleCase{"ReleaseDropsOnlyThatKeysEntries",
                    {L("Stage", "A"), L("SceneMainGame", "B"), U("Stage")}, {{"B", {"SceneMainGame"}}}, true},
        KeyRuleCase{"KeysInTheOrderTheyFirstLoaded",
                    {L("Stage", "A"), L("SceneMainGame", "A"), L("Stage", "A")}, {{"A", {"Stage", "SceneMainGame"}}}, false},
        KeyRuleCase{"MissingPathCachesNothing", {L("Stage", "Missing"), U("Stage")}, {}, false},
        KeyRuleCase{"ReleasingAKeyThatHoldsNothingChangesNothing", {L("Stage", "A"), U("SceneTitle")}, {{"A", {"Stage"}}}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ResourcesManagerTest, CachedPathIsLoadedOnceAndReleasedPathLoadsAgain)
{
    std::shared_ptr<Resource> first = ResourcesManager::Load("Stage", "A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ResourcesManager::Load("SceneMainGame", "A"), first);
    // This local pointer would keep A in the engine's cache even after both keys are released.
    first.reset();

    ResourcesManager::Unload("Stage");
    ResourcesManager::Unload("SceneMainGame");
    EXPECT_FALSE(Resources::IsCached("A")) << "nothing refers to the released template any more";

    std::shared_ptr<Resource> again = ResourcesManager::Load("Stage", "A");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(Resources::IsCached("A"));
}

TEST_F(ResourcesManagerTest, FailedLoadAsksTheEngineAgainNextTime)
{
    // The failure leaves no entry behind, so the same call finds the file once it has been
    // written.
    EXPECT_EQ(ResourcesManager::Load("Stage", "Late"), nullptr);
    EXPECT_TRUE(manager->LoadList().empty());
    assets.Write("Late.json", "{\"name\": \"Late\"}");
    EXPECT_NE(ResourcesManager::Load("Stage", "Late"), nullptr);
    EXPECT_EQ(Entries(), (Keys{{"Late", {"Stage"}}}));
}

TEST_F(ResourcesManagerTest, TextResourcesAreCachedLikeTemplates)
{
    assets.Write("Notes.txt", "hello");
    // Load returns the base type; the cast gives null if the text file was loaded as anything
    // else.
    auto text = std::dynamic_pointer_cast<TextAsset>(ResourcesManager::Load("Stage", "Notes"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text(), "hello");
}

TEST_F(ResourcesManagerTest, WithoutALiveManagerNothingLoads)
{
    DestroyImmediate(&manager->Object());
    // With no manager, Load does not fall back to the engine, as the cache check below shows.
    EXPECT_EQ(ResourcesManager::Load("Stage", "A"), nullptr);
    ResourcesManager::Unload("Stage");
    EXPECT_FALSE(Resources::IsCached("A"));
}
