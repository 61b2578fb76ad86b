/*
 * Walks one canvas registry through lookup by name, adding, removing and the destruction of a
 * registered canvas. The steps share one list, so each expected count rests on the calls before
 * it.
 */
#include <gtest/gtest.h>

#include "platform/core/Scene.h"
#include "services/CanvasManager.h"

using namespace td;

namespace {

Canvas* MakeCanvas(Scene& scene, const char* name) { return scene.CreateObject(name)->AddComponent<Canvas>(); }

} // namespace

TEST(CanvasManagerTest, RegistryOfCanvases)
{
    Scene scene;
    EXPECT_EQ(CanvasManager::GetMainCanvas(), nullptr) << "no registry, no canvas";
    Canvas* main = MakeCanvas(scene, "Main");
    Canvas* hud = MakeCanvas(scene, "Hud");
    Canvas* hud2 = MakeCanvas(scene, "Hud");
    auto* cm = scene.CreateObject("CanvasManager")->AddComponent<CanvasManager>();
    cm->m_canvasMain = Ref<Canvas>(main);
    cm->m_canvasList = {Ref<Canvas>(main)};
    EXPECT_EQ(CanvasManager::GetMainCanvas(), main);
    EXPECT_EQ(cm->GetCanvas("Main"), main);

    scene.Step(1.0f / 60);
    EXPECT_EQ(cm->m_canvasList.size(), 2u) << "the main canvas is added without a presence check";

    cm->AddCanvas(hud);
    cm->AddCanvas(hud);
    cm->AddCanvas(hud2);
    cm->AddCanvas(nullptr);
    // Two entries for Main, one for hud and one for hud2: the repeated hud and the null added
    // nothing.
    EXPECT_EQ(cm->m_canvasList.size(), 4u);
    EXPECT_EQ(cm->GetCanvas("Hud"), hud) << "the first registered of a name";
    EXPECT_EQ(cm->GetCanvas("Nothing"), nullptr);

    cm->RemoveCanvas(hud);
    cm->RemoveCanvas(hud);
    EXPECT_EQ(cm->GetCanvas("Hud"), hud2);
    cm->RemoveCanvas(main);
    EXPECT_EQ(cm->m_canvasList.size(), 2u);
    EXPECT_EQ(cm->GetCanvas("Main"), main) << "one of the two entries remains";

    DestroyImmediate(&hud2->Object());
    EXPECT_EQ(cm->GetCanvas("Hud"), nullptr);
    cm->RemoveCanvas(nullptr);
    // The two entries are Main and the destroyed hud2, whose emptied reference must not be taken
    // for a match with null.
    EXPECT_EQ(cm->m_canvasList.size(), 2u) << "null is no registered canvas";
}
