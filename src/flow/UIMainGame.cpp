/*
 * Passes the game's calls on to the button, text and effects set in the template, and keeps a
 * handle to the running effect so that it can be removed later.
 */
#include "flow/UIMainGame.h"

#include <string>

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(UIMainGame)

void UIMainGame::Reflect(TypeBuilder<UIMainGame>& t)
{
    t.Field("m_btnRestart", &UIMainGame::m_btnRestart);
    t.Field("m_textStageNo", &UIMainGame::m_textStageNo);
    t.Field("m_effStageClearTemplate", &UIMainGame::m_effStageClearTemplate);
    t.Field("m_effGameOverTemplate", &UIMainGame::m_effGameOverTemplate);
}

void UIMainGame::SetEventBtnRestart(std::function<void()> onClick)
{
    if (m_btnRestart) m_btnRestart->OnClick().AddListener(std::move(onClick));
}

void UIMainGame::SetEnableButton(bool enable)
{
    if (m_btnRestart) m_btnRestart->SetInteractable(enable);
}

void UIMainGame::SetStageNo(int32_t stageNo)
{
    if (m_textStageNo) m_textStageNo->SetText("STAGE " + std::to_string(stageNo));
}

void UIMainGame::EffectStartStageClear() { EffectStart(m_effStageClearTemplate); }

void UIMainGame::EffectStartGameOver() { EffectStart(m_effGameOverTemplate); }

void UIMainGame::EffectStart(const AssetRef<Template>& effect)
{
    // A reference that is set may still have no root object, so both are checked before copying.
    if (!effect || !effect->Root()) return;
    SceneObject* copy = Instantiate(*effect->Root());
    // The handle holds one copy, the latest, so call EffectEnd before starting another effect.
    m_playingEffect = Ref<SceneObject>(copy);
    copy->GetTransform().SetParent(GetTransform().Parent(), false);
}

void UIMainGame::EffectEnd()
{
    if (m_playingEffect) Destroy(m_playingEffect.Get());
    m_playingEffect.Reset();
}

} // namespace td
