#pragma once
// A button: a click target that calls its click event when tapped while interactable. It is hit
// through the graphics on its object or below it (usually an Image on the same object); the UI
// system hands the click to the nearest button at or above the topmost graphic under the touch.

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/UIEvent.h"

namespace td {

class Button : public Component, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
public:
    static void Reflect(TypeBuilder<Button>& t);

    using ButtonClickedEvent = UIEvent<>;

    bool m_interactable = true;
    Ref<Graphic> m_targetGraphic;
    ButtonClickedEvent m_onClick;

    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool i) { m_interactable = i; }
    // Its own flag and every canvas group above it allow interaction.
    bool IsInteractable() const;
    ButtonClickedEvent& OnClick() { return m_onClick; }
    Graphic* TargetGraphic() const { return m_targetGraphic.Get(); }
    bool IsPressed() const { return m_pressed; }

    void OnPointerDown(const PointerEventData& e) override;
    void OnPointerUp(const PointerEventData& e) override;
    void OnPointerClick(const PointerEventData& e) override;

    void OnDisable() override { m_pressed = false; }

private:
    bool m_pressed = false;
};

} // namespace td
