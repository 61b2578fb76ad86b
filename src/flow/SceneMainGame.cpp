#include "flow/SceneMainGame.h"

#include <stdexcept>

#include "camera/CameraTrackTarget.h"
#include "flow/StageController.h"
#include "flow/UIMainGame.h"
#include "gameplay/GameDefine.h"
#include "gameplay/MeshSliceManager.h"
#include "gameplay/ObjGoal.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PlayerController.h"
#include "motion/ComponentWaitTimer.h"
#include "platform/core/Clone.h"
#include "platform/core/Scene.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"
#include "platform/resources/RunTimeReserve.h"
#include "platform/ui/Canvas.h"
#include "services/CanvasManager.h"
#include "services/FadeManager.h"
#include "services/ResourcesManager.h"
#include "services/SoundManager.h"

namespace td {

namespace {
SceneMainGame& SceneOf(const SceneBase::InnerState& state) { return static_cast<SceneMainGame&>(state.Context()); }
FadeManager& Fade() { return *FadeManager::Instance(); }

// Why a template gave no object: the engine's reason, or the missing loader service.
std::string LoadFailure()
{
    if (!ResourcesManager::Instance()) return "no ResourcesManager is live";
    return Resources::LastError().empty() ? "it loads nothing" : Resources::LastError();
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return out;
}

// The services every attempt reaches for without asking; a boot scene without one would fail in
// the middle of a stage, far from the cause.
void RequireBootServices()
{
    std::vector<std::string> missing;
    if (!FadeManager::Instance()) missing.push_back("no FadeManager");
    if (!SoundManager::Instance()) missing.push_back("no SoundManager");
    if (!MeshSliceManager::Instance()) missing.push_back("no MeshSliceManager");
    Camera* camera = Camera::Main();
    if (!camera) missing.push_back("no main camera (a Camera on an object tagged MainCamera)");
    else if (!camera->GetComponent<CameraTrackTarget>()) missing.push_back("no CameraTrackTarget on the main camera");
    if (!missing.empty())
        throw std::runtime_error("SceneMainGame: the boot scene (Boot) has " + Join(missing) + "; every stage needs them");
}

// What makes a stage playable, checked on the fresh copy before anything runs on it. A stage with
// a course needs one runner to run it (two and only one is steered) and a goal to end it; a stage
// with neither counts as cleared at once. Without a player controller no finger could start it.
std::string StageProblem(const SceneObject& stage)
{
    const size_t runners = stage.GetComponentsInChildren<ObjRunner>(true).size();
    const size_t goals = stage.GetComponentsInChildren<ObjGoal>(true).size();
    if (runners > 1) return "has " + std::to_string(runners) + " ObjRunners, expected one";
    if (runners == 0 && goals > 0) return "has an ObjGoal but no ObjRunner to reach it";
    if (runners == 1 && goals == 0) return "has no ObjGoal: it could never be cleared";
    if (!FindObjectOfType<PlayerController>()) return "has no PlayerController (nor does the boot scene)";
    return {};
}

} // namespace

SceneMainGame::SceneMainGame()
    : RESOURCE_KEY("SceneMainGame"), RESOURCE_KEY_STAGE("Stage"), m_stageNo(GameDefine::STARTUP_STAGE_NO)
{
}

int32_t SceneMainGame::NextStageNo(int32_t stageNo) { return stageNo < GameDefine::STAGE_MAX ? stageNo + 1 : 1; }

void SceneMainGame::Load()
{
    ResourcesLoad(UI_PATH);
    ResourcesLoad(RESOURCE_KEY_STAGE, StagePath(m_stageNo));
}

void SceneMainGame::Begin()
{
    m_stateMachine = std::make_unique<InnerMachine>(*this);
    InnerMachine& m = *m_stateMachine;
    m.AddTransition<StateIn, StateReady>(FadeEnd);
    m.AddTransition<StateReady, StateMain>(GotoGame);
    m.AddTransition<StateMain, StateStageClear>(GotoClear);
    m.AddTransition<StateMain, StateGameOver>(GotoGameOver);
    m.AddTransition<StateMain, StateRestart>(Restart);
    m.AddTransition<StateStageClear, StateIn>(GotoGame);
    m.AddTransition<StateGameOver, StateIn>(GotoGame);
    m.AddTransition<StateRestart, StateIn>(GotoGame);
    m.SetStartState<StateIn>();

    RequireBootServices();
    SceneObject* ui = CreateObject(UI_PATH);
    m_ui = Ref<UIMainGame>(ui ? ui->GetComponent<UIMainGame>() : nullptr);
    // Every state drives the UI; without it the first of them would fail far from the cause.
    // Without its restart button a player could leave a stage only by playing it out.
    if (!m_ui || !m_ui->m_btnRestart) {
        const std::string why = !ui      ? LoadFailure()
                                : !m_ui ? "its root has no UIMainGame"
                                        : "its UIMainGame has no restart button (m_btnRestart)";
        if (ui) DestroyImmediate(ui);
        m_ui.Reset();
        throw std::runtime_error("SceneMainGame: the in-game UI \"" + UI_PATH + "\" cannot be built: " + why);
    }
    Canvas* canvas = CanvasManager::GetMainCanvas();
    ui->GetTransform().SetParent(canvas ? &canvas->GetTransform() : nullptr, false);
    m_ui->SetEventBtnRestart([this] { OnClickRestart(); });

    // A stage that does not load is reported by CreateStage when the game gets to it.
    m_preparedStage.reset();
    m_readyStages.clear();
    for (int32_t n = 1; n <= GameDefine::STAGE_MAX; ++n)
        if (auto tpl = Resources::Load(StagePath(n))) m_readyStages.push_back(std::move(tpl));
    CreateStage(m_stageNo);
    m.Update();
}

void SceneMainGame::Ctrl()
{
    if (m_stateMachine) m_stateMachine->Update();
}

void SceneMainGame::End()
{
    ResourcesManager::Unload(GetResKey());
    m_preparedStage.reset();
    m_readyStages.clear();
    Resources::UnloadUnused();
}

void SceneMainGame::CreateStage(int32_t stageNo)
{
    if (m_stageCtrl) {
        // At once: the new copy's controller finds its objects by searching everything loaded.
        DestroyImmediate(&m_stageCtrl->Object());
        m_stageCtrl.Reset();
        ResourcesManager::Unload(RESOURCE_KEY_STAGE);
    }
    const std::string path = StagePath(stageNo);
    SceneObject* stage = CopyStage(stageNo, path);
    m_stageCtrl = Ref<StageController>(stage ? stage->GetComponent<StageController>() : nullptr);
    // Every state after this one reads the controller; a missing stage stops the game here, with
    // the path, rather than there.
    const std::string problem = !stage ? "did not load: " + LoadFailure()
                                : !m_stageCtrl ? "has no StageController on its root"
                                               : StageProblem(*stage);
    if (!problem.empty()) {
        if (stage) DestroyImmediate(stage);
        m_stageCtrl.Reset();
        throw std::runtime_error("SceneMainGame: stage " + std::to_string(stageNo) + " cannot be built: \"" + path +
                                 "\" " + problem);
    }
    m_stageNo = stageNo;
    m_ui->SetStageNo(stageNo);
    // What the stage and the effects and pieces it can make will draw is read now, behind the
    // fade, and not in the frame that first shows it.
    if (auto* render = Scene::Current().FindSystem<RenderSystem>()) render->ResolveMaterials();
    // The copy's colliders join physics now, while the screen is covered, and not in the first
    // physics step of the fade-in, which has the new objects' first-frame hooks to run as well.
    if (s_buildAhead) Physics::SyncTransforms();
    // What the stage can make while it runs (effects, stand-ins, timers) takes its memory now,
    // behind the screen, rather than from the heap in the running frame that first needs it.
    ReserveRunTimeMemory(Scene::Current());
}

SceneObject* SceneMainGame::CopyStage(int32_t stageNo, const std::string& path)
{
    std::unique_ptr<TreeCopier> prepared = std::move(m_preparedStage);
    if (!prepared || m_preparedStageNo != stageNo) return CreateObject(RESOURCE_KEY_STAGE, path);
    // Registered under the stage key as CreateObject would; the prepared copy stands for a fresh one
    // only while the loaded template is still the one it was copied from.
    auto tpl = std::dynamic_pointer_cast<Template>(ResourcesLoad(RESOURCE_KEY_STAGE, path));
    if (!tpl || tpl->Root() != &prepared->Original()) return CreateObject(RESOURCE_KEY_STAGE, path);
    return Scene::Current().Adopt(prepared->Finish());
}

void SceneMainGame::PrepareStage(int32_t stageNo)
{
    if (!s_buildAhead) return;
    if (!m_preparedStage || m_preparedStageNo != stageNo) {
        m_preparedStage.reset();
        // Only from a template already in memory: reading one from disk has no place in a fade.
        const std::string path = StagePath(stageNo);
        for (const auto& res : m_readyStages) {
            auto* tpl = dynamic_cast<const Template*>(res.get());
            if (res->Path() != path || !tpl || !tpl->Root()) continue;
            m_preparedStage = std::make_unique<TreeCopier>(*tpl->Root());
            m_preparedStageNo = stageNo;
            break;
        }
        if (!m_preparedStage) return;
    }
    try {
        m_preparedStage->Step(PREPARE_OBJECTS_PER_FRAME);
    } catch (const std::exception&) {
        // CreateStage copies the stage afresh and reports what is wrong with it, with its path.
        m_preparedStage.reset();
    }
}

void SceneMainGame::OnClickRestart() { SendEvent(Restart); }

void SceneMainGame::StartDelayedFadeOut()
{
    ComponentWaitTimer::Add(m_ui->Object(), EFFECT_SHOW_SEC, ComponentWaitTimer::Proc([] { Fade().FadeOut(); }));
}

// ---- States ------------------------------------------------------------------------------------

void SceneMainGame::StateIn::Enter()
{
    // At launch the screen is clear and the first stage shows without a fade.
    if (Fade().IsFadeOutEnd()) Fade().FadeIn();
}

void SceneMainGame::StateIn::Update()
{
    if (Fade().IsFade()) return;
    Machine().SendEvent(FadeEnd);
    SceneOf(*this).m_ui->SetEnableButton(true);
}

void SceneMainGame::StateReady::Enter() { scene = &SceneOf(*this); }

void SceneMainGame::StateReady::Update()
{
    PlayerController* controller = scene->m_stageCtrl->GetPlayerController();
    if (controller && controller->IsTouch()) Machine().SendEvent(GotoGame);
}

void SceneMainGame::StateMain::Enter()
{
    scene = &SceneOf(*this);
    scene->m_stageCtrl->PlayStart();
}

void SceneMainGame::StateMain::Update()
{
    if (scene->m_stageCtrl->IsClear()) Machine().SendEvent(GotoClear);
}

void SceneMainGame::StateStageClear::Enter()
{
    SceneMainGame& s = SceneOf(*this);
    s.m_ui->SetEnableButton(false);
    s.m_ui->EffectStartStageClear();
    s.StartDelayedFadeOut();
}

void SceneMainGame::StateStageClear::Update()
{
    SceneMainGame& s = SceneOf(*this);
    if (!Fade().IsFadeOutEnd()) {
        s.PrepareStage(NextStageNo(s.m_stageNo));
        return;
    }
    s.m_ui->EffectEnd();
    s.CreateStage(NextStageNo(s.m_stageNo));
    Machine().SendEvent(GotoGame);
}

void SceneMainGame::StateGameOver::Enter()
{
    SceneMainGame& s = SceneOf(*this);
    s.m_ui->SetEnableButton(false);
    s.m_ui->EffectStartGameOver();
    s.m_stageCtrl->GameOver();
    s.StartDelayedFadeOut();
}

void SceneMainGame::StateGameOver::Update()
{
    SceneMainGame& s = SceneOf(*this);
    if (!Fade().IsFadeOutEnd()) {
        s.PrepareStage(s.m_stageNo);
        return;
    }
    s.m_ui->EffectEnd();
    s.CreateStage(s.m_stageNo);
    Machine().SendEvent(GotoGame);
}

void SceneMainGame::StateRestart::Enter()
{
    SceneOf(*this).m_ui->SetEnableButton(false);
    Fade().FadeOut();
}

void SceneMainGame::StateRestart::Update()
{
    SceneMainGame& s = SceneOf(*this);
    if (!Fade().IsFadeOutEnd()) {
        s.PrepareStage(s.m_stageNo);
        return;
    }
    s.CreateStage(s.m_stageNo);
    Machine().SendEvent(GotoGame);
}

} // namespace td
