#pragma once
// Turns the player's single-finger touch into steering of the runner: sideways finger movement,
// projected onto an input surface that travels with the runner, moves the runner sideways by the
// same world distance; dragging down from where the touch began tilts both chainsaws down. A hand
// pointer on the UI canvas follows the finger while it is held.

#include <cstdint>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class Camera;
class Collider;
class ObjRunner;
class RectTransform;

class PlayerController : public Component {
public:
    static void Reflect(TypeBuilder<PlayerController>& t);

    PlayerController();

    void SetRunner(ObjRunner* runner);
    bool IsTouch() const { return m_isHold; }
    ObjRunner* GetRunner() const { return m_runner.Get(); }

    void OnStart() override;
    void OnUpdate() override;
    void OnRemove() override;

    // Configuration.
    bool PointerEnable = true;
    Ref<RectTransform> m_handPointer;
    Ref<Collider> m_controlCollider;

protected:
    Ref<RectTransform> m_canvasRect;
    Ref<Camera> m_mainCamera;
    Ref<ObjRunner> m_runner;
    bool m_isHold = false;
    Vec2 m_touchPos2DStart;
    Vec3 m_touchPosPrev;
    Vec2 m_screenPosBase;
    void TakeScreenPosBase();
    int32_t m_hitLayerMask = 0;
    int32_t m_screenHeight = 0;
    int32_t m_screenWidth = 0;
};

} // namespace td
