#pragma once
// Fills the UI text on its object from the string table once, then switches itself off.

#include <string>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "platform/ui/Graphic.h"

namespace td {

class ComponentUITextSetTextLabel : public Component {
public:
    static void Reflect(TypeBuilder<ComponentUITextSetTextLabel>& t);

    std::string m_TextLabel;
    Ref<Text> m_UIText;

    void OnStart() override;
};

} // namespace td
