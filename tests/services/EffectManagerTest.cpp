/*
 * Plays effects from a template made in memory through an EffectManager and steps the scene to
 * follow them from start to removal. Play hands out an id, and GetEffect and Stop take that id.
 * Emission and the object's life are checked apart, because a stopped effect stays in the scene
 * for another half second. The last test loads the shipped templates instead of the made one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Scene.h"
#include "platform/render/ParticleSystem.h"
#include "services/EffectManager.h"

using namespace td;

namespace {

using EffectID = GameDefine::EffectID;

// An effect template made in code: a particle system at (1, 2, 3) with a child system.
std::shared_ptr<Template> SparkTemplate()
{
    auto tpl = std::make_shared<Template>();
    auto root = std::make_unique<SceneObject>("Spark");
    root->GetTransform().SetLocalPosition({1, 2, 3});
    root->AddComponent<ParticleSystem>()->m_emissionRate = 120.0f;
    SceneObject* r = tpl->Adopt(std::move(root));
    auto child = std::make_unique<SceneObject>("Glow");
    child->GetTransform().SetParent(&r->GetTransform(), false);
    child->AddComponent<ParticleSystem>()->m_emissionRate = 60.0f;
    tpl->Adopt(std::move(child));
    return tpl;
}

struct EffectManagerTest : ::testing::Test {
    Scene scene;
    EffectManager* em = nullptr;

    void SetUp() override
    {
        em = scene.CreateObject("EffectManager")->AddComponent<EffectManager>();
        auto spark = SparkTemplate();
        // Spark and Landing share one template. Dash has an entry without one, so Play can be
        // tried on an id that is listed but has nothing to create.
        em->m_effectTemplateList = {{"Effect/Spark", spark}, {"Effect/Landing", spark}, {"Effect/Dash", nullptr}};
    }

    // False means either stopped or already removed, so a caller that must tell the two apart has
    // to check the object as well.
    bool Emitting(int id)
    {
        SceneObject* e = em->GetEffect(id);
        return e && e->GetComponent<ParticleSystem>()->IsEmitting();
    }
};

} // namespace

// A failed Play returns -1 and leaves the counter alone: one success, three failures and two more
// successes give the ids 0, 1 and 2, with 3 next.
TEST_F(EffectManagerTest, IdsCountUpAndFailuresTakeNone)
{
    EXPECT_EQ(em->Play(EffectID::CuttingSpark), 0);
    EXPECT_EQ(em->Play(EffectID::Dash), -1) << "no template";
    EXPECT_EQ(em->Play(EffectID::None), -1);
    EXPECT_EQ(em->Play(static_cast<EffectID>(3)), -1);
    EXPECT_EQ(em->Play(EffectID::Landing, Vec3{0, 0, 5}), 1);
    EXPECT_EQ(em->Play(EffectID::CuttingSpark, Vec3{}, 0.35f), 2);
    EXPECT_EQ(em->m_effectUniqueId, 3);
    EXPECT_EQ(em->m_playingEffects.size(), 3u);
}

TEST_F(EffectManagerTest, PositionFormsOfPlay)
{
    int kept = em->Play(EffectID::CuttingSpark, 0.35f);
    int moved = em->Play(EffectID::CuttingSpark, Vec3{4, 5, 6});
    // A zero vector is a position like any other and moves the effect to the origin. Keeping the
    // template's own place takes the false flag below, or a call without a vector.
    int zero = em->Play(EffectID::CuttingSpark, Vec3{}, -1.0f);
    int notSet = em->Play(EffectID::CuttingSpark, Vec3{7, 7, 7}, -1.0f, false);
    EXPECT_EQ(em->GetEffect(kept)->GetTransform().Position(), Vec3(1, 2, 3));
    EXPECT_EQ(em->GetEffect(moved)->GetTransform().Position(), Vec3(4, 5, 6));
    EXPECT_EQ(em->GetEffect(zero)->GetTransform().Position(), Vec3(0, 0, 0));
    EXPECT_EQ(em->GetEffect(notSet)->GetTransform().Position(), Vec3(1, 2, 3));
    EXPECT_EQ(em->GetEffect(kept)->GetTransform().Parent(), nullptr);
}

// At 60 frames per second: emission stops when the lifetime timer fires (about 0.35 s in), the
// particles already out live on, and the object goes 0.5 s after that.
TEST_F(EffectManagerTest, LifetimeStopsEmissionThenRemovesHalfASecondLater)
{
    int id = em->Play(EffectID::CuttingSpark, 0.35f);
    Ref<SceneObject> effect(em->GetEffect(id));
    int stoppedAt = 0;
    int removedAt = 0;
    // The limit of two seconds ends the loop if the object is never removed; removedAt then stays
    // 0 and the checks below fail.
    for (int frame = 1; frame <= 120 && !removedAt; ++frame) {
        scene.Step(1.0f / 60);
        if (!stoppedAt && !Emitting(id)) {
            stoppedAt = frame;
            ASSERT_TRUE(effect);
            auto* glow = effect->GetTransform().Find("Glow")->Object().GetComponent<ParticleSystem>();
            EXPECT_FALSE(glow->IsEmitting()) << "child systems stop too";
            EXPECT_GT(effect->GetComponent<ParticleSystem>()->ParticleCount(), 0) << "emitted particles live on";
        }
        if (!effect) removedAt = frame;
    }
    // The timers fire in the update after the one in which their time ran out.
    EXPECT_GE(stoppedAt, 21);
    // 0.35 s is 21 frames plus one for the timer to fire, with a frame of slack either way. The
    // removal 0.5 s later is 30 frames, again plus one.
    EXPECT_LE(stoppedAt, 23);
    EXPECT_GE(removedAt - stoppedAt, 30);
    EXPECT_LE(removedAt - stoppedAt, 32);
    EXPECT_EQ(em->GetEffect(id), nullptr);
}

TEST_F(EffectManagerTest, WithoutLifetimeTheEffectStaysUntilStopped)
{
    int id = em->Play(EffectID::Landing);
    scene.StepFrames(600);
    ASSERT_NE(em->GetEffect(id), nullptr);
    EXPECT_TRUE(Emitting(id));

    em->Stop(id);
    EXPECT_FALSE(em->GetEffect(id)->GetComponent<ParticleSystem>()->IsEmitting());
    // 29 frames are 0.48 s, just short of the half second; three more pass both the time and the
    // extra update.
    scene.StepFrames(29);
    EXPECT_NE(em->GetEffect(id), nullptr);
    scene.StepFrames(3);
    EXPECT_EQ(em->GetEffect(id), nullptr);
}

TEST_F(EffectManagerTest, StopBeforeTheLifetimeEndsRemovesOnStopsTimeline)
{
    int id = em->Play(EffectID::CuttingSpark, 2.0f);
    scene.StepFrames(10);
    em->Stop(id);
    Ref<SceneObject> effect(em->GetEffect(id));
    scene.StepFrames(32);
    EXPECT_FALSE(effect);
    EXPECT_EQ(em->GetEffect(id), nullptr);
    // The lifetime timer went with the object: nothing fires later, nothing else is removed.
    int other = em->Play(EffectID::CuttingSpark);
    // The first effect's 2 s lifetime would have run out at frame 120; these steps run from frame
    // 42 to 242 and so pass it.
    scene.StepFrames(200);
    EXPECT_NE(em->GetEffect(other), nullptr);
}

// A failed Play returns -1, so its result can go to Stop unchecked. An id whose object was
// destroyed directly, without Stop, must be accepted as well.
TEST_F(EffectManagerTest, StopOfUnknownOrRemovedIdsDoesNothing)
{
    em->Stop(-1);
    em->Stop(7);
    int id = em->Play(EffectID::CuttingSpark);
    DestroyImmediate(em->GetEffect(id));
    em->Stop(id);
    EXPECT_EQ(em->GetEffect(id), nullptr);
    EXPECT_EQ(em->GetEffect(-1), nullptr);
    scene.StepFrames(2);
}

// Stopping an effect relies on a particle system at the root of each shipped template.
TEST(EffectTemplatesTest, ShippedTemplatesCarryAParticleSystemAtTheRoot)
{
    for (const char* path : {"Effect/CuttingSpark", "Effect/Landing", "Effect/Dash"}) {
        SCOPED_TRACE(path);
        auto tpl = Resources::Load<Template>(path);
        // A template that fails to load ends the test here, before its root is read.
        ASSERT_TRUE(tpl) << Resources::LastError();
        EXPECT_NE(tpl->Root()->GetComponent<ParticleSystem>(), nullptr);
    }
}
