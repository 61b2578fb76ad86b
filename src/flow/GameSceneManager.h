#pragma once
// The component the boot scene starts the game with. On creation it applies the global settings,
// builds the scene state machine and enters the first scene inside the creation hook; every frame
// it steps that machine. Other code reaches the current scene through it.

#include <cstdint>
#include <memory>

#include "flow/GameScene.h"
#include "flow/SceneBase.h"
#include "platform/fsm/StateMachine.h"
#include "services/SingletonComponent.h"

namespace td {

class GameSceneManager : public SingletonComponent<GameSceneManager> {
public:
    using SceneMachine = StateMachine<GameSceneManager, int32_t>;

    static void Reflect(TypeBuilder<GameSceneManager>& t);

    void OnCreate() override;
    void OnUpdate() override;

    // The switch happens inside the running manager step when called from one, else at the next.
    void ChangeScene(GameScene::Enum scene);
    SceneBase* GetCurrentScene() const { return m_currentSceneObj; }
    // To the current scene's inner machine.
    void SendEvent(int32_t eventId);

    SceneMachine* GetStateMachine() const { return m_stateMachine.get(); }

protected:
    // The scene table and start scene. The game runs in the main game scene from launch on; tests
    // drive scene classes of their own through an override.
    virtual void SetupSceneMachine(SceneMachine& machine);

private:
    SceneBase* m_loadingSceneObj = nullptr;
    SceneBase* m_currentSceneObj = nullptr;
    std::unique_ptr<SceneMachine> m_stateMachine;
};

} // namespace td
