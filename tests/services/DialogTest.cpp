/*
 * Drives the dialog through its public calls and through scripted touches that travel from the
 * input system to a button and on to the dialog's OnClick or OnClickBG. The fixture builds the
 * dialog by hand and logs what its callbacks report, so a test can compare button indices and
 * close results in order. A close result of -1 means no button was pressed. Later tests cover the
 * text widgets alone and a dialog copied from a JSON template, which must behave like the
 * hand-built one. Input and screen size are static state, so they are set afresh before a dialog
 * is tapped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/input/Touch.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "services/ComponentUITextSetTextLabel.h"
#include "services/StringTable.h"
#include "services/TempAssets.h"
#include "services/UIDialogBase.h"

using namespace td;

namespace {

using VIEW_STATE = UIDialogBase::VIEW_STATE;
using Style = UIDialogBase::Style;

constexpr float DT = 1.0f / 60;

// With the default anchors the position is an offset from the parent's middle, y upwards.
RectTransform* AddRect(SceneObject* o, Vec2 pos, Vec2 size)
{
    auto* r = o->AddComponent<RectTransform>();
    r->m_anchoredPosition = pos;
    r->m_sizeDelta = size;
    return r;
}

// Binds by the name "Class.Method", as a template does. The int is the argument handed to the
// method, which is how one OnClick can serve both buttons.
UIEventCall Call(SceneObject* target, const char* method, int arg = 0)
{
    UIEventCall c;
    c.m_target = Ref<SceneObject>(target);
    c.m_method = method;
    c.m_int = arg;
    return c;
}

// The dialog as its template lays it out, on a 1080 × 1920 overlay canvas: a darkening background
// over the whole screen that calls OnClickBG, a 500 × 360 window in the middle with an image of its
// own, and two buttons on it that call OnClick with their index.
struct DialogTest : ::testing::Test {
    Scene scene;
    UIDialogBase* dialog = nullptr;
    Image* bg = nullptr;
    RectTransform* window = nullptr;
    UIButton* buttons[2] = {};
    Text* labels[2] = {};

    // Filled by the callbacks set at the end of SetUp. One tap can add to both lists: the index to
    // clicks, then the result to closes.
    std::vector<int> clicks;
    std::vector<int> closes;
    int bgClicks = 0;

    // Screen points worked out from the layout: the middle is (540, 960), so a button offset by
    // (-100, -100) lies at (440, 860). WINDOW_BODY is 100 above the middle, inside the window's
    // 780 to 1140 and clear of the buttons' 826 to 894. BACKGROUND at y 200 is well below the
    // window.
    static constexpr Vec2 BUTTON_AT[2] = {{440, 860}, {640, 860}};
    static constexpr Vec2 WINDOW_BODY{540, 1060};
    static constexpr Vec2 BACKGROUND{540, 200};

    void SetUp() override
    {
        Input::Reset();
        // The screen matches the layout's size, so canvas units and touch pixels are the same and
        // the tap points need no scaling.
        Screen::SetSize({1080, 1920});
        SceneObject* main = scene.CreateObject("Main");
        main->AddComponent<RectTransform>();
        main->AddComponent<Canvas>();

        SceneObject* root = scene.CreateObject("Dialog", &main->GetTransform());
        // Kept inactive while it is put together, so the dialog first becomes active with its
        // references and button list already set.
        root->SetActive(false);
        root->AddComponent<RectTransform>();
        auto* canvas = root->AddComponent<Canvas>();
        auto* group = root->AddComponent<CanvasGroup>();
        dialog = root->AddComponent<UIDialogBase>();

        SceneObject* bgObj = scene.CreateObject("Bg", &root->GetTransform());
        auto* bgRect = AddRect(bgObj, {}, {});
        // Anchors at opposite corners with a zero size stretch the background over its whole
        // parent.
        bgRect->m_anchorMin = {0, 0};
        bgRect->m_anchorMax = {1, 1};
        bg = bgObj->AddComponent<Image>();
        bgObj->AddComponent<Button>()->m_onClick.m_persistentCalls.push_back(Call(root, "UIDialogBase.OnClickBG"));

        SceneObject* win = scene.CreateObject("Window", &root->GetTransform());
        window = AddRect(win, {}, {500, 360});
        win->AddComponent<Image>();
        for (int i = 0; i < 2; ++i) {
            SceneObject* b = scene.CreateObject("DialogButton" + std::to_string(i), &win->GetTransform());
            AddRect(b, {i == 0 ? -100.0f : 100.0f, -100.0f}, {180, 68});
            b->AddComponent<Image>();
            buttons[i] = b->AddComponent<UIButton>();
            buttons[i]->m_onClick.m_persistentCalls.push_back(Call(root, "UIDialogBase.OnClick", i));
            SceneObject* label = scene.CreateObject("Label", &b->GetTransform());
            AddRect(label, {}, {180, 68});
            labels[i] = label->AddComponent<Text>();
            // The label is as large as its button and lies over it; with its raycast off, the tap
            // lands on the button's own image.
            labels[i]->SetRaycastTarget(false);
            buttons[i]->m_btnText = Ref<Text>(labels[i]);
        }

        dialog->m_Canvas = Ref<Canvas>(canvas);
        dialog->m_CanvasGroup = Ref<CanvasGroup>(group);
        dialog->m_WindowRectTrans = Ref<RectTransform>(window);
        dialog->m_FadeImage = Ref<Image>(bg);
        // The order matters: a button's place here has to agree with the index its call passes to
        // OnClick, 0 for the left and 1 for the right.
        dialog->m_btnList = {Ref<UIButton>(buttons[0]), Ref<UIButton>(buttons[1])};
        root->SetActive(true);

        dialog->SetOnClickProc([this](int i) { clicks.push_back(i); });
        dialog->SetOnCloseCompleteProc([this](int r) { closes.push_back(r); });
        // One frame goes by before the test body, so the tests start from a dialog that has
        // already run.
        scene.Step(DT);
    }
    void TearDown() override { Input::Reset(); }

    // Press and release need a frame of their own, since a click is a touch that began and then
    // ended on the same target. A tap therefore costs two frames, which the pause tests count on.
    // The closing None is not stepped; it keeps the next step from seeing the release again.
    void Tap(Vec2 at)
    {
        Input::SetScriptedTouch({at, TouchPhase::Began});
        scene.Step(DT);
        Input::SetScriptedTouch({at, TouchPhase::Ended});
        scene.Step(DT);
        Input::SetScriptedTouch({at, TouchPhase::None});
    }
    static std::string T(const char* id) { return StringTable::Instance().GetText(id); }
};

} // namespace

TEST_F(DialogTest, StartsHiddenAndClosed)
{
    // INIT is a state of its own, apart from CLOSED, yet IsClosed answers true for both.
    EXPECT_EQ(dialog->GetViewState(), VIEW_STATE::INIT);
    EXPECT_TRUE(dialog->IsClosed());
    EXPECT_FALSE(bg->Object().ActiveSelf());
    EXPECT_FALSE(window->Object().ActiveSelf());
    EXPECT_TRUE(scene.GetSystem<UISystem>().RaycastAll(BACKGROUND).empty()) << "a hidden dialog takes no taps";
}

TEST_F(DialogTest, StylesShowTheirButtonsAndTexts)
{
    dialog->Open();
    EXPECT_TRUE(dialog->IsOpened());
    EXPECT_TRUE(buttons[0]->Object().ActiveSelf());
    EXPECT_FALSE(buttons[1]->Object().ActiveSelf());
    // No style was set, so this is the default one: a single button, with the second hidden.
    EXPECT_EQ(labels[0]->GetText(), T("word_ok"));
    EXPECT_EQ(bg->Color(), UIDialogBase::FADE_COLOR_DEFAULT);
    scene.Step(DT);
    EXPECT_EQ(labels[0]->GetText(), T("word_ok")) << "the button's own first frame keeps the text";

    dialog->Close();
    dialog->SetDialogStyle(Style::YES_NO);
    dialog->Open();
    scene.Step(DT);
    EXPECT_TRUE(buttons[1]->Object().ActiveSelf());
    EXPECT_EQ(labels[0]->GetText(), T("word_no"));
    EXPECT_EQ(labels[1]->GetText(), T("word_yes"));
    // An unknown id reads back as "None:" and the id. Without this check the comparisons above
    // would pass on a table lacking the words, as both sides would hold the same "None:" text.
    EXPECT_NE(T("word_yes").rfind("None:", 0), 0u) << "the string table has the dialog words";
}

TEST_F(DialogTest, StyleChangeWhileOpenWaitsForTheNextOpening)
{
    dialog->Open();
    // This call leaves the style as it was. The same call after Close takes effect at once, before
    // the dialog opens again.
    dialog->SetDialogStyle(Style::YES_NO);
    EXPECT_EQ(dialog->DialogStyle(), Style::OK);
    dialog->Close();
    dialog->SetDialogStyle(Style::YES_NO);
    EXPECT_EQ(dialog->DialogStyle(), Style::YES_NO);
}

TEST_F(DialogTest, TappedButtonReportsItsIndexAndCloses)
{
    dialog->SetDialogStyle(Style::YES_NO);
    dialog->Open();
    Tap(BUTTON_AT[1]);
    // The index reaches the click callback first and then comes back as the close result, because
    // auto close is on by default.
    EXPECT_EQ(clicks, std::vector<int>{1});
    EXPECT_EQ(closes, std::vector<int>{1});
    // Closing is done by the end of the tap's two frames; no fade has to be waited for.
    EXPECT_EQ(dialog->GetViewState(), VIEW_STATE::CLOSED);
    EXPECT_FALSE(window->Object().ActiveSelf());
    EXPECT_FALSE(bg->Object().ActiveSelf());
    EXPECT_EQ(dialog->m_CanvasGroup->Alpha(), 0.0f);
}

TEST_F(DialogTest, TapOnTheWindowBodyGoesNowhere)
{
    dialog->Open();
    // The window's own image takes this tap. Without it the touch would fall through to the
    // background, whose OnClickBG closes the dialog.
    Tap(WINDOW_BODY);
    EXPECT_TRUE(dialog->IsOpened());
    EXPECT_TRUE(clicks.empty());
}

TEST_F(DialogTest, PressPauseDropsASecondPressWithinAThirdOfASecond)
{
    // With auto close on, the first press would close the dialog and leave nothing for the second
    // press to hit.
    dialog->m_autoClose = false;
    dialog->SetDialogStyle(Style::YES_NO);
    dialog->Open();
    Tap(BUTTON_AT[0]);
    EXPECT_FALSE(dialog->IsClickEnable());
    // Five frames and the next tap's two put the second press 7 frames after the first, about 0.12
    // s, so it is dropped. The 20 frames further down bring the total to 27, or 0.45 s, and the
    // pause is over.
    scene.StepFrames(5);
    Tap(BUTTON_AT[1]);
    EXPECT_EQ(clicks, std::vector<int>{0});
    // The dropped press must not overwrite the result of the one that counted.
    EXPECT_EQ(dialog->ClickResult(), 0);
    scene.StepFrames(20);
    EXPECT_TRUE(dialog->IsClickEnable());
    Tap(BUTTON_AT[1]);
    EXPECT_EQ(clicks, (std::vector<int>{0, 1}));
    EXPECT_TRUE(closes.empty());
}

TEST_F(DialogTest, PressesOnAClosedDialogAreDropped)
{
    dialog->OnClick(0);  // before the first opening nothing is bound
    dialog->Open();
    dialog->Close();
    dialog->OnClick(0);
    EXPECT_TRUE(clicks.empty());
    // The single -1 comes from the Close above. The press that followed it added neither a click
    // nor a second close.
    EXPECT_EQ(closes, std::vector<int>{-1});
}

TEST_F(DialogTest, BackgroundTaps)
{
    // No background callback: the tap closes at once and reports no button.
    dialog->Open();
    Tap(BACKGROUND);
    EXPECT_EQ(closes, std::vector<int>{-1});
    EXPECT_TRUE(dialog->IsClosed());

    // Background taps switched off.
    closes.clear();
    // The flag stops the tap from closing, though the background still covers the screen and
    // receives it.
    dialog->m_enableBgClick = false;
    dialog->Open();
    Tap(BACKGROUND);
    EXPECT_TRUE(dialog->IsOpened());
    EXPECT_TRUE(closes.empty());

    // With a background callback the tap goes through the press pause.
    dialog->m_enableBgClick = true;
    // The dialog is still open here, left so by the ignored tap, so the next tap needs no new
    // Open.
    dialog->SetOnClickBGProc([this] { ++bgClicks; });
    Tap(BACKGROUND);
    // Two frames are far less than the pause of a third of a second, so presses can be enabled
    // again below only because Open cleared it.
    scene.StepFrames(2);
    dialog->Open();
    EXPECT_TRUE(dialog->IsClickEnable()) << "opening afresh clears the pause";
    EXPECT_EQ(bgClicks, 1);
    // The list was emptied earlier, so this one entry shows that a background tap with a callback
    // set still closes, again with -1.
    EXPECT_EQ(closes, std::vector<int>{-1});
    EXPECT_EQ(dialog->ClickResult(), -1);
}

TEST_F(DialogTest, CloseOnAClosedDialogReportsTheLastResultAgain)
{
    dialog->Open();
    Tap(BUTTON_AT[0]);
    // The tap has already closed the dialog with 0; this second Close runs the callback again with
    // the result it kept.
    dialog->Close();
    EXPECT_EQ(closes, (std::vector<int>{0, 0}));
    int opened = 0;
    dialog->Open([&] { ++opened; });
    // Called without a callback while already open, it still runs the one given before, which
    // makes two.
    dialog->Open();
    EXPECT_EQ(opened, 2) << "the stored open callback stays";
    dialog->Close([&](int r) { closes.push_back(100 + r); });
    // 100 + -1: the opening in between put the result back from 0 to -1.
    EXPECT_EQ(closes.back(), 99);
}

TEST_F(DialogTest, NoScreenDarkLeavesTheBackgroundAlone)
{
    dialog->SetNoUseScreenDark(true);
    dialog->Open();
    EXPECT_FALSE(bg->Object().ActiveSelf());
    // White is the colour the image had before opening, so the dialog neither showed nor tinted
    // it.
    EXPECT_EQ(bg->Color(), Rgba::White());
}

TEST_F(DialogTest, SizePositionAndSorting)
{
    // The setters are called on a dialog that was never opened and must reach the hidden window
    // directly, with no frame in between.
    dialog->SetSize(UIDialogBase::SIZE_S);
    dialog->SetDialogPosition({0, 300});
    dialog->SetOrderInLayer(5);
    EXPECT_EQ(window->SizeDelta(), Vec2(440, 260));
    EXPECT_EQ(dialog->WindowSize(), Vec2(440, 260));
    EXPECT_EQ(window->AnchoredPosition(), Vec2(0, 300));
    // The dialog's canvas is nested under the main one, where a sorting order of its own counts
    // only with the override on, so setting the order has to switch that on too.
    EXPECT_TRUE(dialog->m_Canvas->OverrideSorting());
    EXPECT_EQ(dialog->m_Canvas->SortingOrder(), 5);
}

TEST(UIWidgetsTest, TextLabelFillsItsTextOnceAndSwitchesOff)
{
    Scene scene;
    SceneObject* withText = scene.CreateObject("Title");
    auto* text = withText->AddComponent<Text>();
    auto* label = withText->AddComponent<ComponentUITextSetTextLabel>();
    label->m_TextLabel = "word_yes";
    SceneObject* bare = scene.CreateObject("Bare");
    auto* bareLabel = bare->AddComponent<ComponentUITextSetTextLabel>();
    bareLabel->m_TextLabel = "word_yes";
    scene.Step(DT);
    EXPECT_EQ(text->GetText(), StringTable::Instance().GetText("word_yes"));
    EXPECT_FALSE(label->Enabled());
    // An object without a Text has nothing to fill, but the label must still switch itself off and
    // not try again next frame.
    EXPECT_FALSE(bareLabel->Enabled());
    EXPECT_FALSE(bareLabel->m_UIText);
}

TEST(UIWidgetsTest, ButtonTextsComeFromTheStringTable)
{
    Scene scene;
    SceneObject* b = scene.CreateObject("Button");
    auto* button = b->AddComponent<UIButton>();
    // Set before the first step, in which the button looks the id up and fills its label.
    button->m_btnTextId = "word_no";
    auto* text = scene.CreateObject("Label", &b->GetTransform())->AddComponent<Text>();
    button->m_btnText = Ref<Text>(text);
    scene.Step(DT);
    EXPECT_EQ(text->GetText(), StringTable::Instance().GetText("word_no"));
    button->SetTextById("no_such_text");
    EXPECT_EQ(text->GetText(), "None:no_such_text");
    button->SetTextFontSize(40);
    EXPECT_EQ(text->FontSize(), 40);

    auto* bare = scene.CreateObject("Bare")->AddComponent<UIButton>();
    bare->SetTextById("word_ok");  // no text to show it on
    // The id is kept even with no label to write to, and the call must get by without one.
    EXPECT_EQ(bare->m_btnTextId, "word_ok");
}

// The dialog as a template authors it: fields by name, controls bound to the dialog's methods by
// path from the template's root. A copy under the main canvas takes taps like the hand-built one.
TEST(UIDialogTemplateTest, CopyOfATemplateDialogTakesTaps)
{
    StringTable::Instance();  // from the shipped texts, before the assets root moves
    td::testing::TempAssets assets("dialog");
    // Paths start at the template's root, even in components further down: a button names its
    // label "Window/No/Label", not "Label". An empty path is the root itself. The order of
    // m_btnList matches the m_int values, so No is 0 and Yes is 1.
    assets.Write("UI/Dialog.json", R"({
      "name": "Dialog",
      "components": [
        {"type": "RectTransform"}, {"type": "Canvas"}, {"type": "CanvasGroup"},
        {"type": "UIDialogBase", "m_Canvas": "", "m_CanvasGroup": "", "m_WindowRectTrans": "Window",
         "m_FadeImage": "Bg", "m_btnList": ["Window/No", "Window/Yes"], "m_dialogStyle": "YES_NO",
         "m_autoClose": false}],
      "children": [
        {"name": "Bg", "components": [
          {"type": "RectTransform", "m_anchorMin": [0, 0], "m_anchorMax": [1, 1], "m_sizeDelta": [0, 0]},
          {"type": "Image"},
          {"type": "Button", "m_onClick": {"m_persistentCalls": [{"m_target": "", "m_method": "UIDialogBase.OnClickBG"}]}}]},
        {"name": "Window", "components": [{"type": "RectTransform", "m_sizeDelta": [500, 360]}, {"type": "Image"}],
         "children": [
          {"name": "No", "components": [
            {"type": "RectTransform", "m_anchoredPosition": [-100, -100], "m_sizeDelta": [180, 68]}, {"type": "Image"},
            {"type": "UIButton", "m_btnText": "Window/No/Label",
             "m_onClick": {"m_persistentCalls": [{"m_target": "", "m_method": "UIDialogBase.OnClick", "m_int": 0}]}}],
           "children": [{"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text", "m_raycastTarget": false}]}]},
          {"name": "Yes", "components": [
            {"type": "RectTransform", "m_anchoredPosition": [100, -100], "m_sizeDelta": [180, 68]}, {"type": "Image"},
            {"type": "UIButton", "m_btnText": "Window/Yes/Label",
             "m_onClick": {"m_persistentCalls": [{"m_target": "", "m_method": "UIDialogBase.OnClick", "m_int": 1}]}}],
           "children": [{"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text", "m_raycastTarget": false}]}]}]}]
    })");
    auto tpl = Resources::Load<Template>("UI/Dialog");
    ASSERT_TRUE(tpl) << Resources::LastError();

    Input::Reset();
    Screen::SetSize({1080, 1920});
    Scene scene;
    SceneObject* main = scene.CreateObject("Main");
    main->AddComponent<RectTransform>();
    main->AddComponent<Canvas>();
    // References and button calls have to lead into the copy, not back to the template: the
    // callback is set on the copy's dialog below, and the taps must arrive there.
    SceneObject* copy = scene.Instantiate(*tpl->Root(), &main->GetTransform());
    auto* dialog = copy->GetComponent<UIDialogBase>();
    ASSERT_NE(dialog, nullptr);
    // Checked before the first step, so the copy hides its window while it is being made.
    EXPECT_FALSE(copy->GetTransform().Find("Window")->Object().ActiveSelf()) << "hidden until opened";
    std::vector<int> clicks;
    dialog->SetOnClickProc([&](int i) { clicks.push_back(i); });
    scene.Step(DT);

    dialog->Open();
    scene.Step(DT);
    EXPECT_EQ(copy->GetTransform().Find("Window/Yes/Label")->Object().GetComponent<Text>()->GetText(),
              StringTable::Instance().GetText("word_yes"));
    auto tap = [&](Vec2 at) {
        Input::SetScriptedTouch({at, TouchPhase::Began});
        scene.Step(DT);
        Input::SetScriptedTouch({at, TouchPhase::Ended});
        scene.Step(DT);
        Input::SetScriptedTouch({at, TouchPhase::None});
        // Tap and wait come to 22 frames, about 0.37 s, just past the press pause, so the next tap
        // counts.
        scene.StepFrames(20);
    };
    // The template repeats the fixture's sizes and offsets, so the fixture's tap points hold here
    // too. Yes is tapped before No, which shows that the indices come from the buttons and not
    // from the order of the taps.
    tap(DialogTest::BUTTON_AT[1]);
    tap(DialogTest::BUTTON_AT[0]);
    EXPECT_EQ(clicks, (std::vector<int>{1, 0}));
    EXPECT_TRUE(dialog->IsOpened()) << "the template turned auto close off";
    tap(DialogTest::BACKGROUND);
    EXPECT_TRUE(dialog->IsOpened()) << "a background tap closes only with auto close";
    // This test has no fixture to clear the static input after it.
    Input::Reset();
}
