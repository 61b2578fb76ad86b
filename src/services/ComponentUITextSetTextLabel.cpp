/*
 * At start, looks up the label and writes the result to the Text on the same object; without a
 * Text it only disables itself.
 */
#include "services/ComponentUITextSetTextLabel.h"

#include "services/StringTable.h"

namespace td {

TD_REGISTER_COMPONENT(ComponentUITextSetTextLabel)

void ComponentUITextSetTextLabel::Reflect(TypeBuilder<ComponentUITextSetTextLabel>& t)
{
    t.Field("m_TextLabel", &ComponentUITextSetTextLabel::m_TextLabel);
}

void ComponentUITextSetTextLabel::OnStart()
{
    m_UIText = Ref<Text>(GetComponent<Text>());
    if (Text* text = m_UIText.Get()) text->SetText(StringTable::Instance().GetText(m_TextLabel));
    SetEnabled(false);
}

} // namespace td
