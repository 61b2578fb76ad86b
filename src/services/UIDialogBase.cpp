/*
 * Opens and closes a modal dialog and passes its presses on to the owner. openWindow sets up the
 * buttons for the style, installs the internal click handlers and goes through OPEN to OPENED
 * within one call; closeWindow sets CLOSED and hands the stored click result to the close
 * callback. A handled press calls the owner's proc, starts the sleep time and then closes the
 * dialog if m_autoClose is set. Callbacks are copied to a local before they are called, so one may
 * replace itself while it runs.
 */
#include "services/UIDialogBase.h"

#include "motion/ComponentWaitTimer.h"
#include "platform/ui/UIEvent.h"

namespace td {

TD_REGISTER_COMPONENT(UIDialogBase)
TD_REGISTER_ENUM(UIDialogBase::Style, {"OK", 0}, {"YES_NO", 1})
TD_REGISTER_UI_METHOD(UIDialogBase, OnClick, [](UIDialogBase& d, const UIEventCall& c) { d.OnClick(c.m_int); })
TD_REGISTER_UI_METHOD(UIDialogBase, OnClickBG, [](UIDialogBase& d, const UIEventCall&) { d.OnClickBG(); })

void UIDialogBase::Reflect(TypeBuilder<UIDialogBase>& t)
{
    t.Field("m_Canvas", &UIDialogBase::m_Canvas);
    t.Field("m_CanvasGroup", &UIDialogBase::m_CanvasGroup);
    t.Field("m_WindowRectTrans", &UIDialogBase::m_WindowRectTrans);
    t.Field("m_FadeImage", &UIDialogBase::m_FadeImage);
    t.Field("m_btnList", &UIDialogBase::m_btnList);
    t.Field("m_textList", &UIDialogBase::m_textList);
    t.Field("m_autoClose", &UIDialogBase::m_autoClose);
    t.Field("m_enableBgClick", &UIDialogBase::m_enableBgClick);
    t.Field("m_noUseScreenDark", &UIDialogBase::m_noUseScreenDark);
    t.Field("m_dialogStyle", &UIDialogBase::m_dialogStyle);
}

namespace {

void SetObjectActive(const Component* c, bool active)
{
    if (c) c->Object().SetActive(active);
}

void SetScale(RectTransform* window, Vec3 scale)
{
    if (window) window->GetTransform().SetLocalScale(scale);
}

} // namespace

// Window and background stay hidden until openWindow activates them.
void UIDialogBase::OnCreate()
{
    SetScale(m_WindowRectTrans.Get(), Vec3::One());
    m_FadeColor = FADE_COLOR_DEFAULT;
    SetObjectActive(m_FadeImage.Get(), false);
    SetObjectActive(m_WindowRectTrans.Get(), false);
}

void UIDialogBase::SetSize(Vec2 size)
{
    if (RectTransform* w = m_WindowRectTrans.Get()) w->SetSizeDelta(size);
    // Kept even when no window is bound, so WindowSize still reports the requested size.
    m_WindowSize = size;
}

void UIDialogBase::SetDialogPosition(Vec2 pos)
{
    if (RectTransform* w = m_WindowRectTrans.Get()) w->SetAnchoredPosition(pos);
}

void UIDialogBase::SetSortingLayer(const std::string& name)
{
    if (Canvas* c = m_Canvas.Get()) {
        c->SetOverrideSorting(true);
        c->SetSortingLayerName(name);
    }
}

void UIDialogBase::SetOrderInLayer(int32_t order)
{
    if (Canvas* c = m_Canvas.Get()) {
        c->SetOverrideSorting(true);
        c->SetSortingOrder(order);
    }
}

void UIDialogBase::SetDialogStyle(Style style)
{
    // Ignored while the dialog is open, because the buttons are set up for the style only in
    // openWindow.
    if (IsClosed()) m_dialogStyle = style;
}

void UIDialogBase::Open(std::function<void()> on_complete)
{
    // Stays stored after the call: a later Open() without arguments runs it again, and passing an
    // empty function clears it.
    m_OnOpenComplete = std::move(on_complete);
    openWindow();
}

void UIDialogBase::Open() { openWindow(); }

void UIDialogBase::Close(std::function<void(int32_t)> on_complete)
{
    m_OnCloseComplete = std::move(on_complete);
    closeWindow();
}

void UIDialogBase::Close() { closeWindow(); }

void UIDialogBase::openWindow()
{
    // Button 0 serves as OK or No depending on the style, button 1 as Yes. Missing buttons are
    // skipped.
    UIButton* no = m_btnList.size() > 0 ? m_btnList[0].Get() : nullptr;
    UIButton* yes = m_btnList.size() > 1 ? m_btnList[1].Get() : nullptr;
    if (m_dialogStyle == Style::OK) {
        SetObjectActive(no, true);
        SetObjectActive(yes, false);
        if (no) no->SetTextById("word_ok");
    } else {
        SetObjectActive(no, true);
        SetObjectActive(yes, true);
        if (no) no->SetTextById("word_no");
        if (yes) yes->SetTextById("word_yes");
    }

    // Anchors on the parent's opposite corners with zero offsets stretch the dialog's own
    // rectangle over the whole parent.
    if (RectTransform* self = GetComponent<RectTransform>()) {
        self->SetAnchorMin({0.0f, 0.0f});
        self->SetAnchorMax({1.0f, 1.0f});
        self->SetOffsetMin({0.0f, 0.0f});
        self->SetOffsetMax({0.0f, 0.0f});
    }

    // Installed here, so a button press before the first opening finds no handler and does
    // nothing.
    m_OnPointerClickIdx = [this](int32_t index) { _OnClickIdxProc(index); };
    m_OnPointerClickBG = [this] { _OnClickBGProc(); };

    // Closing with no button press since this opening reports -1.
    m_clickResult = -1;
    m_IsClickedSleepTime = false;
    m_ViewState = VIEW_STATE::OPEN;

    if (CanvasGroup* g = m_CanvasGroup.Get()) {
        g->SetInteractable(true);
        g->SetBlocksRaycasts(true);
        g->SetAlpha(1.0f);
    }
    if (!m_noUseScreenDark) SetObjectActive(m_FadeImage.Get(), true);
    SetObjectActive(m_WindowRectTrans.Get(), true);

    SetScale(m_WindowRectTrans.Get(), {1.0f, 0.0f, 1.0f});
    // Brings back the full height after the flat scale that closeWindow leaves.
    SetScale(m_WindowRectTrans.Get(), Vec3::One());

    // Set before the callback, so the callback already sees IsOpened(). It may also close the
    // dialog: the step after it only sets a colour and shows nothing again.
    m_ViewState = VIEW_STATE::OPENED;
    if (auto done = m_OnOpenComplete) done();

    if (!m_noUseScreenDark)
        if (Image* bg = m_FadeImage.Get()) bg->SetColor(m_FadeColor);
}

void UIDialogBase::closeWindow()
{
    // Set before the close callback, so in there IsClosed() holds and SetDialogStyle takes effect.
    m_ViewState = VIEW_STATE::CLOSED;
    SetScale(m_WindowRectTrans.Get(), {1.0f, 0.0f, 1.0f});
    if (CanvasGroup* g = m_CanvasGroup.Get()) {
        g->SetInteractable(false);
        g->SetBlocksRaycasts(false);
        g->SetAlpha(0.0f);
    }
    SetObjectActive(m_WindowRectTrans.Get(), false);
    if (auto done = m_OnCloseComplete) done(m_clickResult);
    if (!m_noUseScreenDark) SetObjectActive(m_FadeImage.Get(), false);
}

void UIDialogBase::OnClick(int32_t index)
{
    if (auto proc = m_OnPointerClickIdx) proc(index);
}

void UIDialogBase::OnClickBG()
{
    if (!m_enableBgClick) return;
    // With an owner's proc the tap takes the same guarded path as a button. Without one it can
    // only close the dialog, and the click result stays as it was.
    if (m_OnPointerClickBGProc) {
        if (auto proc = m_OnPointerClickBG) proc();
    } else if (m_autoClose) {
        closeWindow();
    }
}

void UIDialogBase::_OnClickIdxProc(int32_t index)
{
    if (!IsClickEnable()) return;
    // Stored before the proc runs, so both the proc and the close callback can read this press.
    m_clickResult = index;
    if (auto proc = m_OnPointerClickIdxProc) proc(index);
    ExecClickEvent();
    // Read after the proc, which can therefore clear m_autoClose to keep the dialog open.
    if (m_autoClose) closeWindow();
}

void UIDialogBase::_OnClickBGProc()
{
    if (!IsClickEnable()) return;
    if (auto proc = m_OnPointerClickBGProc) proc();
    ExecClickEvent();
    if (m_autoClose) closeWindow();
}

void UIDialogBase::ExecClickEvent()
{
    // Matters when the dialog stays open: after a press at 1.0 s, one at 1.2 s is dropped, and
    // presses count again once the timer fires at about 1.3 s.
    m_IsClickedSleepTime = true;
    Ref<UIDialogBase> self(this);
    ComponentWaitTimer::Add(Object(), CLICK_SLEEP_SEC, ComponentWaitTimer::Proc([self] {
                                if (UIDialogBase* d = self.Get()) d->m_IsClickedSleepTime = false;
                            }));
}

} // namespace td
