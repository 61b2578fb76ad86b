/*
 * Tracks a pressed flag between pointer down and up, and fires the click event only while the
 * component is active and interaction is allowed.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Canvas.h"

namespace td {

TD_REGISTER_COMPONENT(Button)

void Button::Reflect(TypeBuilder<Button>& t)
{
    t.Field("m_interactable", &Button::m_interactable);
    t.Field("m_targetGraphic", &Button::m_targetGraphic);
    t.Field("m_onClick", &Button::m_onClick);
}

bool Button::IsInteractable() const { return m_interactable && CanvasGroup::EffectOn(Object()).interactable; }

void Button::OnPointerDown(const PointerEventData& e) { m_pressed = IsActiveAndEnabled() && IsInteractable(); }

void Button::OnPointerUp(const PointerEventData& e) { m_pressed = false; }

void Button::OnPointerClick(const PointerEventData& e)
{
    // Tested afresh, not read from m_pressed, so a button disabled after the press stays silent.
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    m_onClick.Invoke();
}

} // namespace td
