#pragma once
// The full-screen fade overlay: fades it in from covering to clear, or out from clear to covering,
// linearly over a set time, and tells who asked when it is done.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/Canvas.h"
#include "services/CustomImage.h"

namespace td {

class FadeGUI : public Component {
public:
    static void Reflect(TypeBuilder<FadeGUI>& t);

    enum class FADE_STATE : int32_t { None = 0, In = 1, Out = 2 };

    static constexpr float FADE_TIME_DEFAULT = 0.2f;

    Ref<CustomImage> m_FadeImage;
    Ref<CanvasRenderer> m_FadeImageRenderer;
    FADE_STATE m_FadeState = FADE_STATE::None;
    bool m_FadeOutEnded = false;
    Rgba m_Color = Rgba::Black();
    float m_Timer = 0.0f;
    float m_EndTime = 0.0f;
    std::function<void()> m_FinishCallback;
    std::vector<std::function<void()>> OnFadeCompletedRequests;

    // fade_in: from covering to clear; otherwise from clear to covering. A negative time is the
    // default time. Restarts from the beginning whatever was running; the finish callback of an
    // abandoned fade is never called.
    void StartFade(bool fade_in, float time = FADE_TIME_DEFAULT, std::function<void()> func = {});
    bool IsFade() const { return m_FadeState != FADE_STATE::None; }
    bool IsFadeOut() const { return m_FadeState == FADE_STATE::Out; }
    bool IsFadeOutEnded() const { return m_FadeOutEnded; }
    void SetVisible(bool visible);
    void SetFadeColor(Rgba color, bool apply = false);
    void SetParent(Transform& parent);
    // Runs once, at the end of the next fade of either direction.
    void AddOnFadeCompleted(std::function<void()> callback) { OnFadeCompletedRequests.push_back(std::move(callback)); }
    // Shows the running fade's current opacity.
    void AlphaFade();

    void OnCreate() override;
    void OnUpdate() override;
};

} // namespace td
