#include "gameplay/PlayerController.h"

#include <cmath>

#include "gameplay/ObjRunner.h"
#include "platform/core/Scene.h"
#include "platform/input/Touch.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "services/CanvasManager.h"

namespace td {

TD_REGISTER_COMPONENT(PlayerController)

void PlayerController::Reflect(TypeBuilder<PlayerController>& t)
{
    t.Field("PointerEnable", &PlayerController::PointerEnable);
    t.Field("m_handPointer", &PlayerController::m_handPointer);
    t.Field("m_controlCollider", &PlayerController::m_controlCollider);
}

PlayerController::PlayerController()
{
    const Vec2 size = Screen::Size();
    m_screenHeight = static_cast<int32_t>(size.y);
    m_screenWidth = static_cast<int32_t>(size.x);
}

void PlayerController::SetRunner(ObjRunner* runner)
{
    m_runner = Ref<ObjRunner>(runner);
    TakeScreenPosBase();
}

void PlayerController::TakeScreenPosBase()
{
    ObjRunner* runner = m_runner.Get();
    Camera* cam = Camera::Main();
    if (!runner || !cam) return;
    const Vec3 screen = cam->WorldToScreenPoint(runner->GetTransform().Position());
    if (std::isfinite(screen.x) && std::isfinite(screen.y)) m_screenPosBase = Vec2(screen.x, screen.y);
}

void PlayerController::OnStart()
{
    m_isHold = false;
    Canvas* canvas = CanvasManager::GetMainCanvas();
    m_canvasRect = Ref<RectTransform>(canvas ? canvas->GetRectTransform() : nullptr);
    m_mainCamera = Ref<Camera>(canvas && canvas->GetRenderMode() != RenderMode::ScreenSpaceOverlay ? Camera::Main() : nullptr);
    if (m_handPointer && m_canvasRect) {
        // Behind the canvas's other UI, and placed in canvas units from now on.
        m_handPointer->GetTransform().SetParent(&m_canvasRect->GetTransform(), false);
        m_handPointer->GetTransform().SetAsFirstSibling();
    }
    m_hitLayerMask = LayerMask::GetMask("PlayerController");
}

void PlayerController::OnUpdate()
{
    const Touch touch = Input::PrimaryTouch();
    ObjRunner* runner = m_runner.Get();
    if (runner && m_controlCollider) {
        m_controlCollider->GetTransform().SetPosition(runner->GetTransform().Position());
        // Queries see colliders where the last physics step left them; the surface just moved.
        Physics::SyncTransforms();
    }
    if (runner) {
        runner->MoveX(0.0f);
        runner->RotateChainsaw(0.0f);
    }

    const bool active = touch.phase == TouchPhase::Began || touch.phase == TouchPhase::Moved ||
                        touch.phase == TouchPhase::Stationary;
    Camera* cam = Camera::Main();
    // The runner is handed over before the camera has come to it (after a clear or a game over it
    // still shows where the last runner was, and then glides over): a row taken then can lie
    // above the horizon, and no touch would start the run. Until a hold begins, the row follows
    // the runner; during a hold it stays put so the steering does not shift under the finger.
    if (!m_isHold) TakeScreenPosBase();
    if (active && cam) {
        // Only the finger's x steers; the ray goes through the runner's screen height, so the
        // surface is met wherever the finger is up or down the screen.
        const Ray ray = cam->ScreenPointToRay(Vec2(touch.position.x, m_screenPosBase.y));
        RaycastHit hit;
        if (Physics::Raycast(ray.origin, ray.direction, hit, 10.0f, m_hitLayerMask)) {
            const Vec3 p = hit.point;
            Vec2 c;
            if (m_canvasRect)
                RectTransformUtility::ScreenPointToLocalPointInRectangle(*m_canvasRect, touch.position, m_mainCamera.Get(), c);
            if (m_isHold) {
                if (runner) {
                    runner->MoveX(p.x - m_touchPosPrev.x);
                    runner->RotateChainsaw(c.y - m_touchPos2DStart.y);
                }
            } else {
                m_touchPos2DStart = c;
                if (m_handPointer) m_handPointer->Object().SetActive(PointerEnable);
            }
            if (m_handPointer) m_handPointer->GetTransform().SetLocalPosition(Vec3(c.x, c.y, 0.0f));
            m_touchPosPrev = p;
            m_isHold = true;
            return;
        }
    }
    if (m_isHold) {
        if (m_handPointer) m_handPointer->Object().SetActive(false);
        m_isHold = false;
    }
}

void PlayerController::OnRemove()
{
    // It lives under the canvas now and would outlive the controller.
    if (m_handPointer) Destroy(&m_handPointer->Object());
}

} // namespace td
