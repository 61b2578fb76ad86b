// The blade pick-up: its icon moves under the main canvas before the first frame, shows above the
// point of the screen where the pick-up was taken, and both disappear half a second later.

#include <gtest/gtest.h>

#include "gameplay/GameplayRig.h"
#include "gameplay/ObjChainsawPlus.h"
#include "platform/anim/Animation.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "services/CanvasManager.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 60.0f;

struct ChainsawPlusTest : ::testing::Test {
    td::testing::FixtureRoot root;
    Scene scene{td::testing::GameProjectSettings()};
    SceneObject* canvasObj = nullptr;
    SceneObject* pickObj = nullptr;
    SceneObject* iconObj = nullptr;
    ObjChainsawPlus* pick = nullptr;
    Animation* anim = nullptr;

    // A full-screen overlay canvas (1080 x 1920, pivot in the middle) with one element, and an
    // orthographic main camera 5 units high by half, so 192 pixels a unit from the screen centre.
    void SetUp() override
    {
        Screen::SetSize({1080, 1920});
        SceneObject* cam = scene.CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        auto* camera = cam->AddComponent<Camera>();
        camera->m_orthographic = true;
        camera->m_orthographicSize = 5.0f;

        canvasObj = scene.CreateObject("Canvas");
        canvasObj->AddComponent<RectTransform>();
        auto* canvas = canvasObj->AddComponent<Canvas>();
        scene.CreateObject("Button", &canvasObj->GetTransform())->AddComponent<RectTransform>();
        scene.CreateObject("CanvasManager")->AddComponent<CanvasManager>()->m_canvasMain = Ref<Canvas>(canvas);

        // Taken where the screen shows (300, 800): 240 px left and 160 px below the centre.
        pickObj = scene.CreateObject("ChainsawPlus");
        pickObj->GetTransform().SetPosition({-240.0f / 192.0f, -160.0f / 192.0f, 10});
        anim = pickObj->AddComponent<Animation>();
        anim->m_playAutomatically = false;
        anim->m_clip.m_name = "Take";
        anim->m_clip.m_tracks.push_back({"", AnimationProperty::Scale, {0, 0.3f}, {{1, 1, 1}, {0, 0, 0}}});
        iconObj = scene.CreateObject("PlusIcon", &pickObj->GetTransform());
        iconObj->GetTransform().SetLocalPosition({5, 6, 0});
        auto* icon = iconObj->AddComponent<RectTransform>();
        iconObj->SetActive(false);
        pick = pickObj->AddComponent<ObjChainsawPlus>();
        pick->m_anim = Ref<Animation>(anim);
        pick->m_plusIcon = Ref<RectTransform>(icon);
        scene.Step(DT);
    }
};

TEST_F(ChainsawPlusTest, TheIconWaitsBehindTheCanvasElementsWithItsLocalPose)
{
    EXPECT_EQ(iconObj->GetTransform().Parent(), &canvasObj->GetTransform());
    EXPECT_EQ(canvasObj->GetTransform().GetChild(0), &iconObj->GetTransform());
    EXPECT_TRUE(iconObj->GetTransform().LocalPosition() == Vec3(5, 6, 0));
    EXPECT_FALSE(iconObj->ActiveSelf());
}

TEST_F(ChainsawPlusTest, TakingItShowsTheIconAboveThePickUpAndHidesBothHalfASecondLater)
{
    pick->GetItem();
    EXPECT_TRUE(anim->IsPlaying());
    EXPECT_TRUE(iconObj->ActiveSelf());
    const Vec3 at = iconObj->GetTransform().LocalPosition();
    EXPECT_NEAR(at.x, -240.0f, 1e-3f);
    EXPECT_NEAR(at.y, -110.0f, 1e-3f);
    EXPECT_EQ(at.z, 0.0f);

    for (int i = 0; i < 28; ++i) scene.Step(DT);
    EXPECT_TRUE(pickObj->ActiveSelf());
    for (int i = 0; i < 4; ++i) scene.Step(DT);
    EXPECT_FALSE(pickObj->ActiveSelf());
    EXPECT_FALSE(iconObj->ActiveSelf());

    // Restart puts it back in place but does not show it again.
    pick->Restart();
    EXPECT_FALSE(pickObj->ActiveSelf());
}

TEST_F(ChainsawPlusTest, RemovingThePickUpTakesItsIconAlong)
{
    Ref<SceneObject> icon(iconObj);
    Destroy(pickObj);
    scene.Step(DT);
    EXPECT_FALSE(icon);
}

} // namespace
