/*
 * Drives the UI with scripted touches, one scene frame per touch phase, and checks which button
 * gets the click, when it runs and where rectangles end up on screen. The UIScene helper owns the
 * scene, builds canvases and images in it, and collects the names of clicked buttons for the
 * checks to compare. A table of small layouts covers the draw order, each tapped once in the
 * middle of the screen. The tests after it cover press and release, listener timing and removal,
 * conversion between screen and canvas points for each kind of canvas, anchor arithmetic and
 * alpha. Input and Screen are shared by the whole process, so a UIScene resets both when it is
 * made and when it goes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 60;

// A UI scene on a 1080 × 1920 screen whose buttons write their name into `clicked` when tapped.
struct UIScene {
    Scene scene;
    // Grows by one name per click, in click order, and is not emptied between taps, so later
    // checks in a test count the earlier clicks too.
    std::vector<std::string> clicked;

    UIScene()
    {
        // Input and screen size outlive a scene. Resetting them here keeps a touch or size left by
        // an earlier test out of this one, and the destructor does the same for the next.
        Input::Reset();
        Screen::SetSize({1080, 1920});
    }
    ~UIScene()
    {
        Input::Reset();
        Screen::SetSize({1080, 1920});
    }

    // A canvas without a parent is a root canvas whose rectangle keeps its defaults. A nested one
    // is stretched over its parent: anchors from corner to corner with a size delta of zero give
    // it the parent's size.
    Canvas* AddCanvas(const std::string& name, Transform* parent = nullptr)
    {
        SceneObject* o = scene.CreateObject(name, parent);
        auto* rect = o->AddComponent<RectTransform>();
        if (parent) {
            rect->m_anchorMin = {0, 0};
            rect->m_anchorMax = {1, 1};
            rect->m_sizeDelta = {0, 0};
        }
        return o->AddComponent<Canvas>();
    }
    // An image at `pos` from the parent's centre; with a button when `button` is set.
    SceneObject* AddImage(const std::string& name, Transform& parent, Vec2 pos, Vec2 size, bool button = true)
    {
        SceneObject* o = scene.CreateObject(name, &parent);
        auto* rect = o->AddComponent<RectTransform>();
        rect->m_anchoredPosition = pos;
        rect->m_sizeDelta = size;
        o->AddComponent<Image>();
        // The listener keeps its own copy of the name but only a pointer to this UIScene, so the
        // UIScene must stay in place for as long as its buttons can be clicked.
        if (button) o->AddComponent<Button>()->OnClick().AddListener([this, name] { clicked.push_back(name); });
        return o;
    }
    // The touch is set before the step so that this very frame sees it. One call is one frame,
    // which lets a test look at the state between two phases.
    void Touch(Vec2 at, TouchPhase phase)
    {
        Input::SetScriptedTouch({at, phase});
        scene.Step(DT);
    }
    // Press and release fall on the same point, which is what a click needs. The closing frame
    // without a touch leaves the input idle, so that a second tap starts with a fresh press.
    void Tap(Vec2 at)
    {
        Touch(at, TouchPhase::Began);
        Touch(at, TouchPhase::Ended);
        Touch(at, TouchPhase::None);
    }
};

// Every case taps the middle of the screen, where everything it builds overlaps.
struct TopmostCase {
    const char* name;
    std::function<void(UIScene&)> build;
    const char* expected;  // the button that gets the click; "" for none
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure.
// Without it the parameter would show up as raw bytes, since a std::function can't be printed.
void PrintTo(const TopmostCase& c, std::ostream* os) { *os << c.name; }

// Half of the 1080 × 1920 screen that UIScene sets, so an image at offset {0, 0} from the canvas
// centre lies right under it.
const Vec2 MIDDLE{540, 960};

class TopmostTarget : public ::testing::TestWithParam<TopmostCase> {};

} // namespace

TEST_P(TopmostTarget, TapReachesTheLastDrawnTargetUnderTheTouch)
{
    UIScene ui;
    GetParam().build(ui);
    ui.Tap(MIDDLE);
    std::vector<std::string> expected;
    // An empty name leaves the list empty, so the comparison then demands that no button at all
    // was clicked. Comparing whole lists also catches a tap that reaches two buttons.
    if (*GetParam().expected) expected.push_back(GetParam().expected);
    EXPECT_EQ(ui.clicked, expected);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    DrawOrder, TopmostTarget,
    ::testing::Values(
        TopmostCase{"LaterSiblingOverEarlier",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        // B covers x from 440 to 740 (540 + 50, give or take 150) and A covers 390
                        // to 690, so the tap at 540 hits both and only the order decides.
                        ui.AddImage("B", c, {50, 0}, {300, 300});
                    },
                    "B"},
        TopmostCase{"ChildOverItsParent",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        SceneObject* a = ui.AddImage("A", c, {}, {600, 600});
                        ui.AddImage("Inner", a->GetTransform(), {}, {100, 100});
                    },
                    "Inner"},
        TopmostCase{"ImageWithoutButtonOnTopSwallowsTheTap",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        // No button sits on this cover or above it in the hierarchy, so the tap
                        // ends here and A beneath must stay silent.
                        ui.AddImage("Cover", c, {}, {300, 300}, false);
                    },
                    ""},
        TopmostCase{"NonTargetGraphicLetsTheTapThrough",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        ui.AddImage("Cover", c, {}, {300, 300}, false)->GetComponent<Image>()->SetRaycastTarget(false);
                    },
                    "A"},
        TopmostCase{"GraphicInsideAButtonClicksTheButton",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        SceneObject* a = ui.AddImage("A", c, {}, {300, 300});
                        // The label is the topmost hit but has no button, so the click has to be
                        // looked for up the hierarchy, where A is found.
                        ui.AddImage("Label", a->GetTransform(), {}, {200, 100}, false);
                    },
                    "A"},
        TopmostCase{"GroupThatDoesNotBlockLetsTheTapThrough",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        ui.AddImage("B", c, {}, {300, 300})->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
                    },
                    "A"},
        TopmostCase{"GroupThatIsNotInteractableStillTakesTheTap",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        SceneObject* panel = ui.AddImage("Panel", c, {}, {300, 300}, false);
                        // The group sits on the panel, while the button is on its child B: the
                        // setting must reach down to descendants. B still takes the hit, so the
                        // tap must not fall through to A either.
                        panel->AddComponent<CanvasGroup>()->SetInteractable(false);
                        ui.AddImage("B", panel->GetTransform(), {}, {300, 300});
                    },
                    ""},
        TopmostCase{"InactiveObjectIsNotHit",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        ui.AddImage("B", c, {}, {300, 300})->SetActive(false);
                    },
                    "A"},
        TopmostCase{"NotInteractableButtonTakesTheTapAndIgnoresIt",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        ui.AddImage("B", c, {}, {300, 300})->GetComponent<Button>()->SetInteractable(false);
                    },
                    ""},
        TopmostCase{"NestedCanvasWithOwnSortingOverLaterSiblings",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        Canvas* popup = ui.AddCanvas("Popup", &c);
                        // Without its own sorting the popup would be drawn in hierarchy order,
                        // under the sibling added after it.
                        popup->SetOverrideSorting(true);
                        popup->SetSortingOrder(1);
                        ui.AddImage("InPopup", popup->GetTransform(), {}, {300, 300});
                        ui.AddImage("Later", c, {}, {300, 300});
                    },
                    "InPopup"},
        TopmostCase{"RootCanvasWithHigherOrderOverOneMadeLater",
                    [](UIScene& ui) {
                        Canvas* top = ui.AddCanvas("Top");
                        top->SetSortingOrder(2);
                        ui.AddImage("OnTop", top->GetTransform(), {}, {300, 300});
                        ui.AddImage("OnLater", ui.AddCanvas("Later")->GetTransform(), {}, {300, 300});
                    },
                    "OnTop"},
        TopmostCase{"SameOrderLaterCanvasOnTop",
                    [](UIScene& ui) {
                        ui.AddImage("OnFirst", ui.AddCanvas("First")->GetTransform(), {}, {300, 300});
                        ui.AddImage("OnSecond", ui.AddCanvas("Second")->GetTransform(), {}, {300, 300});
                    },
                    "OnSecond"},
        TopmostCase{"OverlayOverCameraCanvasWhateverTheOrder",
                    [](UIScene& ui) {
                        ui.AddImage("OnOverlay", ui.AddCanvas("Overlay")->GetTransform(), {}, {300, 300});
                        auto* cam = ui.scene.CreateObject("Camera")->AddComponent<Camera>();
                        Canvas* world = ui.AddCanvas("CameraCanvas");
                        world->SetRenderMode(RenderMode::ScreenSpaceCamera);
                        world->SetWorldCamera(cam);
                        // A high order on the camera canvas shows that the render mode is compared
                        // first: the order counts only among canvases of the same kind.
                        world->SetSortingOrder(10);
                        ui.AddImage("OnCamera", world->GetTransform(), {}, {300, 300});
                    },
                    "OnOverlay"},
        TopmostCase{"SwitchedOffCanvasHidesItsTargets",
                    [](UIScene& ui) {
                        Transform& c = ui.AddCanvas("C")->GetTransform();
                        ui.AddImage("A", c, {}, {300, 300});
                        Canvas* inner = ui.AddCanvas("Inner", &c);
                        ui.AddImage("B", inner->GetTransform(), {}, {300, 300});
                        // Only the canvas component is switched off, the object stays active. B
                        // would otherwise win as the later one, so a click on A shows that B is no
                        // longer a target.
                        inner->SetEnabled(false);
                    },
                    "A"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UISystemTest, ClickNeedsTheReleaseOverThePressedTarget)
{
    UIScene ui;
    Transform& c = ui.AddCanvas("C")->GetTransform();
    SceneObject* a = ui.AddImage("A", c, {-300, 0}, {200, 200});
    ui.AddImage("B", c, {300, 0}, {200, 200});
    // A is centred at 540 - 300 = 240 and covers x from 140 to 340. B is centred at 840 and covers
    // 740 to 940, so neither point touches the other button.
    const Vec2 onA{240, 960};
    const Vec2 onB{840, 960};

    ui.Touch(onA, TouchPhase::Began);
    EXPECT_TRUE(a->GetComponent<Button>()->IsPressed());
    EXPECT_EQ(ui.scene.GetSystem<UISystem>().PressedObject(), a);
    // The press stays with A while the finger is over B, and the release over B clicks neither: A
    // lacks the release and B lacks the press.
    ui.Touch(onB, TouchPhase::Moved);
    ui.Touch(onB, TouchPhase::Ended);
    EXPECT_TRUE(ui.clicked.empty()) << "dragged off the button";
    EXPECT_FALSE(a->GetComponent<Button>()->IsPressed());

    // Leaving the button doesn't end the press for good, since only the place of the release
    // counts.
    ui.Touch(onA, TouchPhase::Began);
    ui.Touch(onB, TouchPhase::Moved);
    ui.Touch(onA, TouchPhase::Ended);
    EXPECT_EQ(ui.clicked, std::vector<std::string>{"A"}) << "dragged back onto it";

    ui.Touch(onA, TouchPhase::Began);
    ui.Touch(onA, TouchPhase::Canceled);
    ui.Touch(onA, TouchPhase::None);
    EXPECT_EQ(ui.clicked.size(), 1u) << "a canceled touch clicks nothing";

    // The touch disappears without an Ended phase, which must drop the press. The Ended that
    // follows then has no pressed object to click, even though it lies over A.
    ui.Touch(onA, TouchPhase::Began);
    ui.Touch(onA, TouchPhase::None);
    ui.Touch(onA, TouchPhase::Ended);
    EXPECT_EQ(ui.clicked.size(), 1u) << "a touch that vanished clicks nothing";
    EXPECT_EQ(ui.scene.GetSystem<UISystem>().PressedObject(), nullptr);
}

TEST(UISystemTest, ClickRunsBeforeTheFramesUpdates)
{
    // OnUpdate overwrites the count each frame, so after a step it holds the number of clicks that
    // were already made when that frame's updates ran.
    struct Watcher : Component {
        const std::vector<std::string>* clicked = nullptr;
        size_t seenInUpdate = 0;
        void OnUpdate() override { seenInUpdate = clicked->size(); }
    };
    UIScene ui;
    ui.AddImage("A", ui.AddCanvas("C")->GetTransform(), {}, {200, 200});
    auto* w = ui.scene.CreateObject("Watcher")->AddComponent<Watcher>();
    w->clicked = &ui.clicked;
    ui.Touch(MIDDLE, TouchPhase::Began);
    // The test stops at the release frame instead of using Tap. One more frame would see the click
    // in any case and hide a click that came after the updates.
    ui.Touch(MIDDLE, TouchPhase::Ended);
    EXPECT_EQ(w->seenInUpdate, 1u);
}

TEST(UISystemTest, ListenerMayRemoveItsOwnButton)
{
    UIScene ui;
    SceneObject* a = ui.AddImage("A", ui.AddCanvas("C")->GetTransform(), {}, {200, 200});
    // AddImage has already added the listener that records "A", so this one runs second and
    // destroys the button in the middle of the call. The third listener must still run, which
    // means the list being walked has to survive its button.
    a->GetComponent<Button>()->OnClick().AddListener([a] { DestroyImmediate(a); });
    a->GetComponent<Button>()->OnClick().AddListener([&ui] { ui.clicked.push_back("second"); });
    // The raw pointer dangles after the tap. The Ref turns false once its object is destroyed, so
    // it can still be asked.
    Ref<SceneObject> ref(a);
    ui.Tap(MIDDLE);
    EXPECT_FALSE(ref);
    EXPECT_EQ(ui.clicked, (std::vector<std::string>{"A", "second"})) << "the listeners of that click all run";
}

// Canvases scale the 1080 × 1920 design to the screen; points convert both ways.
TEST(UISystemTest, ScreenAndCanvasPointsOnScaledCanvases)
{
    struct Case {
        Vec2 screen;
        float match;
        float scale;
        Vec2 canvasSize;
    };
    // With match 0 the width sets the scale: 540 / 1080 = 0.5. With match 1 the height does: 2400
    // / 1920 = 1.25. The canvas size is the screen divided by the scale, so 1080 / 1.25 = 864 wide
    // and 2400 / 1.25 = 1920 high.
    for (Case c : {Case{{1080, 1920}, 0.0f, 1.0f, {1080, 1920}}, Case{{540, 960}, 0.0f, 0.5f, {1080, 1920}},
                   Case{{1080, 2400}, 0.0f, 1.0f, {1080, 2400}}, Case{{1080, 2400}, 1.0f, 1.25f, {864, 1920}}}) {
        SCOPED_TRACE(testing::Message() << "screen " << c.screen.x << "x" << c.screen.y << ", match " << c.match);
        UIScene ui;
        // This has to follow the making of UIScene, whose constructor puts the size back to 1080 ×
        // 1920.
        Screen::SetSize(c.screen);
        Canvas* canvas = ui.AddCanvas("C");
        canvas->m_matchWidthOrHeight = c.match;
        ui.scene.Step(DT);
        EXPECT_NEAR(canvas->ScaleFactor(), c.scale, 1e-5f);
        EXPECT_NEAR(canvas->CanvasSize().x, c.canvasSize.x, 1e-2f);
        EXPECT_NEAR(canvas->CanvasSize().y, c.canvasSize.y, 1e-2f);

        // A 100 × 100 box in the upper right corner of the design.
        SceneObject* box = ui.AddImage("Box", canvas->GetTransform(), {-50, -50}, {100, 100});
        auto* rect = box->GetComponent<RectTransform>();
        // With both anchors in the corner, the offset of -50 and half the box's size of 50 cancel
        // out, so the box's upper right corner meets that of the canvas at every scale.
        rect->SetAnchorMin({1, 1});
        rect->SetAnchorMax({1, 1});
        Vec3 corners[4];
        rect->GetWorldCorners(corners);
        Vec2 upperRight = RectTransformUtility::WorldToScreenPoint(nullptr, corners[2]);
        EXPECT_NEAR(upperRight.x, c.screen.x, 1e-2f);
        EXPECT_NEAR(upperRight.y, c.screen.y, 1e-2f);
        Vec2 local;
        ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*canvas->GetRectTransform(), {0, 0}, nullptr,
                                                                             local));
        // Local points are measured from the centre of the canvas and in canvas units, so the
        // lower left screen corner is minus half the canvas size: {-432, -960} in the last case.
        EXPECT_NEAR(local.x, -c.canvasSize.x / 2, 1e-2f);
        EXPECT_NEAR(local.y, -c.canvasSize.y / 2, 1e-2f);
        EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(*rect, c.screen - Vec2{1, 1}, nullptr));
        EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(*rect, c.screen * 0.5f, nullptr));
    }
}

TEST(UISystemTest, CameraCanvasFillsTheViewAndTakesTapsThroughItsCamera)
{
    UIScene ui;
    SceneObject* camObj = ui.scene.CreateObject("Camera");
    // The camera stands away from the origin, so the checks hold only if the canvas is placed
    // relative to it.
    camObj->GetTransform().SetPosition({3, 4, -10});
    auto* cam = camObj->AddComponent<Camera>();
    Canvas* canvas = ui.AddCanvas("C");
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(cam);
    canvas->m_planeDistance = 5.0f;
    // The image ends at 490 + 50 = 540 and 910 + 50 = 960, exactly the canvas's upper right
    // corner. On screen it covers 980 to 1080 by 1820 to 1920, which holds the first tap below but
    // not the middle.
    ui.AddImage("Corner", canvas->GetTransform(), {490, 910}, {100, 100});
    ui.scene.Step(DT);

    Vec3 corners[4];
    canvas->GetRectTransform()->GetWorldCorners(corners);
    Vec3 upperRight = cam->WorldToScreenPoint(corners[2]);
    EXPECT_NEAR(upperRight.x, 1080, 0.05f);
    EXPECT_NEAR(upperRight.y, 1920, 0.05f);
    // The z of a screen point is its depth in front of the camera, here the plane distance set
    // above.
    EXPECT_NEAR(upperRight.z, 5.0f, 1e-3f);

    Vec2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*canvas->GetRectTransform(), {810, 1440}, cam,
                                                                         local));
    // The canvas scale is 1 on this screen, so the local point is the screen point minus the
    // centre: 810 - 540 = 270 and 1440 - 960 = 480.
    EXPECT_NEAR(local.x, 270, 0.05f);
    EXPECT_NEAR(local.y, 480, 0.05f);

    ui.Tap({1060, 1900});
    EXPECT_EQ(ui.clicked, std::vector<std::string>{"Corner"});
    ui.Tap(MIDDLE);
    EXPECT_EQ(ui.clicked.size(), 1u);
}

TEST(UISystemTest, RectanglesFollowAnchorsPivotAndOffsets)
{
    UIScene ui;
    Canvas* canvas = ui.AddCanvas("C");
    SceneObject* panel = ui.AddImage("Panel", canvas->GetTransform(), {}, {}, false);
    auto* rect = panel->GetComponent<RectTransform>();
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 0.5f});
    // The anchors span the full width and the lower half, 1080 × 960. The offsets are measured
    // from the anchor corners, so the panel runs from {10, 20} to {1080 - 30, 960 - 40} = {1050,
    // 920}.
    rect->SetOffsetMin({10, 20});
    rect->SetOffsetMax({-30, -40});
    EXPECT_NEAR(rect->Size().x, 1080 - 40, 1e-3f);
    EXPECT_NEAR(rect->Size().y, 960 - 60, 1e-3f);
    Vec3 corners[4];
    rect->GetWorldCorners(corners);
    EXPECT_NEAR(corners[0].x, 10, 1e-3f);
    EXPECT_NEAR(corners[0].y, 20, 1e-3f);
    EXPECT_NEAR(corners[2].x, 1050, 1e-3f);
    EXPECT_NEAR(corners[2].y, 920, 1e-3f);

    // Moving the object through its transform moves the rectangle; a pivot change keeps the size.
    panel->GetTransform().SetLocalPosition(panel->GetTransform().LocalPosition() + Vec3{5, 0, 0});
    // The anchored position starts at -10 because the pivot is in the middle: halfway between the
    // x offsets 10 and -30. The move of 5 then gives -5.
    EXPECT_NEAR(rect->AnchoredPosition().x, -10 + 5, 1e-3f);
    rect->SetPivot({0, 0});
    EXPECT_NEAR(rect->Size().x, 1040, 1e-3f);
    // The rectangle is given relative to its pivot, so with the pivot in the lower left corner it
    // starts at 0. With a centred pivot it would start at -520.
    EXPECT_NEAR(rect->GetRect().x, 0, 1e-3f);
}

TEST(UISystemTest, WorldCanvasIsSeenThroughTheMainCamera)
{
    UIScene ui;
    SceneObject* camObj = ui.scene.CreateObject("Main Camera");
    // The canvas is given no camera of its own, so the tap has to go through the one that
    // Camera::Main finds by this tag.
    camObj->SetTag("MainCamera");
    camObj->AddComponent<Camera>();
    Canvas* canvas = ui.AddCanvas("World");
    canvas->SetRenderMode(RenderMode::WorldSpace);
    canvas->GetRectTransform()->m_sizeDelta = {400, 300};
    canvas->GetTransform().SetPosition({1, 0, 20});
    // Shrinks 400 × 300 canvas units to 4 × 3 world units. Around x = 1 the sign reaches from -1
    // to 3, so the second tap, at x = 4, passes beside it.
    canvas->GetTransform().SetLocalScale({0.01f, 0.01f, 0.01f});
    ui.AddImage("Sign", canvas->GetTransform(), {}, {400, 300});
    ui.scene.Step(DT);

    // Taking the tap point from the camera itself keeps the test independent of the field of view.
    Vec3 centre = Camera::Main()->WorldToScreenPoint({1, 0, 20});
    ui.Tap({centre.x, centre.y});
    EXPECT_EQ(ui.clicked, std::vector<std::string>{"Sign"});
    Vec3 beside = Camera::Main()->WorldToScreenPoint({4, 0, 20});
    ui.Tap({beside.x, beside.y});
    EXPECT_EQ(ui.clicked.size(), 1u);
}

TEST(UISystemTest, DrawAlphaMultipliesColourGroupsAndRenderer)
{
    UIScene ui;
    Transform& c = ui.AddCanvas("C")->GetTransform();
    SceneObject* panel = ui.AddImage("Panel", c, {}, {100, 100}, false);
    panel->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    SceneObject* inner = ui.AddImage("Inner", panel->GetTransform(), {}, {50, 50}, false);
    auto* image = inner->GetComponent<Image>();
    image->SetColor(Rgba(1, 1, 1, 0.8f));
    inner->AddComponent<CanvasRenderer>()->SetAlpha(0.5f);
    // The factors are the image's colour, the parent's group and the renderer: 0.8 × 0.5 × 0.5 =
    // 0.2.
    EXPECT_NEAR(image->DrawAlpha(), 0.8f * 0.5f * 0.5f, 1e-6f);
    auto* own = inner->AddComponent<CanvasGroup>();
    own->SetAlpha(0.25f);
    // Cuts off the panel's 0.5, while the object's own group and its renderer still count: 0.8 ×
    // 0.25 × 0.5 = 0.1.
    own->m_ignoreParentGroups = true;
    EXPECT_NEAR(image->DrawAlpha(), 0.8f * 0.25f * 0.5f, 1e-6f);
}
