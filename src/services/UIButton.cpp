/*
 * Shows the string table's text for a stored id on the button's label, at start and whenever the
 * id is set. SetText writes the label directly and leaves the stored id as it was.
 */
#include "services/UIButton.h"

#include "services/StringTable.h"

namespace td {

TD_REGISTER_COMPONENT(UIButton)

void UIButton::Reflect(TypeBuilder<UIButton>& t)
{
    t.Base<Button>();
    t.Field("m_btnText", &UIButton::m_btnText);
    t.Field("m_btnTextId", &UIButton::m_btnTextId);
}

void UIButton::OnStart()
{
    Button::OnStart();
    SetTextById(m_btnTextId);
}

void UIButton::SetTextById(const std::string& id)
{
    m_btnTextId = id;
    SetText(StringTable::Instance().GetText(id));
}

void UIButton::SetText(const std::string& text)
{
    if (Text* t = m_btnText.Get()) t->SetText(text);
}

void UIButton::SetTextFontSize(int size)
{
    if (Text* t = m_btnText.Get()) t->SetFontSize(size);
}

} // namespace td
