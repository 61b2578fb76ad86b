// Opaque draws grouped by material come out in the order the materials were made, whatever the
// heap did: faces lying exactly on others (saw mounts, ground seams) then look the same every run.

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/MeshFilter.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Renderer.h"

using namespace td;

TEST(DrawOrder, MaterialsGoInTheOrderTheyWereMadeNotByAddress)
{
    // The allocator hands a freed block to the next allocation of its size, so the later material
    // lands below the earlier one.
    auto spacer = std::make_shared<Material>("DrawOrderSpacer");
    auto first = std::make_shared<Material>("DrawOrderFirst");
    spacer.reset();
    auto second = std::make_shared<Material>("DrawOrderSecond");
    if (!(second.get() < first.get())) GTEST_SKIP() << "this allocator did not reuse the freed block";
    MaterialLibrary::Add(first);
    MaterialLibrary::Add(second);

    Scene scene;
    RenderSystem& render = scene.GetSystem<RenderSystem>();
    SceneObject* cam = scene.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->GetTransform().SetPosition({0, 0, -5});
    cam->AddComponent<Camera>();
    // Made second-material first, so neither the scene's order nor the addresses give the answer.
    for (const char* material : {"DrawOrderSecond", "DrawOrderFirst"}) {
        SceneObject* o = scene.CreateObject(material);
        o->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Quad;
        o->AddComponent<MeshRenderer>()->m_materialName = material;
    }
    render.Render();

    const auto& views = render.LastFrame().views;
    ASSERT_FALSE(views.empty());
    const auto& opaque = views[0].opaque;
    ASSERT_EQ(opaque.size(), 2u);
    EXPECT_EQ(opaque[0].material, first);
    EXPECT_EQ(opaque[1].material, second);
    MaterialLibrary::Clear();
}
