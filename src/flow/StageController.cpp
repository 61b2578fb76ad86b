#include "flow/StageController.h"

#include "camera/CameraTrackTarget.h"
#include "gameplay/ObjGoal.h"
#include "gameplay/ObjGround.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PlayerController.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "services/SoundManager.h"

namespace td {

TD_REGISTER_COMPONENT(StageController)

void StageController::Reflect(TypeBuilder<StageController>& t) { ReflectSingleton(t); }

Vec3 StageController::CameraPosForLevel(int32_t chainsawLevelTotal)
{
    if (chainsawLevelTotal <= 15) return {0.0f, 5.0f, -5.0f};
    if (chainsawLevelTotal <= 30) return {0.0f, 5.3f, -5.5f};
    if (chainsawLevelTotal <= 40) return {0.0f, 5.7f, -6.1f};
    return {0.0f, 6.2f, -6.7f};
}

void StageController::OnStart()
{
    // The searches see every loaded object; they find this copy's because the previous copy was
    // destroyed at once, before this one was made.
    m_runner = Ref<ObjRunner>(FindObjectOfType<ObjRunner>());
    m_ground.clear();
    for (ObjGround* g : FindObjectsOfType<ObjGround>()) m_ground.emplace_back(g);
    m_goal = Ref<ObjGoal>(FindObjectOfType<ObjGoal>());

    Camera* mainCamera = Camera::Main();
    m_cameraTracker = Ref<CameraTrackTarget>(mainCamera ? mainCamera->GetComponent<CameraTrackTarget>() : nullptr);
    // Following was stopped if the previous attempt failed. (The main game scene refuses to start
    // without the camera, the controller or the sound service; a controller built by hand may
    // still lack them.)
    if (m_cameraTracker) {
        m_cameraTracker->SetPositionStop(false);
        m_cameraTracker->ResetBasePosition();
        m_cameraTracker->SetTarget(m_runner ? &m_runner->GetTransform() : nullptr);
    }

    m_controller = Ref<PlayerController>(FindObjectOfType<PlayerController>());
    if (m_controller) m_controller->SetRunner(m_runner.Get());

    // A cut in progress on the previous copy would otherwise keep its loop sound going.
    if (SoundManager* sound = SoundManager::Instance()) sound->StopSEAll();
}

void StageController::PlayStart()
{
    if (m_runner) m_runner->PlayStart();
}

bool StageController::IsClear() const { return !m_runner || m_runner->IsClear(); }

void StageController::ChangeCameraPos(int32_t chainsawLevelTotal)
{
    if (m_cameraTracker) m_cameraTracker->ChangeBasePosition(CameraPosForLevel(chainsawLevelTotal), CAMERA_MOVE_SEC);
}

void StageController::GameOver()
{
    if (m_cameraTracker) m_cameraTracker->SetPositionStop(true);
}

void StageController::Restart()
{
    if (m_runner) m_runner->Restart();
    for (Ref<ObjGround>& g : m_ground)
        if (g) g->Restart();
    if (m_goal) m_goal->Restart();
    if (m_cameraTracker) m_cameraTracker->SetPositionStop(false);
}

} // namespace td
