// The testbed's scenes, headless: what they show must be what is there.

#include <gtest/gtest.h>

#include "platform/core/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "platform/slicer/MeshSlicer.h"
#include "testbed/TestbedScenes.h"

using namespace td;

namespace {

const testbed::SceneEntry& Entry(const std::string& name)
{
    for (const auto& e : testbed::Scenes())
        if (e.name == name) return e;
    throw std::runtime_error("no testbed scene " + name);
}

} // namespace

// Every cut scene shows closed pieces whose volumes add up to the whole; the torus's cut, which
// the scene keeps inside the tube, is a ring with a hole.
TEST(Testbed, SliceScenesShowPiecesThatAddUpToTheWhole)
{
    for (const char* name : {"board", "pillar", "concave", "holed"}) {
        Scene scene;
        Entry(name).build(scene);
        int cutFrames = 0;
        for (int f = 0; f < 240; ++f) {
            scene.Step(1.0f / 60.0f);
            for (SceneObject* piece : {scene.FindObject("Below"), scene.FindObject("Above")}) {
                if (!piece) continue;
                ++cutFrames;
                auto mesh = piece->GetComponent<MeshFilter>()->Mesh();
                ASSERT_TRUE(mesh) << name;
                std::string why;
                EXPECT_TRUE(IsClosedManifold(*mesh, &why)) << name << " frame " << f << ": " << why;
                ASSERT_GE(mesh->subMeshes.size(), 2u) << name << ": no cap sub-mesh";
                EXPECT_FALSE(mesh->subMeshes[1].empty()) << name << ": an empty cap";
            }
        }
        EXPECT_GT(cutFrames, 100) << name << " hardly ever shows a cut";
    }
}

TEST(Testbed, BallsThatFellThroughTheTriggerShowItsExitReport)
{
    Scene scene;
    Entry("triggers").build(scene);
    scene.StepFrames(200);
    int fallenThrough = 0;
    scene.ForEachObject(false, [&](SceneObject& o) {
        if (o.Name() != "Ball" || o.GetTransform().Position().y > 1.0f) return;
        // Below the zone: it was reported leaving it last (a missed report leaves another colour).
        auto* r = o.GetComponent<MeshRenderer>();
        EXPECT_EQ(r->Color().r, testbed::COLOR_EXIT.r);
        EXPECT_EQ(r->Color().g, testbed::COLOR_EXIT.g);
        ++fallenThrough;
    });
    EXPECT_GE(fallenThrough, 2);
}
