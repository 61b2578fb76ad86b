#include "game/GameHooks.h"

#include <exception>

#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/UIMainGame.h"

namespace td::game {

namespace {

SceneMainGame* MainScene()
{
    GameSceneManager* m = GameSceneManager::Instance();
    return m ? dynamic_cast<SceneMainGame*>(m->GetCurrentScene()) : nullptr;
}

} // namespace

bool StartAtStage(int stageNo, std::string& error)
{
    SceneMainGame* s = MainScene();
    if (!s) {
        error = "the game is not in its main scene";
        return false;
    }
    try {
        s->CreateStage(stageNo);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

int CurrentStage()
{
    SceneMainGame* s = MainScene();
    return s && s->GetStageController() ? s->GetStageNo() : 0;
}

std::string CurrentPhase()
{
    SceneMainGame* s = MainScene();
    if (!s || !s->GetStateMachine()) return {};
    auto* state = s->GetStateMachine()->CurrentState();
    if (dynamic_cast<SceneMainGame::StateIn*>(state)) return "in";
    if (dynamic_cast<SceneMainGame::StateReady*>(state)) return "ready";
    if (dynamic_cast<SceneMainGame::StateMain*>(state)) return "main";
    if (dynamic_cast<SceneMainGame::StateStageClear*>(state)) return "clear";
    if (dynamic_cast<SceneMainGame::StateGameOver*>(state)) return "gameover";
    if (dynamic_cast<SceneMainGame::StateRestart*>(state)) return "restart";
    return {};
}

std::string OutcomeOfPhase(const std::string& phase)
{
    if (phase == "clear") return "clear";
    if (phase == "gameover") return "game over";
    if (phase == "restart") return "restart";
    return {};
}

bool PressRestart()
{
    SceneMainGame* s = MainScene();
    UIMainGame* ui = s ? s->GetUI() : nullptr;
    Button* b = ui ? ui->m_btnRestart.Get() : nullptr;
    if (!b || !b->IsInteractable() || !b->IsActiveAndEnabled()) return false;
    b->OnClick().Invoke();
    return true;
}

} // namespace td::game
