#include "services/FadeManager.h"

namespace td {

TD_REGISTER_COMPONENT(FadeManager)

void FadeManager::Reflect(TypeBuilder<FadeManager>& t)
{
    ReflectSingleton(t);
    t.Field("m_fade", &FadeManager::m_fade);
}

void FadeManager::OnCreate()
{
    SingletonComponent<FadeManager>::OnCreate();
    // A duplicate on its way out must not hide the overlay the live service may be showing.
    if (Instance() != this) return;
    if (FadeGUI* fade = m_fade.Get()) fade->SetVisible(false);
}

} // namespace td
