/*
 * Lets a host start a stage, read its phase, click restart, tally an attempt and digest a frame.
 * The live stage is reached through the scene manager's current scene, looked up afresh on each
 * call, so no pointer to it is kept between frames. A missing link in that chain gives a neutral
 * answer such as 0, false or an empty string. StageWatch and StateHash also search the Scene
 * passed in, which must therefore be the one the game is running in.
 */
#include "game/GameHooks.h"

#include <exception>

#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/StageController.h"
#include "flow/UIMainGame.h"
#include "gameplay/ObjBase002.h"
#include "gameplay/ObjChainsaw.h"
#include "gameplay/ObjChainsawPlus.h"
#include "gameplay/ObjGoal.h"
#include "gameplay/ObjRunner.h"
#include "platform/ui/RectTransform.h"

namespace td::game {

namespace {

SceneMainGame* MainScene()
{
    GameSceneManager* m = GameSceneManager::Instance();
    return m ? dynamic_cast<SceneMainGame*>(m->GetCurrentScene()) : nullptr;
}

ObjRunner* LiveRunner()
{
    SceneMainGame* s = MainScene();
    StageController* c = s ? s->GetStageController() : nullptr;
    return c ? c->GetRunner() : nullptr;
}

// A missing saw reads as level 0, so callers can't tell it from a saw whose level is 0.
int Level(ObjChainsaw* saw) { return saw ? saw->GetChainsawLevel() : 0; }

// Each byte is XORed in before the multiply, which wraps modulo 2^64. The result depends on order,
// so adding or moving a field changes the digests.
struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the value's raw bytes: pass types without padding, and expect 0.0f and -0.0f to
    // differ.
    template <class T>
    void Add(const T& v)
    {
        Bytes(&v, sizeof v);
    }
};

} // namespace

// An exception from building the stage becomes false plus its message; on success `error` is left
// untouched.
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

// MakeTrack and RouteOf read an empty result as an attempt still going, so a new ending phase
// needs its own line here.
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
    // Checked here because the click is raised directly on the button, not by way of a touch.
    if (!b || !b->IsInteractable() || !b->IsActiveAndEnabled()) return false;
    b->OnClick().Invoke();
    return true;
}

void StageWatch::Observe(const Scene& scene)
{
    for (ObjBase002* o : scene.FindObjectsOfType<ObjBase002>(true))
        if (SceneObject* upper = o->GetUpperSideObj()) m_thrownPieces.insert(upper->LifeToken());
    for (ObjChainsawPlus* p : scene.FindObjectsOfType<ObjChainsawPlus>(true)) {
        // Taking one shows its "+" icon at once and hides the pick-up half a second later.
        const RectTransform* icon = p->m_plusIcon.Get();
        // Either sign is enough, and the set counts a pick-up once however many frames show it.
        if ((icon && icon->Object().ActiveSelf()) || !p->Object().ActiveSelf())
            m_takenPickUps.insert(p->Object().LifeToken());
    }
    if (ObjGoal* goal = scene.FindObjectOfType<ObjGoal>(true)) m_goalZ = goal->GetTransform().Position().z;
    if (ObjRunner* r = LiveRunner()) {
        m_runnerZ = r->GetTransform().Position().z;
        m_runnerX = r->GetTransform().Position().x;
        // The flag is tested before the levels are read, so the clearing frame still stores its
        // levels and later frames don't. Nothing resets it: use a new watch for each attempt.
        if (!m_levelsFrozen) {
            m_left = Level(r->GetLeftChainsaw());
            m_right = Level(r->GetRightChainsaw());
            m_levelsFrozen = r->IsClear();
        }
    }
}

uint64_t StateHash(const Scene& scene)
{
    Fnv f;
    const std::string phase = CurrentPhase();
    f.Bytes(phase.data(), phase.size());
    f.Add(CurrentStage());
    if (ObjRunner* r = LiveRunner()) {
        const Vec3 p = r->GetTransform().Position();
        const Quat q = r->GetTransform().Rotation();
        for (float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, r->GetChainsawRot()}) f.Add(v);
        f.Add(static_cast<int32_t>(r->GetState()));
        f.Add(Level(r->GetLeftChainsaw()));
        f.Add(Level(r->GetRightChainsaw()));
    }
    // Only the number of objects is hashed; one that moves without the count changing leaves this
    // part the same.
    uint64_t objects = 0;
    scene.ForEachObject(true, [&](SceneObject&) { ++objects; });
    f.Add(objects);
    return f.h;
}

} // namespace td::game
