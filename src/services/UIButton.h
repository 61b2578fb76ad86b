#pragma once
// A UI button whose label is a text id of the string table.

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"

namespace td {

class UIButton : public Button {
public:
    static void Reflect(TypeBuilder<UIButton>& t);

    Ref<Text> m_btnText;
    std::string m_btnTextId;

    void SetTextById(const std::string& id);
    void SetText(const std::string& text);
    void SetTextFontSize(int size);

    void OnStart() override;
};

} // namespace td
