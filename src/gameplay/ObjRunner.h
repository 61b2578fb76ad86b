#pragma once
// The running character. Once play starts it runs along +Z by itself with a chainsaw in each hand,
// is steered sideways and has its chainsaws tilted by the player controller, and reacts to what
// its body and feet touch: ground, pick-ups, dangerous pillars, blade hazards, the course-out
// volumes and the goal. While a chainsaw cuts it runs faster and along the tilt of the chainsaws,
// so it can climb or descend through what it cuts.

#include <cstdint>
#include <vector>

#include "gameplay/ObjBase.h"
#include "motion/ComponentTriggerEvent.h"
#include "platform/core/RingQueue.h"

namespace td {

class Animator;
class ObjChainsaw;
class ObjPillar;
class RectTransform;
class Rigidbody;

class ObjRunner : public ObjBase {
public:
    static void Reflect(TypeBuilder<ObjRunner>& t);

    enum class State : int32_t { Ready = 0, OnObject = 1, Jumping = 2, Hunging = 3, Clear = 4, Dead = 5 };

    static constexpr float Z_MOVE_SPEED = 0.06f;
    static constexpr float FRAME_SEC = 1.0f / 60.0f;
    static constexpr float CHAINSAW_ROT_DEFAULT = 35.0f;
    static constexpr float LANDING_EFF_LIFETIME = 0.5f;
    // Every run must end. A runner this far below the lowest ground it has stood on has fallen
    // off the course wherever it went, course-out volume or not (a fast throw sideways can carry
    // it past all of them, and a cut can carry it into one unnoticed).
    static constexpr float FALL_OUT_DEPTH = 4.0f;
    // A runner that gains less than NO_PROGRESS_DISTANCE along the course in NO_PROGRESS_SEC is
    // stuck (in front of a ledge it cannot climb, say): the attempt ends as if it had fallen.
    static constexpr float NO_PROGRESS_SEC = 5.0f;
    static constexpr float NO_PROGRESS_DISTANCE = 0.5f;

    void PlayStart();
    void MoveX(float move);
    void RotateChainsaw(float input);
    void AdjustChainsawLevel();
    bool IsClear() const { return m_state == State::Clear; }
    bool IsReady() const { return m_state == State::Ready; }
    bool IsPlaying() const { return m_state == State::OnObject || m_state == State::Jumping; }
    bool IsHitCheckState() const
    {
        return m_state == State::Ready || m_state == State::OnObject || m_state == State::Jumping;
    }
    bool IsCutting() const;
    void Restart() override;
    void SetState(State st);

    State GetState() const { return m_state; }
    float GetChainsawRot() const { return m_chainsawRot; }
    Vec3 GetMoveVec() const { return m_moveVec; }
    bool IsDash() const { return m_isDash; }
    ObjChainsaw* GetLeftChainsaw() const { return m_leftChainsaw.Get(); }
    ObjChainsaw* GetRightChainsaw() const { return m_rightChainsaw.Get(); }

    void OnStart() override;
    void OnUpdate() override;
    void OnLateUpdate() override;
    void OnRemove() override;
    // The fall-out test rides on the engine's own trigger report.
    void OnTriggerEnter(Collider& other) override;
    // A runner that entered the course-out while cutting and stopped cutting inside it.
    void OnTriggerStay(Collider& other) override;

    // Configuration.
    Ref<ComponentTriggerEvent> m_trgEvent;
    Ref<ComponentTriggerEvent> m_trgEventFoot;
    Ref<Animator> m_animator;
    Ref<SceneObject> m_charaModel;
    Ref<Collider> m_colliderCol;
    Ref<Collider> m_colliderTrg;
    Ref<Collider> m_colliderFoot;
    Ref<SceneObject> m_leftHand;
    Ref<SceneObject> m_rightHand;
    Ref<ObjChainsaw> m_leftChainsaw;
    Ref<ObjChainsaw> m_rightChainsaw;
    Ref<SceneObject> m_leftChainsawTrans;
    Ref<SceneObject> m_rightChainsawTrans;
    Ref<SceneObject> m_bladeStockRoot;
    Ref<SceneObject> m_bladeStockParent;
    Ref<RectTransform> m_canvasRect;

protected:
    using TagMap = TriggerTagMap;

    void OnTriggerEnterRunner(Collider& sourceCol, const TagMap& collisions);
    void OnTriggerEnterFoot(Collider& sourceCol, const TagMap& collisions);
    void OnTriggerStayFoot(Collider& sourceCol, const TagMap& collisions);
    void OnTriggerExitFoot(Collider& sourceCol, const TagMap& collisions);
    void UpdateRigidbody();
    void SetRagdoll(bool isEnabled);
    void UpdateStageCamera();
    void PlayLandingEffect(Collider& foot, Collider& ground);
    void ForwardMove(float distance);
    void FollowHands();
    void SendSceneEvent(int32_t eventId);
    void FallOut();
    // Fallen too low or stuck: ends the attempt. True when it did.
    bool CheckRunEnds(float dt);

    Ref<Rigidbody> m_rigidbody;
    std::vector<Ref<Rigidbody>> m_rigidbodyRagdoll;
    State m_state = State::Ready;
    int32_t m_subState = 0;
    float m_chainsawRot = 0.0f;
    static constexpr size_t POS_HISTORY = 100;  // positions kept
    RingQueue<Vec3, POS_HISTORY> m_posHistory;  // oldest first, in place
    std::vector<Ref<Collider>> m_hitGround;
    Vec3 m_moveVec;
    bool m_isCuttingPrev = false;
    bool m_isDash = false;
    float m_speedDecBaseY = 0.0f;
    float m_speedDecCount = 0.0f;
    Ref<SceneObject> m_dashEffect;
    int32_t m_dashEffectId = -1;
    std::vector<Ref<ObjPillar>> m_contactedPoles;
    float m_moveSpeedLimitByDamage = 0.0f;
    float m_lowestGroundY = 0.0f;
    float m_progressZ = 0.0f;
    float m_noProgressSec = 0.0f;
};

} // namespace td
