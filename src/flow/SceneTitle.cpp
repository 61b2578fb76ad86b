/*
 * Runs the title as a small state machine: a start press or the return button raises an event, and
 * the transition table built in Begin decides whether the current state reacts to it. Begin
 * creates the UI from the path that Load requested, and End gives up both the UI and the machine.
 */
#include "flow/SceneTitle.h"

#include "flow/GameSceneManager.h"
#include "flow/UITitle.h"
#include "platform/core/Scene.h"
#include "platform/ui/Canvas.h"
#include "services/CanvasManager.h"
#include "services/FadeManager.h"
#include "services/ResourcesManager.h"

namespace td {

SceneTitle::SceneTitle() : RESOURCE_KEY("SceneTitle") {}

void SceneTitle::Load() { ResourcesLoad(UI_PATH); }

void SceneTitle::Begin()
{
    m_stateMachine = std::make_unique<InnerMachine>(*this);
    InnerMachine& m = *m_stateMachine;
    // FadeEnd serves two transitions, so its effect depends on the current state: StateIn moves on
    // to idle, StateOut to the scene change.
    m.AddTransition<StateIn, StateIdle>(FadeEnd);
    m.AddTransition<StateIdle, StateOut>(GotoGame);
    m.AddTransition<StateIdle, SceneBase::StateAppExit>(AppExit);
    m.AddTransition<StateOut, StateEnd>(FadeEnd);
    m.SetStartState<StateIn>();

    m_uiTitle = Ref<UITitle>(CreateObject<UITitle>(UI_PATH));
    // Without its UI the scene still runs its states; there is just nothing to press.
    if (m_uiTitle) {
        Canvas* canvas = CanvasManager::GetMainCanvas();
        m_uiTitle->GetTransform().SetParent(canvas ? &canvas->GetTransform() : nullptr, false);
        m_uiTitle->SetEventBtnStart([this] { OnClickStart(); });
    }
    m.Update();
}

void SceneTitle::Ctrl()
{
    if (m_stateMachine) m_stateMachine->Update();
}

void SceneTitle::End()
{
    // The object is reached through the handle, so it has to be destroyed before Reset empties
    // that handle.
    if (m_uiTitle) Destroy(&m_uiTitle->Object());
    m_uiTitle.Reset();
    ResourcesManager::Unload(GetResKey());
    m_stateMachine.reset();
}

void SceneTitle::OnClickStart() { SendEvent(GotoGame); }

void SceneTitle::ProcReturnBtn()
{
    if (!m_stateMachine || FadeManager::Instance()->IsFade()) return;
    m_stateMachine->PushState();
    m_stateMachine->SendEvent(AppExit);
}

void SceneTitle::StateIn::Update() { Machine().SendEvent(FadeEnd); }

void SceneTitle::StateOut::Enter() { FadeManager::Instance()->FadeOut(); }

void SceneTitle::StateOut::Update()
{
    // Polled on each update, so the scene changes only once the fade started in Enter is over.
    if (!FadeManager::Instance()->IsFade()) Machine().SendEvent(FadeEnd);
}

void SceneTitle::StateEnd::Enter() { GameSceneManager::Instance()->ChangeScene(GameScene::MainGame); }

} // namespace td
