#include "flow/GameSceneManager.h"

#include "flow/GameSetting.h"
#include "flow/SceneMainGame.h"

namespace td {

TD_REGISTER_COMPONENT(GameSceneManager)

void GameSceneManager::Reflect(TypeBuilder<GameSceneManager>& t) { ReflectSingleton(t); }

void GameSceneManager::OnCreate()
{
    SingletonComponent::OnCreate();
    // A second manager is on its way out; building another game beside the first would duplicate
    // the scene, its UI and its stage.
    if (Instance() != this) return;

    GameSetting::Init();
    m_stateMachine = std::make_unique<SceneMachine>(*this);
    SetupSceneMachine(*m_stateMachine);
    m_stateMachine->Update();
    m_currentSceneObj = dynamic_cast<SceneBase*>(m_stateMachine->GetStateByName(m_stateMachine->CurrentStateName()));
}

void GameSceneManager::SetupSceneMachine(SceneMachine& machine)
{
    machine.AddAnyTransition<SceneMainGame>(GameScene::MainGame);
    machine.SetStartState<SceneMainGame>();
}

void GameSceneManager::OnUpdate()
{
    if (!m_stateMachine) return;
    if (m_loadingSceneObj) {
        if (!m_loadingSceneObj->IsLoaded()) return;
        m_loadingSceneObj = nullptr;
    }
    m_stateMachine->Update();
}

void GameSceneManager::ChangeScene(GameScene::Enum scene)
{
    if (!m_stateMachine) return;
    m_stateMachine->SendEvent(scene);
    // A value without a registered scene class has nothing to load or switch to.
    auto* next = dynamic_cast<SceneBase*>(m_stateMachine->GetStateByName("Scene" + GameScene::Name(scene)));
    if (!next) return;
    next->Load();
    m_loadingSceneObj = next;
    m_currentSceneObj = next;
}

void GameSceneManager::SendEvent(int32_t eventId)
{
    if (m_currentSceneObj) m_currentSceneObj->SendEvent(eventId);
}

} // namespace td
