/*
 * Checks the ids, tags and layers that game code shares with its data. A small component made for
 * the test is parsed from JSON text, to show that enumerators written by name arrive as the
 * expected numbers and that an unknown name is refused. The tag constants are then looked up in
 * the loaded project settings, and compared on a scene object to show that near misses do not
 * match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameplay/GameDefine.h"
#include "platform/core/Scene.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Reflect.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

class GameDefineIdHolder : public Component {
public:
    static void Reflect(TypeBuilder<GameDefineIdHolder>& t)
    {
        // Each string is the JSON key that fills the member, so it must match the key in the
        // test's templates.
        t.Field("m_effect", &GameDefineIdHolder::m_effect);
        t.Field("m_se", &GameDefineIdHolder::m_se);
        t.Field("m_bgm", &GameDefineIdHolder::m_bgm);
        t.Field("m_direction", &GameDefineIdHolder::m_direction);
    }
    // The template below names different enumerators for effect, sound and direction, so a field
    // left at its default fails the test.
    GameDefine::EffectID m_effect = GameDefine::EffectID::CuttingSpark;
    GameDefine::SeID m_se = GameDefine::SeID::CutPole;
    GameDefine::BgmID m_bgm = GameDefine::BgmID::None;
    GameDefine::Direction m_direction = GameDefine::Direction::Up;
};
// Lets the templates name this component in their "type" entry.
TD_REGISTER_COMPONENT(GameDefineIdHolder)

const std::vector<std::string>& AllTags()
{
    // Kept by hand: a tag constant missing from this list is not checked against the project
    // settings.
    static const std::vector<std::string> tags{
        GameDefine::OBJ_TAG_RUNNER, GameDefine::OBJ_TAG_GROUND, GameDefine::OBJ_TAG_GOAL,
        GameDefine::OBJ_TAG_WALL, GameDefine::OBJ_TAG_COURSE_OUT, GameDefine::OBJ_TAG_COIN,
        GameDefine::OBJ_TAG_ENEMY, GameDefine::OBJ_TAG_PILLAR, GameDefine::OBJ_TAG_SWORD,
        GameDefine::OBJ_TAG_BOARD, GameDefine::OBJ_TAG_CHAINSAW_PLUS, GameDefine::OBJ_TAG_PILLAR_DANGER};
    return tags;
}

} // namespace

TEST(GameDefineTest, TemplatesNameTheIdsByEnumerator)
{
    auto tpl = Resources::ParseTemplate(R"({"name": "ids", "components": [{"type": "GameDefineIdHolder",
        "m_effect": "Dash", "m_se": "CutBoard3", "m_bgm": "None", "m_direction": "Right"}]})",
                                        "ids.json");
    ASSERT_NE(tpl, nullptr);
    auto* holder = tpl->Root()->GetComponent<GameDefineIdHolder>();
    ASSERT_NE(holder, nullptr);
    // The managers index their lists with these, so the numbers matter as much as the names.
    EXPECT_EQ(static_cast<int>(holder->m_effect), 2);
    EXPECT_EQ(static_cast<int>(holder->m_se), 3);
    EXPECT_EQ(static_cast<int>(holder->m_bgm), -1);
    EXPECT_EQ(static_cast<int>(holder->m_direction), 3);

    // An unknown enumerator must stop the load with LoadError, not quietly leave m_se at CutPole.
    EXPECT_THROW(Resources::ParseTemplate(R"({"name": "bad", "components": [{"type": "GameDefineIdHolder",
        "m_se": "CutBoard4"}]})", "bad.json"),
                 LoadError);
}

TEST(GameDefineTest, ProjectSettingsDefineEveryTagAndTheLayersTheGameUses)
{
    ProjectSettings s = ProjectSettings::Load();
    for (const std::string& tag : AllTags()) EXPECT_TRUE(s.HasTag(tag)) << tag;
    EXPECT_EQ(s.NameToLayer("Default"), 0);
    EXPECT_EQ(s.NameToLayer("Ignore Raycast"), 2);
    EXPECT_EQ(s.NameToLayer("PlayerController"), 8);
}

TEST(GameDefineTest, TagComparisonIsExact)
{
    Scene scene;
    SceneObject* o = scene.CreateObject("pillar");
    // Wrong case in one letter or all, then a trailing and a leading space: neither folding nor
    // trimming is allowed.
    for (const char* near : {"pillar", "PILLAR", "Pillar ", " Pillar"}) {
        o->SetTag(near);
        EXPECT_FALSE(o->CompareTag(GameDefine::OBJ_TAG_PILLAR)) << "'" << near << "'";
    }
    o->SetTag("Pillar");
    EXPECT_TRUE(o->CompareTag(GameDefine::OBJ_TAG_PILLAR));
    EXPECT_FALSE(o->CompareTag(GameDefine::OBJ_TAG_PILLAR_DANGER));
}
