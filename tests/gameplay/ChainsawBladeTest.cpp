// Blade levels and how they show: segment layout, measured length, level arithmetic and its
// limits, animated level changes, regrowth, and the thrown pieces of cut and broken blades.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gameplay/GameDefine.h"
#include "gameplay/PartBreakChainsawBlade.h"
#include "gameplay/PartChainsawBlade.h"
#include "gameplay/GameplayRig.h"
#include "platform/anim/Animation.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"

using namespace td;
using td::testing::ShownLevel;
using BladeState = PartChainsawBlade::BladeState;

namespace {

// One frame at 60 per second; the frame counts below convert with it, so 30 frames are 0.5 s and
// 12 frames are 0.2 s.
constexpr float DT = 1.0f / 60.0f;

// Opens the protected state of a blade; built from the fixture blade's configuration.
class BladeProbe : public PartChainsawBlade {
public:
    using PartChainsawBlade::m_bladeBreakSec;
    using PartChainsawBlade::m_bladeStateSec;
    using PartChainsawBlade::SetBladeState;
};

// Each test gets its own scene with one spawned blade, whose stock component is swapped for the
// probe so that tests can set the state and its timers directly.
struct BladeTest : ::testing::Test {
    // Members are constructed in declaration order and destroyed in reverse, so the root exists
    // before the scene and outlives it.
    td::testing::FixtureRoot root;
    Scene scene{td::testing::GameProjectSettings()};
    SceneObject* obj = nullptr;
    BladeProbe* blade = nullptr;

    void SetUp() override
    {
        // Local up along world +x, as on a right hand.
        obj = td::testing::Spawn(scene, "gameplay/Blade", {}, Quat::Euler(0, 0, -90));
        auto* original = obj->GetComponent<PartChainsawBlade>();
        // The probe must be a component of its own: the spawned one is a plain PartChainsawBlade,
        // through which the protected members cannot be reached.
        blade = obj->AddComponent<BladeProbe>();
        blade->m_topTrans = original->m_topTrans;
        blade->m_bodyTrans = original->m_bodyTrans;
        blade->m_bladeStartPosTrans = original->m_bladeStartPosTrans;
        blade->m_bladeEndPosTrans = original->m_bladeEndPosTrans;
        blade->m_bladeFrontPosTrans = original->m_bladeFrontPosTrans;
        blade->m_bladeCenterPosTrans = original->m_bladeCenterPosTrans;
        blade->m_bladeBackPosTrans = original->m_bladeBackPosTrans;
        // Both components now refer to the same segments and top cap, so the original has to go
        // before the first step, or two blades would drive one set of objects.
        scene.DestroyImmediate(original);
        scene.Step(DT);
    }

    int VisibleSegments() const
    {
        int n = 0;
        for (auto& b : blade->m_bodyTrans) n += b->ActiveSelf() ? 1 : 0;
        return n;
    }
    // Local height along the blade, so the value does not depend on the rotation given at spawn.
    float SegmentY(size_t i) const { return blade->m_bodyTrans[i]->GetTransform().LocalPosition().y; }
    // Needs a child named "Chain" with an Animation on it, since both lookups are dereferenced
    // directly.
    Animation& Chain() const { return *obj->GetTransform().Find("Chain")->Object().GetComponent<Animation>(); }

    // Shown level after each of `frames` frames.
    std::vector<int> Record(int frames)
    {
        std::vector<int> shown;
        // The level is sampled after the step, so entry i holds the looks after i + 1 frames.
        for (int i = 0; i < frames; ++i) {
            scene.Step(DT);
            shown.push_back(ShownLevel(*blade));
        }
        return shown;
    }
};

} // namespace

TEST_F(BladeTest, LooksAndLengthFollowTheLevel)
{
    struct Case {
        int level;
        int segments;
        float lastSegmentY;
        float top;
    };
    // The rows follow a pattern: top = 0.325 + 0.125 * level, the last segment sits 0.25 below the
    // top, and level / 2 + 1 segments show in integer division. Level 24 gives 0.325 + 3 = 3.325,
    // 3.075 and 13.
    const Case cases[] = {
        {1, 1, 0.2f, 0.45f},    // half step out
        {2, 2, 0.325f, 0.575f}, // last segment pulled in by half a step
        {3, 2, 0.45f, 0.7f},
        {24, 13, 3.075f, 3.325f},
        {25, 13, 3.2f, 3.45f},  // only reachable by setting it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        blade->SetChainsawLevel(c.level);
        EXPECT_EQ(blade->GetChainsawLevel(), c.level);
        EXPECT_EQ(VisibleSegments(), c.segments);
        EXPECT_NEAR(SegmentY(static_cast<size_t>(c.segments - 1)), c.lastSegmentY, 1e-5f);
        EXPECT_NEAR(blade->TopTrans()->LocalPosition().y, c.top, 1e-5f);
        // The cutting edge runs from the hand to the top cap, along world x.
        EXPECT_NEAR(blade->GetBladeLength(), c.top, 1e-5f);
        EXPECT_EQ(ShownLevel(*blade), c.level);
    }
}

TEST_F(BladeTest, ShowingLevelZeroHidesAllAndTouchesNothingElse)
{
    blade->SetChainsawLevel(4);
    const float length = blade->GetBladeLength();
    // A stopped chain at a time other than zero makes a restart or a rewind visible, both of which
    // level 0 must not cause.
    blade->StopBladeAnm();
    Chain().SetTime(0.3f);

    // An explicit argument changes the looks only; the real level stays 4, and so does the
    // measured length.
    blade->UpdateLooks(0);
    EXPECT_FALSE(blade->TopTrans()->Object().ActiveSelf());
    EXPECT_EQ(VisibleSegments(), 0);
    EXPECT_EQ(blade->GetBladeLength(), length);
    EXPECT_FALSE(Chain().IsPlaying());
    EXPECT_EQ(Chain().GetTime(), 0.3f);

    // Any shown level restarts the running chain from its beginning.
    blade->UpdateLooks(3);
    EXPECT_TRUE(Chain().IsPlaying());
    EXPECT_EQ(Chain().GetTime(), 0.0f);
    EXPECT_EQ(blade->GetBladeLength(), length) << "only the real level is measured";
}

TEST_F(BladeTest, AddingLevelsStopsAt24AndRederivesTheState)
{
    struct Case {
        int from;
        int add;
        int to;
        BladeState state;
    };
    // 23 + 3 stops at 24, but a blade already at 25 stays there instead of being pulled down to
    // 24. At the low end 2 - 3 stops at 0 and the blade counts as lost, and 0 + 2 brings it back.
    const Case cases[] = {
        {23, 3, 24, BladeState::Default}, {24, 3, 24, BladeState::Default}, {25, 1, 25, BladeState::Default},
        {2, -3, 0, BladeState::BladeLost}, {0, -1, 0, BladeState::BladeLost}, {0, 2, 2, BladeState::Default},
        {14, -10, 4, BladeState::Default}, {5, 0, 5, BladeState::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " + " << c.add);
        blade->AddChainsawLevel(-30);
        blade->AddChainsawLevel(0);  // a present blade again, whatever the case before left
        // This has to come before the level is set: SetChainsawLevel leaves a lost blade lost, so
        // a leftover lost state would carry over into the case.
        blade->SetBladeState(BladeState::Default);
        blade->SetChainsawLevel(c.from);
        // A non-zero time makes the reset observable; even the row that adds 0 levels must bring
        // it back to zero.
        blade->m_bladeStateSec = 1.0f;
        blade->AddChainsawLevel(c.add);
        EXPECT_EQ(blade->GetChainsawLevel(), c.to);
        EXPECT_EQ(blade->GetBladeState(), c.state);
        EXPECT_EQ(blade->m_bladeStateSec, 0.0f);
        EXPECT_EQ(ShownLevel(*blade), c.to);
    }
    // A regrowing blade is present again as soon as a level is added.
    blade->SetBladeState(BladeState::BladeRecovery);
    blade->AddChainsawLevel(1);
    EXPECT_EQ(blade->GetBladeState(), BladeState::Default);
}

TEST_F(BladeTest, LooksWaitForTheNextShowWhenNotUpdated)
{
    blade->SetChainsawLevel(2);
    // With false, level and state change at once (2 - 3 stops at 0, so the blade is lost) while
    // the old two levels stay on show until UpdateLooks is called.
    blade->AddChainsawLevel(-3, false);
    EXPECT_TRUE(blade->IsBladeLost());
    EXPECT_EQ(ShownLevel(*blade), 2);
    blade->UpdateLooks();
    EXPECT_EQ(ShownLevel(*blade), 0);
}

TEST_F(BladeTest, SettingALevelKeepsALostBladeLost)
{
    blade->AddChainsawLevel(-5);
    ASSERT_TRUE(blade->IsBladeLost());
    // Unlike AddChainsawLevel, setting does not derive the state anew: the 9 is stored, but the
    // lost state keeps the looks at 0.
    blade->SetChainsawLevel(9);
    EXPECT_EQ(blade->GetChainsawLevel(), 9);
    EXPECT_TRUE(blade->IsBladeLost());
    EXPECT_EQ(ShownLevel(*blade), 0);
}

TEST_F(BladeTest, LevelsOutsideThePositionTableAreClamped)
{
    // Setting may reach the last table entry, 25, one more than adding levels can reach.
    blade->SetChainsawLevel(40);
    EXPECT_EQ(blade->GetChainsawLevel(), PartChainsawBlade::CHAINSAW_LEVEL_MAX - 1);
    EXPECT_EQ(ShownLevel(*blade), 25);
    blade->SetChainsawLevel(-3);
    EXPECT_EQ(blade->GetChainsawLevel(), 0);
    blade->SetChainsawLevel(6);
    // The argument for the looks is clamped on its own, 31 to 25, without touching the real level
    // of 6.
    blade->UpdateLooks(31);
    EXPECT_EQ(ShownLevel(*blade), 25);
    EXPECT_EQ(blade->GetChainsawLevel(), 6);
}

TEST_F(BladeTest, LerpedChangeMeasuresAtOnceAndShowsAfterADelay)
{
    blade->SetChainsawLevel(10);
    blade->SetChainsawLevel(4, true);
    EXPECT_EQ(blade->GetChainsawLevel(), 4);
    EXPECT_NEAR(blade->GetBladeLength(), 0.325f + 4 * 0.125f, 1e-5f) << "the cut test uses the new blade";
    EXPECT_EQ(ShownLevel(*blade), 10);

    // The wait of 0.2 s is 12 frames, so only the first 11 entries are certain to show the old
    // level.
    const std::vector<int> shown = Record(30);  // 0.5 s
    // Still the old looks while the 0.2 s wait runs (its last frame may already start the tween).
    for (int i = 0; i < 11; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)], 10) << "frame " << i;
    // Sorted when read backwards means that the level never rises from one frame to the next.
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend())) << "only ever shrinks";
    for (int level = 4; level <= 10; ++level)
        EXPECT_NE(std::find(shown.begin(), shown.end(), level), shown.end()) << "level " << level << " shown";
    EXPECT_EQ(shown.back(), 4);
    // By 0.4 s plus a frame or two the tween has ended on the real level.
    EXPECT_EQ(shown[25], 4);
}

TEST_F(BladeTest, ALaterLerpedChangeCancelsThePendingOne)
{
    blade->SetChainsawLevel(10);
    blade->SetChainsawLevel(4, true);
    Record(6);  // 0.1 s: the first change is still waiting
    // The second change arrives inside the first one's 0.2 s wait. The real level is already 4, so
    // the looks drop from 10 to 4 at once and the new change grows from there to 6.
    blade->SetChainsawLevel(6, true);
    EXPECT_EQ(ShownLevel(*blade), 4) << "the looks start from the first change's target";

    const std::vector<int> shown = Record(30);
    // A surviving first tween would show levels above 6 on its way down from 10 and break the
    // rising order.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "no trace of the cancelled tween";
    EXPECT_EQ(shown.front(), 4);
    EXPECT_EQ(shown.back(), 6);
    EXPECT_EQ(blade->GetChainsawLevel(), 6);
}

TEST_F(BladeTest, RegrowthWaitsThenGrowsToTheDefaultLevel)
{
    blade->SetChainsawLevel(3);
    struct Case {
        float stateSec;
        int shown;
        BladeState state;
    };
    // The rows fit a growth of 8 levels over 0.15 s after a wait of 0.1 s: 0.175 s gives 0.075 /
    // 0.15 * 8 = 4, 0.24 s gives 7.47, rounded to 7, and 0.2407 s gives 7.504, rounded to 8, which
    // ends the regrowth.
    const Case cases[] = {
        {0.1f, 3, BladeState::BladeRecovery},       // nothing happens up to 0.1 s
        {0.175f, 4, BladeState::BladeRecovery},
        {0.24f, 7, BladeState::BladeRecovery},
        {0.2407f, 3, BladeState::Default},          // 7.5 rounds to 8: the real level shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stateSec);
        blade->SetBladeState(BladeState::BladeRecovery);
        // Puts the real level 3 back on show, so a look left by the case before cannot pass for
        // this one's result.
        blade->UpdateLooks();
        blade->m_bladeStateSec = c.stateSec;
        // Called directly instead of stepping the scene, so the blade is judged at exactly the
        // time written above.
        blade->UpdateBlade();
        EXPECT_EQ(ShownLevel(*blade), c.shown);
        EXPECT_EQ(blade->GetBladeState(), c.state);
    }
}

TEST_F(BladeTest, ACutOffPieceShowsItsLevelsFliesToItsSideAndHides)
{
    struct Case {
        GameDefine::Direction dir;
        float sign;
    };
    // Only Right throws towards +x; the other directions, None included, go towards -x.
    const Case cases[] = {{GameDefine::Direction::Right, 1.0f},
                          {GameDefine::Direction::Left, -1.0f},
                          {GameDefine::Direction::Up, -1.0f},
                          {GameDefine::Direction::Down, -1.0f},
                          {GameDefine::Direction::None, -1.0f}};
    std::vector<std::pair<SceneObject*, float>> pieces;
    for (const Case& c : cases) {
        SceneObject* piece = td::testing::Spawn(scene, "gameplay/Blade", {0, 5, 0});
        piece->GetComponent<PartChainsawBlade>()->Break(c.dir, 10);
        EXPECT_EQ(ShownLevel(*piece->GetComponent<PartChainsawBlade>()), 10);
        pieces.emplace_back(piece, c.sign);
    }
    scene.Step(DT);
    for (auto& [piece, sign] : pieces) {
        auto* body = piece->GetComponent<Rigidbody>();
        ASSERT_NE(body, nullptr);
        EXPECT_FALSE(body->IsKinematic());
        const Vec3 v = body->Velocity();
        EXPECT_GT(v.x * sign, 0.0f);
        EXPECT_GT(v.y, 0.0f) << "thrown up";
        EXPECT_LT(v.z, 0.0f) << "and slightly back";
    }
    // With the step above this makes 231 frames, 3.85 s; the 12 more below make 243, or 4.05 s, so
    // hiding is pinned to around 4 s.
    scene.StepFrames(230);  // just under 4 s
    EXPECT_TRUE(pieces.front().first->ActiveSelf());
    scene.StepFrames(12);
    for (auto& [piece, sign] : pieces) EXPECT_FALSE(piece->ActiveSelf());
}

TEST_F(BladeTest, BrokenBladeDebrisThrowsEveryPieceAndHides)
{
    SceneObject* debris = td::testing::Spawn(scene, "gameplay/BreakBlade", {0, 2, 0});
    auto* part = debris->GetComponent<PartBreakChainsawBlade>();
    ASSERT_EQ(part->m_bladeObjs.size(), 2u);
    part->Break(GameDefine::Direction::Left);
    scene.Step(DT);
    // Starts at zero, which the first piece passes by moving at all; the second piece is then
    // compared with the first one's speed.
    float firstX = 0.0f;
    for (auto& piece : part->m_bladeObjs) {
        EXPECT_TRUE(piece->Object().ActiveSelf());
        EXPECT_FALSE(piece->IsKinematic());
        EXPECT_LT(piece->Velocity().x, 0.0f);
        EXPECT_NE(piece->Velocity().x, firstX) << "each piece draws its own throw";
        firstX = piece->Velocity().x;
    }
    // 243 frames in all, 4.05 s; here the debris object as a whole is hidden, not its pieces one
    // by one.
    scene.StepFrames(242);
    EXPECT_FALSE(debris->ActiveSelf());
}

TEST_F(BladeTest, TheWarningFadeDarkensOnePrivateCopySharedByAllSegments)
{
    blade->SetChainsawLevel(2);  // most segments hidden: they take the copy all the same
    // The argument includes inactive children, without which the hidden segments would be missing
    // from the check.
    auto renderers = obj->GetComponentsInChildren<MeshRenderer>(true);
    ASSERT_EQ(renderers.size(), 14u);
    // In its default colour the copy would look like the shared material: none is made yet.
    const auto shared = renderers.front()->SharedMaterial();
    ASSERT_TRUE(shared);
    EXPECT_NE(shared->Name().find("M_Chainsaw_2"), std::string::npos);
    const Rgba normal = shared->Color();
    blade->UpdateBlade();
    EXPECT_EQ(renderers.front()->SharedMaterial(), shared);

    blade->m_bladeBreakSec = 1.125f;  // half way from the warning to dark grey
    blade->UpdateBlade();
    const auto copy = renderers.front()->SharedMaterial();
    ASSERT_NE(copy, shared);
    EXPECT_EQ(copy->Name(), "BlinkMaterial");
    // Compares identity, not colour: one copy for all renderers means a single colour change
    // reaches the whole blade.
    for (MeshRenderer* r : renderers) EXPECT_EQ(r->SharedMaterial(), copy);
    // The target is opaque black, so at one half a colour channel of 0.8 would come to 0.4.
    EXPECT_EQ(copy->Color(), Rgba::Lerp(normal, Rgba(0, 0, 0, 1), 0.5f));
    EXPECT_EQ(shared->Color(), normal) << "the shared material stays as it was";
    // Back at zero the same copy returns to the normal colour, which the reference kept above can
    // observe.
    blade->m_bladeBreakSec = 0.0f;
    blade->UpdateBlade();
    EXPECT_EQ(copy->Color(), normal);

    // Another blade from the same template keeps its own colour.
    SceneObject* other = td::testing::Spawn(scene, "gameplay/Blade");
    scene.Step(DT);
    EXPECT_NE(other->GetComponentInChildren<MeshRenderer>(true)->SharedMaterial(), copy);
}
