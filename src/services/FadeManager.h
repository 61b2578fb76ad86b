#pragma once
// The screen fade service the scene states call: fade in, fade out, and the two questions asked
// every frame (is a fade running; is the screen covered).

#include <functional>

#include "services/FadeGUI.h"
#include "services/SingletonComponent.h"

namespace td {

class FadeManager : public SingletonComponent<FadeManager> {
public:
    static void Reflect(TypeBuilder<FadeManager>& t);

    static constexpr float FADE_SEC = 0.2f;

    Ref<FadeGUI> m_fade;

    void FadeIn(std::function<void()> callback = {}) { m_fade->StartFade(true, FADE_SEC, std::move(callback)); }
    void FadeOut(std::function<void()> callback = {}) { m_fade->StartFade(false, FADE_SEC, std::move(callback)); }
    bool IsFade() const { return m_fade->IsFade(); }
    bool IsFadeOutEnd() const { return m_fade->IsFadeOutEnded(); }

    void OnCreate() override;
};

} // namespace td
