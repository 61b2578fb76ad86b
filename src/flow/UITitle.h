#pragma once
// The title UI on the root of its template: the start button and the exit confirmation dialog.

#include <functional>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "platform/ui/Button.h"

namespace td {

class UIDialogBase;

class UITitle : public Component {
public:
    static void Reflect(TypeBuilder<UITitle>& t);

    void SetEventBtnStart(std::function<void()> onClick);
    // Asks whether to quit; either answer only closes the dialog.
    void OpenDialog();

    Ref<Button> m_btnStart;
    Ref<UIDialogBase> m_dialog;
};

} // namespace td
