#pragma once
// A modal dialog: a window over a darkening background, with one button (OK) or two (No, Yes).
// It reports the pressed button, ignores presses for 0.3 s after a handled one, can close itself
// on a press or a background tap, and opens and closes at once.
//
// The dialog template binds its controls to the dialog: each button's click event calls
// "UIDialogBase.OnClick" with the button's index (m_int), and a button on the darkening background
// calls "UIDialogBase.OnClickBG".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "services/UIButton.h"

namespace td {

class UIDialogBase : public Component {
public:
    static void Reflect(TypeBuilder<UIDialogBase>& t);

    enum class Style : int32_t { OK = 0, YES_NO = 1 };
    enum class VIEW_STATE : int32_t { INIT = 0, OPEN = 1, OPENED = 2, CLOSE = 3, CLOSED = 4 };

    static inline const Rgba FADE_COLOR_DEFAULT{0.0f, 0.0f, 0.0f, 0.5f};
    static inline const std::string BTN_NAME = "DialogButton";
    static constexpr float OPEN_SPEED_SEC = 0.2f;
    static constexpr float CLOSE_SPEED_SEC = 0.15f;
    static constexpr float BTN_HEIGHT = 68.0f;
    static constexpr float BTN_CONTENTS_HEIGHT_H = 100.0f;
    static inline const Vec2 SIZE_FIT{-1.0f, -1.0f};
    static inline const Vec2 SIZE_S{440.0f, 260.0f};
    static inline const Vec2 SIZE_M{500.0f, 360.0f};
    static inline const Vec2 SIZE_L{600.0f, 460.0f};
    // How long presses are ignored after a handled one.
    static constexpr float CLICK_SLEEP_SEC = 0.3f;

    Ref<Canvas> m_Canvas;
    Ref<CanvasGroup> m_CanvasGroup;
    Ref<RectTransform> m_WindowRectTrans;
    Ref<Image> m_FadeImage;
    std::vector<Ref<UIButton>> m_btnList;
    std::vector<Ref<Text>> m_textList;
    bool m_autoClose = true;
    bool m_enableBgClick = true;

    // Owner's interface.
    virtual void OnCreate() override;
    virtual void SetSize(Vec2 size);
    virtual void Open(std::function<void()> on_complete);
    virtual void Open();
    virtual void Close(std::function<void(int32_t)> on_complete);
    void Close();
    bool IsOpened() const { return m_ViewState == VIEW_STATE::OPENED; }
    bool IsClosed() const { return m_ViewState == VIEW_STATE::INIT || m_ViewState == VIEW_STATE::CLOSED; }
    VIEW_STATE GetViewState() const { return m_ViewState; }
    bool IsClickEnable() const { return !m_IsClickedSleepTime && m_ViewState == VIEW_STATE::OPENED; }
    void SetDialogStyle(Style style);
    void SetDialogPosition(Vec2 pos);
    void SetSortingLayer(const std::string& name);
    void SetOrderInLayer(int32_t order);
    void SetNoUseScreenDark(bool flg) { m_noUseScreenDark = flg; }
    void SetOnClickProc(std::function<void(int32_t)> proc) { m_OnPointerClickIdxProc = std::move(proc); }
    void SetOnClickBGProc(std::function<void()> proc) { m_OnPointerClickBGProc = std::move(proc); }
    void SetOnOpenCompleteProc(std::function<void()> proc) { m_OnOpenComplete = std::move(proc); }
    void SetOnCloseCompleteProc(std::function<void(int32_t)> proc) { m_OnCloseComplete = std::move(proc); }
    void SetButtonEnable(bool enable) {}
    void SetButtonInteractable(bool interactable) {}

    // Bound in the template to the controls.
    void OnClick(int32_t index);
    virtual void OnClickBG();

    Style DialogStyle() const { return m_dialogStyle; }
    int32_t ClickResult() const { return m_clickResult; }
    Vec2 WindowSize() const { return m_WindowSize; }

protected:
    virtual void openWindow();
    virtual void closeWindow();
    virtual void onOpenProc(Vec3 scale) {}

    void _OnClickIdxProc(int32_t index);
    void _OnClickBGProc();
    void ExecClickEvent();

    bool m_noUseScreenDark = false;
    Style m_dialogStyle = Style::OK;
    VIEW_STATE m_ViewState = VIEW_STATE::INIT;
    Rgba m_FadeColor = FADE_COLOR_DEFAULT;
    Vec2 m_WindowSize;
    bool m_IsContentsFit = false;
    std::function<void(int32_t)> m_OnPointerClickIdx;
    std::function<void()> m_OnPointerClickBG;
    std::function<void(int32_t)> m_OnPointerClickIdxProc;
    std::function<void()> m_OnPointerClickBGProc;
    std::function<void()> m_OnOpenComplete;
    std::function<void(int32_t)> m_OnCloseComplete;
    int32_t m_clickResult = 0;
    bool m_IsClickedSleepTime = false;
};

} // namespace td
