#pragma once
// The in-game UI on the root of its template: the restart button, the stage number text and the
// clear and game-over effects. Every part may be left out of the template; its calls then do nothing.

#include <cstdint>
#include <functional>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"

namespace td {

class UIMainGame : public Component {
public:
    static void Reflect(TypeBuilder<UIMainGame>& t);

    void SetEventBtnRestart(std::function<void()> onClick);
    void SetEnableButton(bool enable);
    void SetStageNo(int32_t stageNo);
    // The effect copy goes under the UI's own parent (the main canvas).
    void EffectStartStageClear();
    void EffectStartGameOver();
    void EffectEnd();

    SceneObject* GetPlayingEffect() const { return m_playingEffect.Get(); }

    Ref<Button> m_btnRestart;
    Ref<Text> m_textStageNo;
    AssetRef<Template> m_effStageClearTemplate;
    AssetRef<Template> m_effGameOverTemplate;

private:
    void EffectStart(const AssetRef<Template>& effect);

    Ref<SceneObject> m_playingEffect;
};

} // namespace td
