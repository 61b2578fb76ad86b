/*
 * One scene holds two cameras under a common parent, and each step changes one thing, such as a
 * tag, the sibling order or an active flag, then asks Camera::Main() again. The steps build on
 * each other, so moving one changes what the later ones start from. The answer expected is the
 * first camera in tree order that is tagged MainCamera, enabled, active along with its parent and
 * not queued for removal, or null when there is none.
 */
#include <gtest/gtest.h>

#include "platform/core/Scene.h"
#include "platform/render/Camera.h"

using namespace td;

// Camera::Main keeps its answer between changes of the scene; every kind of change that can give
// another answer must be seen.
TEST(CameraTest, MainFollowsEveryChangeThatCanGiveAnotherAnswer)
{
    Scene scene;
    SceneObject* rig = scene.CreateObject("Rig");
    auto make = [&](const char* name, const char* tag) {
        SceneObject* o = scene.CreateObject(name, &rig->GetTransform());
        o->SetTag(tag);
        return o->AddComponent<Camera>();
    };
    Camera* a = make("A", "Untagged");
    Camera* b = make("B", "MainCamera");
    EXPECT_EQ(Camera::Main(), b);
    EXPECT_EQ(Camera::Main(), b);  // asked again with nothing changed

    a->Object().SetTag("MainCamera");
    EXPECT_EQ(Camera::Main(), a) << "the first in the tree wins";
    // Both cameras carry the tag here, so sibling order alone decides.
    b->GetTransform().SetAsFirstSibling();
    EXPECT_EQ(Camera::Main(), b) << "re-ordered";
    a->GetTransform().SetAsFirstSibling();
    EXPECT_EQ(Camera::Main(), a);
    a->SetEnabled(false);
    EXPECT_EQ(Camera::Main(), b) << "switched off";
    a->SetEnabled(true);
    a->Object().SetActive(false);
    EXPECT_EQ(Camera::Main(), b) << "object inactive";
    a->Object().SetActive(true);
    rig->SetActive(false);
    EXPECT_EQ(Camera::Main(), nullptr) << "a parent inactive";
    rig->SetActive(true);
    EXPECT_EQ(Camera::Main(), a);
    scene.Destroy(a);
    EXPECT_EQ(Camera::Main(), b) << "queued for removal";
    scene.Step(1.0f / 60);
    EXPECT_EQ(Camera::Main(), b);

    // The tagged object goes in ahead of b without a camera, so the search must pass over it.
    SceneObject* c = scene.CreateObject("C");
    c->SetTag("MainCamera");
    c->GetTransform().SetParent(&rig->GetTransform());
    c->GetTransform().SetAsFirstSibling();
    EXPECT_EQ(Camera::Main(), b) << "no camera on it yet";
    Camera* cc = c->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), cc) << "a camera added";
    scene.DestroyImmediate(c);
    EXPECT_EQ(Camera::Main(), b) << "removed at once";
    b->Object().SetTag("Untagged");
    EXPECT_EQ(Camera::Main(), nullptr) << "re-tagged";
}
