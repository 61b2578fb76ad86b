/*
 * Checks two ways to reach a shared object: a scene component that is looked up but never made by
 * asking, and a plain class built on first use. The component's lookup follows the scene, so its
 * answer depends on which objects are alive and active.
 */
#include <gtest/gtest.h>

#include "platform/core/Scene.h"
#include "services/Singleton.h"
#include "services/SingletonComponent.h"

using namespace td;

namespace {

// A type of its own keeps its instance apart from those of the real services.
class ProbeService : public SingletonComponent<ProbeService> {};

struct Counted {
    Counted() { ++constructions; }
    // Static, so it counts for the whole process and not per test; one test alone uses this type.
    static inline int constructions = 0;
};

} // namespace

TEST(SingletonComponentTest, InstanceFindsTheLiveComponentAndNeverCreatesOne)
{
    Scene scene;
    EXPECT_EQ(ProbeService::Instance(), nullptr);
    EXPECT_FALSE(ProbeService::ExistsInstance());
    EXPECT_TRUE(scene.RootObjects().empty()) << "nothing was made by asking";

    SceneObject* host = scene.CreateObject("host");
    auto* first = host->AddComponent<ProbeService>();
    EXPECT_EQ(ProbeService::Instance(), first);
    EXPECT_TRUE(ProbeService::ExistsInstance());

    // Once it is gone the next request searches again and finds the one now live.
    DestroyImmediate(host);
    EXPECT_FALSE(ProbeService::ExistsInstance());
    auto* second = scene.CreateObject("host2")->AddComponent<ProbeService>();
    EXPECT_EQ(ProbeService::Instance(), second);
}

TEST(SingletonComponentTest, SecondInstanceRemovesItselfAndLeavesItsObject)
{
    Scene scene;
    auto* first = scene.CreateObject("a")->AddComponent<ProbeService>();
    SceneObject* other = scene.CreateObject("b");
    // The Ref turns false once the duplicate is destroyed, where a raw pointer could not be
    // checked after the step.
    Ref<ProbeService> duplicate(other->AddComponent<ProbeService>());
    scene.Step(1.0f / 60);
    EXPECT_FALSE(duplicate);
    EXPECT_TRUE(other->IsAlive());
    EXPECT_EQ(ProbeService::Instance(), first);
    EXPECT_EQ(scene.FindObjectsOfType<ProbeService>().size(), 1u);
}

TEST(SingletonComponentTest, InactiveComponentsAreNotFound)
{
    Scene scene;
    SceneObject* host = scene.CreateObject("host");
    host->SetActive(false);
    host->AddComponent<ProbeService>();
    EXPECT_EQ(ProbeService::Instance(), nullptr);
}

TEST(SingletonTest, MakesOneInstanceOnFirstUse)
{
    Counted& a = Singleton<Counted>::Instance();
    Counted& b = Singleton<Counted>::Instance();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(Counted::constructions, 1);
}
