#pragma once
// On the root of every stage template. When a stage copy comes alive it finds the stage's runner,
// ground pieces, goal and touch controller, aims the follow camera at the runner and silences what
// the previous copy left playing. There is one live stage copy at a time, so one live controller.

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "services/SingletonComponent.h"

namespace td {

class CameraTrackTarget;
class ObjGoal;
class ObjGround;
class ObjRunner;
class PlayerController;

class StageController : public SingletonComponent<StageController> {
public:
    // The camera's base position for a total chainsaw level (both blades together).
    static Vec3 CameraPosForLevel(int32_t chainsawLevelTotal);
    static constexpr float CAMERA_MOVE_SEC = 0.3f;

    static void Reflect(TypeBuilder<StageController>& t);

    void OnStart() override;

    void PlayStart();
    // A stage without a runner has nothing left to clear.
    bool IsClear() const;
    void ChangeCameraPos(int32_t chainsawLevelTotal);
    void GameOver();
    void StageClear() {}
    // Puts the stage's objects back in place; the scene flow replaces the stage copy instead.
    void Restart();
    ObjRunner* GetRunner() const { return m_runner.Get(); }
    PlayerController* GetPlayerController() const { return m_controller.Get(); }

    CameraTrackTarget* GetCameraTracker() const { return m_cameraTracker.Get(); }
    ObjGoal* GetGoal() const { return m_goal.Get(); }
    const std::vector<Ref<ObjGround>>& GetGround() const { return m_ground; }

private:
    Ref<CameraTrackTarget> m_cameraTracker;
    Ref<PlayerController> m_controller;
    Ref<ObjRunner> m_runner;
    std::vector<Ref<ObjGround>> m_ground;
    Ref<ObjGoal> m_goal;
};

} // namespace td
