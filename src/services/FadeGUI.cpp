/*
 * Turns elapsed time into the opacity of one image. StartFade resets the timer and paints the
 * first step at once; OnUpdate then advances the timer, repaints through AlphaFade and, at the
 * end, returns to None and runs the callbacks. A finished fade in hides the image, while a
 * finished fade out leaves it covering.
 */
#include "services/FadeGUI.h"

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(FadeGUI)
TD_REGISTER_ENUM(FadeGUI::FADE_STATE, {"None", 0}, {"In", 1}, {"Out", 2})

void FadeGUI::Reflect(TypeBuilder<FadeGUI>& t)
{
    t.Field("m_FadeImage", &FadeGUI::m_FadeImage);
    t.Field("m_FadeImageRenderer", &FadeGUI::m_FadeImageRenderer);
}

void FadeGUI::OnCreate()
{
    m_Color = Rgba(0, 0, 0, 1);
    m_FadeOutEnded = false;
    m_FadeState = FADE_STATE::None;
    SetVisible(false);
}

void FadeGUI::SetVisible(bool visible)
{
    if (CanvasRenderer* r = m_FadeImageRenderer.Get()) r->SetAlpha(visible ? 1.0f : 0.0f);
    if (CustomImage* img = m_FadeImage.Get()) img->SetRenderEnable(visible);
}

void FadeGUI::SetFadeColor(Rgba color, bool apply)
{
    m_Color = color;
    if (apply)
        if (CustomImage* img = m_FadeImage.Get()) img->SetColor(color);
}

void FadeGUI::SetParent(Transform& parent)
{
    if (CustomImage* img = m_FadeImage.Get()) img->GetTransform().SetParent(&parent, false);
}

void FadeGUI::StartFade(bool fade_in, float time, std::function<void()> func)
{
    m_FinishCallback = std::move(func);
    SetVisible(true);
    if (fade_in) {
        m_FadeState = FADE_STATE::In;
        // After a completed fade out the flag stays set until a fade in starts here.
        m_FadeOutEnded = false;
    } else {
        m_FadeState = FADE_STATE::Out;
    }
    m_Timer = 0.0f;
    m_EndTime = time < 0.0f ? FADE_TIME_DEFAULT : time;
    AlphaFade();
}

void FadeGUI::AlphaFade()
{
    // A zero time goes straight to the final opacity instead of dividing by zero; the callbacks
    // still wait for the next OnUpdate.
    float p = m_EndTime == 0.0f ? 1.0f : m_Timer / m_EndTime;
    // The colour's own alpha is the ceiling. With alpha 0.8 and 0.05 of 0.2 seconds gone, p is
    // 0.25: a fade in shows 0.6, a fade out 0.2.
    float opacity = (m_FadeState == FADE_STATE::In ? 1.0f - p : p) * m_Color.a;
    if (CustomImage* img = m_FadeImage.Get()) img->SetColor(Rgba(m_Color.r, m_Color.g, m_Color.b, opacity));
}

void FadeGUI::OnUpdate()
{
    if (m_FadeState != FADE_STATE::In && m_FadeState != FADE_STATE::Out) return;
    m_Timer += Time::DeltaTime();
    // Clamped so that the last step lands exactly on p = 1 however long the frame was.
    if (m_Timer > m_EndTime) m_Timer = m_EndTime;
    AlphaFade();
    if (m_Timer < m_EndTime) return;

    if (m_FadeState == FADE_STATE::In) {
        if (CanvasRenderer* r = m_FadeImageRenderer.Get()) r->SetAlpha(0.0f);
        if (CustomImage* img = m_FadeImage.Get()) img->SetRenderEnable(false);
    } else {
        m_FadeOutEnded = true;
    }
    // Must come before the callbacks: a fade started by one of them would otherwise be cancelled
    // here.
    m_FadeState = FADE_STATE::None;
    m_Timer = 0.0f;
    // Copies: a callback may start the next fade, which replaces both.
    if (auto finish = m_FinishCallback) finish();
    // Swapped out first, so a request added by a callback waits for the next fade and does not
    // disturb this loop.
    std::vector<std::function<void()>> requests;
    requests.swap(OnFadeCompletedRequests);
    for (auto& r : requests)
        if (r) r();
}

} // namespace td
