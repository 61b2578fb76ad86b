/*
 * Hooks a callback to the start button and opens the exit dialog, skipping either part if the
 * template lacks it.
 */
#include "flow/UITitle.h"

#include "services/UIDialogBase.h"

namespace td {

TD_REGISTER_COMPONENT(UITitle)

void UITitle::Reflect(TypeBuilder<UITitle>& t)
{
    t.Field("m_btnStart", &UITitle::m_btnStart);
    t.Field("m_dialog", &UITitle::m_dialog);
}

void UITitle::SetEventBtnStart(std::function<void()> onClick)
{
    if (m_btnStart) m_btnStart->OnClick().AddListener(std::move(onClick));
}

void UITitle::OpenDialog()
{
    if (!m_dialog) return;
    // The style is set only while the dialog is closed, so one already showing is not restyled.
    if (m_dialog->IsClosed()) m_dialog->SetDialogStyle(UIDialogBase::Style::YES_NO);
    m_dialog->Open([] {});
    m_dialog->SetOnCloseCompleteProc([](int32_t) {});
}

} // namespace td
