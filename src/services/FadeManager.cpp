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
    if (FadeGUI* fade = m_fade.Get()) fade->SetVisible(false);
}

} // namespace td
