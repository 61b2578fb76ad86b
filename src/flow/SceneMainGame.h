#pragma once
// The scene the game runs in from launch on. It owns the in-game UI and the live stage copy and
// runs one attempt after another: fade in, wait for the first touch, play, then clear, game over
// or restart, each of which fades out, replaces the stage copy and starts over. The stage number
// runs 1 to STAGE_MAX and wraps; nothing of it outlives the process.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flow/SceneBase.h"
#include "platform/core/Clone.h"
#include "platform/core/Object.h"

namespace td {

class StageController;
class UIMainGame;

class SceneMainGame : public SceneBase {
public:
    enum EventId : int32_t { FadeEnd = 0, GotoGame = 1, GotoClear = 2, GotoGameOver = 3, Restart = 4, AppExit = 5 };

    // Fades in when the screen was covered, then opens the restart button.
    class StateIn : public InnerState {
    public:
        void Enter() override;
        void Update() override;
    };
    // Waits for the first touch of the attempt.
    class StateReady : public InnerState {
    public:
        void Enter() override;
        void Update() override;
        SceneMainGame* scene = nullptr;
    };
    // The run. The only state that takes clear, game over and restart.
    class StateMain : public InnerState {
    public:
        void Enter() override;
        void Update() override;
        SceneMainGame* scene = nullptr;
    };
    class StateStageClear : public InnerState {
    public:
        void Enter() override;
        void Update() override;
    };
    class StateGameOver : public InnerState {
    public:
        void Enter() override;
        void Update() override;
    };
    class StateRestart : public InnerState {
    public:
        void Enter() override;
        void Update() override;
    };

    // Seconds the clear and game-over effects show before the screen fades out.
    static constexpr float EFFECT_SHOW_SEC = 2.0f;
    static inline const std::string UI_PATH = "Scene/MainGame/UIMainGame";
    static inline const std::string STAGE_PATH_PREFIX = "Scene/MainGame/Stage/Stage_";

    SceneMainGame();

    const std::string RESOURCE_KEY;
    const std::string RESOURCE_KEY_STAGE;

    std::string GetResKey() const override { return RESOURCE_KEY; }
    void Load() override;
    void Begin() override;
    void Ctrl() override;
    void End() override;

    // Destroys the live stage copy at once and makes a copy of stage `stageNo`. Throws
    // std::runtime_error naming the path when that template gives no stage: every later state
    // would otherwise run on a missing controller.
    void CreateStage(int32_t stageNo);
    void OnClickRestart();
    // Copies stage `stageNo`'s template a slice a frame, while a state waits for the screen to
    // cover; CreateStage then only puts the copy in the scene. Another stage number starts over.
    void PrepareStage(int32_t stageNo);
    // Off: CreateStage copies the whole template in the frame that builds the stage, nothing is
    // prepared, and the copy's colliders join physics at the next step (the benchmark's "before").
    // The game is the same either way.
    static void SetBuildAhead(bool on) { s_buildAhead = on; }

    static std::string StagePath(int32_t stageNo) { return STAGE_PATH_PREFIX + std::to_string(stageNo); }
    // The stage after a clear: the last one wraps to stage 1.
    static int32_t NextStageNo(int32_t stageNo);

    StageController* GetStageController() const { return m_stageCtrl.Get(); }
    UIMainGame* GetUI() const { return m_ui.Get(); }
    int32_t GetStageNo() const { return m_stageNo; }

private:
    // Objects of a stage copied per frame ahead of its build (and five times as many components'
    // references remapped once all are copied): the largest stages, 440 and 465 objects, are ready
    // within the eleven frames a restart's fade-out waits, at about a tenth of a millisecond a
    // frame. What is left when the screen covers is done in the build frame.
    static constexpr size_t PREPARE_OBJECTS_PER_FRAME = 64;
    static inline bool s_buildAhead = true;

    // Leaves the fade-out for after the effect has been seen.
    void StartDelayedFadeOut();
    // The new stage copy, in the scene: the one prepared for this stage if there is one.
    SceneObject* CopyStage(int32_t stageNo, const std::string& path);

    Ref<StageController> m_stageCtrl;
    Ref<UIMainGame> m_ui;
    int32_t m_stageNo;
    // Every stage's template, held from the scene's start to its end so that a stage switch or a
    // restart copies a template in memory instead of reading and building it (and the course
    // pieces, meshes and materials it holds) again inside the frame.
    std::vector<std::shared_ptr<Resource>> m_readyStages;
    // A copy of one of them in the making, not yet in the scene (PrepareStage).
    std::unique_ptr<TreeCopier> m_preparedStage;
    int32_t m_preparedStageNo = 0;
};

} // namespace td
