/*
 * Checks how a scene class loads resources and copies templates into the running scene, with each
 * load recorded under a key in the resources manager. Temporary asset files supply one real
 * template and one plain text file, and the tests compare the manager's list of paths and keys
 * after each call. Calls without a key use the scene's own, and unloading releases what is held
 * under that one.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flow/SceneBase.h"
#include "platform/core/Scene.h"
#include "platform/resources/Reflect.h"
#include "services/ResourcesManager.h"
#include "services/TempAssets.h"

using namespace td;
using td::testing::TempAssets;

namespace {

class SceneBaseUiMarker : public Component {};
// Registered so that the "type" name in the JSON template can be turned into this class.
TD_REGISTER_COMPONENT(SceneBaseUiMarker)
class SceneBaseOtherMarker : public Component {};
// No template here contains this one, which makes it the component that a copy lacks.
TD_REGISTER_COMPONENT(SceneBaseOtherMarker)

class KeyedScene : public SceneBase {
public:
    std::string GetResKey() const override { return "SceneKeyed"; }
};

using Keys = std::map<std::string, std::vector<std::string>>;

// Members are built in order, so the scene exists before the manager is added to it. The keyed
// scene is given no pointer to either and has to find them itself.
struct SceneBaseTest : ::testing::Test {
    TempAssets assets{"scenebase"};
    Scene scene;
    ResourcesManager* resources = scene.CreateObject("services")->AddComponent<ResourcesManager>();
    KeyedScene keyed;

    void SetUp() override
    {
        assets.Write("Scene/Test/UI.json",
                     R"({"name": "UI", "components": [{"type": "SceneBaseUiMarker"}], "children": [{"name": "Button"}]})");
        assets.Write("Scene/Test/Notes.txt", "not a template");
    }

    Keys Entries() const
    {
        // The map sorts by path, so comparisons do not depend on the manager's own order; the keys
        // of a path keep theirs.
        Keys out;
        for (auto& [path, data] : resources->LoadList()) out[path] = data.Key;
        return out;
    }
};

} // namespace

TEST_F(SceneBaseTest, CreateObjectCopiesTheTemplateUnderTheSceneKey)
{
    SceneObject* ui = keyed.CreateObject("Scene/Test/UI");
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(ui->IsLive());
    EXPECT_EQ(ui->Name(), "UI");
    EXPECT_EQ(ui->GetTransform().Parent(), nullptr);
    EXPECT_EQ(ui->GetTransform().ChildCount(), 1);
    EXPECT_NE(ui->GetComponent<SceneBaseUiMarker>(), nullptr);

    // With two arguments the key comes first and the path second. The path is already listed, so
    // the new key joins the existing entry instead of making another.
    SceneObject* second = keyed.CreateObject("Stage", "Scene/Test/UI");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, ui) << "every call makes a new copy";
    EXPECT_EQ(Entries(), (Keys{{"Scene/Test/UI", {"SceneKeyed", "Stage"}}}));
}

TEST_F(SceneBaseTest, CreateObjectOfAComponentClass)
{
    EXPECT_NE(keyed.CreateObject<SceneBaseUiMarker>("Scene/Test/UI"), nullptr);
    size_t before = scene.RootObjects().size();
    // The copy is made either way; only the answer says the component is missing.
    EXPECT_EQ(keyed.CreateObject<SceneBaseOtherMarker>("Other", "Scene/Test/UI"), nullptr);
    EXPECT_EQ(scene.RootObjects().size(), before + 1);
    EXPECT_EQ(keyed.CreateObject<SceneBaseUiMarker>("Scene/Test/Missing"), nullptr);
}

TEST_F(SceneBaseTest, NothingToCopyGivesNone)
{
    size_t before = scene.RootObjects().size();
    EXPECT_EQ(keyed.CreateObject("Scene/Test/Missing"), nullptr);
    EXPECT_TRUE(Entries().empty()) << "a path that loads nothing registers nothing";
    // A text resource loads and is registered, but there is no object to copy.
    EXPECT_EQ(keyed.CreateObject("Scene/Test/Notes"), nullptr);
    EXPECT_EQ(Entries(), (Keys{{"Scene/Test/Notes", {"SceneKeyed"}}}));
    EXPECT_EQ(scene.RootObjects().size(), before);
}

// Unloading removes only entries under the scene's own key, so the text loaded as "Stage" stays
// listed. The missing path returns null and adds no entry.
TEST_F(SceneBaseTest, LoadAndUnloadUnderTheSceneKey)
{
    EXPECT_NE(keyed.ResourcesLoad("Scene/Test/UI"), nullptr);
    EXPECT_NE(keyed.ResourcesLoad("Stage", "Scene/Test/Notes"), nullptr);
    EXPECT_EQ(keyed.ResourcesLoad("Scene/Test/Missing"), nullptr);
    EXPECT_EQ(Entries(), (Keys{{"Scene/Test/Notes", {"Stage"}}, {"Scene/Test/UI", {"SceneKeyed"}}}));
    keyed.ResourcesUnload();
    EXPECT_EQ(Entries(), (Keys{{"Scene/Test/Notes", {"Stage"}}}));
}

TEST_F(SceneBaseTest, IsAlwaysLoadedAndDropsEventsWithoutAnInnerMachine)
{
    EXPECT_TRUE(keyed.IsLoaded());
    EXPECT_EQ(keyed.GetStateMachine(), nullptr);
    // There is no result to check: the call only has to return without using the missing state
    // machine.
    keyed.SendEvent(1);
}
