/*
 * Moves the character through an attempt as a small state machine, turning contacts, cutting and
 * elapsed time into motion, damage and the end of the run. The foot trigger callbacks keep
 * m_hitGround, and OnUpdate reads it to pick OnObject or Jumping, then sets the physics and steps
 * forward. SetState does the work of entering a state, and UpdateRigidbody derives gravity and
 * constraints from the state and the cutting test. OnStart has to run first, since it finds the
 * rigidbody and hooks up the callbacks. A run ends in Clear or Dead together with a scene event.
 */
#include "gameplay/ObjRunner.h"

#include <algorithm>
#include <cmath>

#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/StageController.h"
#include "gameplay/GameDefine.h"
#include "gameplay/ObjChainsaw.h"
#include "gameplay/ObjChainsawPlus.h"
#include "gameplay/ObjPillar.h"
#include "gameplay/PartChainsawBlade.h"
#include "gameplay/StageBounds.h"
#include "motion/ComponentTriggerEvent.h"
#include "motion/UtilityMath.h"
#include "platform/anim/Animator.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/ui/RectTransform.h"
#include "services/EffectManager.h"

namespace td {

TD_REGISTER_COMPONENT(ObjRunner)
TD_REGISTER_ENUM(ObjRunner::State, {"Ready", 0}, {"OnObject", 1}, {"Jumping", 2}, {"Hunging", 3}, {"Clear", 4},
                 {"Dead", 5})

void ObjRunner::Reflect(TypeBuilder<ObjRunner>& t)
{
    t.Base<ObjBase>();
    t.Field("m_trgEvent", &ObjRunner::m_trgEvent);
    t.Field("m_trgEventFoot", &ObjRunner::m_trgEventFoot);
    t.Field("m_animator", &ObjRunner::m_animator);
    t.Field("m_charaModel", &ObjRunner::m_charaModel);
    t.Field("m_colliderCol", &ObjRunner::m_colliderCol);
    t.Field("m_colliderTrg", &ObjRunner::m_colliderTrg);
    t.Field("m_colliderFoot", &ObjRunner::m_colliderFoot);
    t.Field("m_leftHand", &ObjRunner::m_leftHand);
    t.Field("m_rightHand", &ObjRunner::m_rightHand);
    t.Field("m_leftChainsaw", &ObjRunner::m_leftChainsaw);
    t.Field("m_rightChainsaw", &ObjRunner::m_rightChainsaw);
    t.Field("m_leftChainsawTrans", &ObjRunner::m_leftChainsawTrans);
    t.Field("m_rightChainsawTrans", &ObjRunner::m_rightChainsawTrans);
    t.Field("m_bladeStockRoot", &ObjRunner::m_bladeStockRoot);
    t.Field("m_bladeStockParent", &ObjRunner::m_bladeStockParent);
    t.Field("m_canvasRect", &ObjRunner::m_canvasRect);
}

namespace {

const ColliderList* GroupOf(const TriggerTagMap& collisions, const std::string& tag)
{
    auto it = collisions.find(tag);
    return it == collisions.end() ? nullptr : &it->second;
}

} // namespace

void ObjRunner::OnStart()
{
    m_rigidbody = Ref<Rigidbody>(GetComponent<Rigidbody>());
    m_rigidbodyRagdoll.clear();
    if (m_charaModel)
        for (Rigidbody* rb : m_charaModel->GetComponentsInChildren<Rigidbody>(false)) m_rigidbodyRagdoll.emplace_back(rb);

    m_leftChainsaw->SetRunner(this);
    m_rightChainsaw->SetRunner(this);
    // The ground under the feet and the dangerous pillars hit are lists kept through the attempt,
    // one entry per such collider or pillar at most: room for the stage's now.
    const StageBounds stage = StageBounds::Of(Object());
    m_hitGround.reserve(stage.groundColliders);
    m_contactedPoles.reserve(stage.dangerPillars);
    m_leftChainsaw->ReserveForStage(stage);
    m_rightChainsaw->ReserveForStage(stage);

    Ref<ObjRunner> self(this);
    if (m_trgEvent)
        m_trgEvent->onEnter.push_back([self](Collider& src, const TagMap& c) {
            if (self) self->OnTriggerEnterRunner(src, c);
        });
    if (m_trgEventFoot) {
        m_trgEventFoot->onEnter.push_back([self](Collider& src, const TagMap& c) {
            if (self) self->OnTriggerEnterFoot(src, c);
        });
        m_trgEventFoot->onStay.push_back([self](Collider& src, const TagMap& c) {
            if (self) self->OnTriggerStayFoot(src, c);
        });
        m_trgEventFoot->onExit.push_back([self](Collider& src, const TagMap& c) {
            if (self) self->OnTriggerExitFoot(src, c);
        });
    }

    m_chainsawRot = 0.0f;

    if (EffectManager* effects = EffectManager::Instance()) {
        m_dashEffectId = effects->Play(GameDefine::EffectID::Dash, -1.0f);
        m_dashEffect = Ref<SceneObject>(effects->GetEffect(m_dashEffectId));
        if (m_dashEffect) {
            // The trail sits in front of the camera, wherever the camera goes.
            if (Camera* cam = Camera::Main()) m_dashEffect->GetTransform().SetParent(&cam->GetTransform(), false);
            m_dashEffect->SetActive(false);
        }
    }

    SetRagdoll(false);
    SetState(State::Ready);
    m_lowestGroundY = GetTransform().Position().y;
    m_progressZ = GetTransform().Position().z;
    m_noProgressSec = 0.0f;
}

// OnUpdate asks for a state every running frame, so a request for the current one returns at once
// and the entry work below happens only on a real change.
void ObjRunner::SetState(State st)
{
    if (st == m_state) return;
    m_state = st;
    m_subState = 0;
    switch (st) {
    case State::Ready:
        break;
    case State::OnObject:
        if (m_animator) {
            m_animator->SetFloat("MoveSpeed", 1.0f);
            m_animator->SetBool("Grounded", true);
        }
        break;
    case State::Jumping:
    case State::Hunging:
        if (m_animator) m_animator->SetBool("Grounded", false);
        break;
    case State::Clear:
        if (m_animator) {
            m_animator->SetFloat("MoveSpeed", 0.0f);
            m_animator->SetBool("Grounded", true);
        }
        m_leftChainsaw->GetBlade()->StopBladeAnm();
        m_rightChainsaw->GetBlade()->StopBladeAnm();
        m_isDash = false;
        break;
    // The foot collider is switched off here because SetRagdoll leaves it alone. UpdateRigidbody
    // is skipped: SetRagdoll has just made the main body kinematic and handed the fall to the
    // ragdoll bodies.
    case State::Dead:
        if (m_colliderCol) m_colliderCol->SetEnabled(false);
        if (m_colliderTrg) m_colliderTrg->SetEnabled(false);
        if (m_colliderFoot) m_colliderFoot->SetEnabled(false);
        if (m_animator) m_animator->SetBool("Grounded", false);
        m_leftChainsaw->Drop();
        m_rightChainsaw->Drop();
        SetRagdoll(true);
        m_isDash = false;
        return;
    }
    UpdateRigidbody();
}

// Called on a change to any state but Dead and again in each running frame, because cutting can
// start or stop while the state stays the same. Gravity is switched on first, and the cases below
// take it away where needed.
void ObjRunner::UpdateRigidbody()
{
    if (!m_rigidbody) return;
    m_rigidbody->SetUseGravity(true);
    const bool cutting = IsCutting();
    switch (m_state) {
    case State::Ready:
    case State::Dead:
        break;
    case State::OnObject:
        // On the ground the height is locked; a cut unlocks it so that ForwardMove can lift the
        // runner along the tilt, with gravity off so it does not pull against the climb.
        if (cutting) {
            m_rigidbody->SetConstraints(RigidbodyConstraints::FreezeRotation);
            m_rigidbody->SetUseGravity(false);
        } else {
            m_rigidbody->SetConstraints(RigidbodyConstraints::FreezeRotation | RigidbodyConstraints::FreezePositionY);
        }
        break;
    case State::Jumping:
        m_rigidbody->SetConstraints(RigidbodyConstraints::FreezeRotation);
        // Cutting, or still rising after a cut: the move carries the runner, not gravity.
        if (cutting || m_moveVec.y > 0.0f) m_rigidbody->SetUseGravity(false);
        break;
    case State::Hunging:
    case State::Clear:
        m_rigidbody->SetConstraints(RigidbodyConstraints::FreezeAll);
        break;
    }
}

// One side at a time drives the body: either the animator and the main rigidbody, with the ragdoll
// bodies kinematic and their colliders off, or the ragdoll bodies, with the animator and the two
// main colliders off and the main body kinematic.
void ObjRunner::SetRagdoll(bool isEnabled)
{
    for (auto& rb : m_rigidbodyRagdoll) {
        if (!rb) continue;
        rb->SetKinematic(!isEnabled);
        if (auto* col = rb->Object().GetComponent<Collider>()) col->SetEnabled(isEnabled);
    }
    if (m_animator) m_animator->SetEnabled(!isEnabled);
    if (m_rigidbody) m_rigidbody->SetKinematic(isEnabled);
    if (m_colliderCol) m_colliderCol->SetEnabled(!isEnabled);
    if (m_colliderTrg) m_colliderTrg->SetEnabled(!isEnabled);
}

// Copies positions only. The tilt of the chainsaws is set by RotateChainsaw, so the swing of the
// animated hands is not carried over to it here.
void ObjRunner::FollowHands()
{
    if (m_leftChainsawTrans && m_leftHand)
        m_leftChainsawTrans->GetTransform().SetPosition(m_leftHand->GetTransform().Position());
    if (m_rightChainsawTrans && m_rightHand)
        m_rightChainsawTrans->GetTransform().SetPosition(m_rightHand->GetTransform().Position());
}

void ObjRunner::OnUpdate()
{
    const bool onGround = !m_hitGround.empty();
    const float dt = Time::DeltaTime();
    switch (m_state) {
    case State::Ready:
        if (m_animator) m_animator->SetBool("Grounded", onGround);
        FollowHands();
        return;
    case State::OnObject:
    case State::Jumping: {
        // When this ends the run the state is already Dead; going on would let the SetState below
        // put the runner back into play.
        if (CheckRunEnds(dt)) return;
        SetState(onGround ? State::OnObject : State::Jumping);
        FollowHands();
        Vec3 v = m_rigidbody->Velocity();
        // Upward and backward velocity, from a collision for example, is dropped, since climbing
        // and running are done by ForwardMove; the sideways part from MoveX stays. A velocity of
        // (1, 2, -3) becomes (1, 0, 0).
        v.y = std::min(v.y, 0.0f);
        v.z = std::max(v.z, 0.0f);
        m_rigidbody->SetVelocity(v);
        UpdateRigidbody();
        float speed = Z_MOVE_SPEED;
        if (m_moveSpeedLimitByDamage > 0.0f) {
            m_moveSpeedLimitByDamage = std::max(m_moveSpeedLimitByDamage - dt, 0.0f);
            // Damage sets the limit to 1 and it runs down in one second, so the speed climbs back
            // evenly: 10% of normal at 1, 55% at 0.5 and the full 0.06 at 0.
            speed = (0.9f - 0.9f * m_moveSpeedLimitByDamage + 0.1f) * Z_MOVE_SPEED;
        }
        // Z_MOVE_SPEED is distance per 1/60 s, so the step is scaled by the frame's length: 0.06
        // at 60 frames a second, 0.12 at 30.
        ForwardMove(speed * (dt / FRAME_SEC));
        break;
    }
    case State::Clear:
        FollowHands();
        break;
    case State::Hunging:
    case State::Dead:
        break;
    }

    if (m_dashEffect) {
        if (m_isDash && !m_dashEffect->ActiveSelf()) m_dashEffect->SetActive(true);
        else if (!m_isDash && m_dashEffect->ActiveSelf()) m_dashEffect->SetActive(false);
    }
    // Stored after ForwardMove, which compares it with the present value to catch the first frame
    // of a cut and the first frame after one.
    m_isCuttingPrev = IsCutting();
}

// Chooses among three directions: along the tilt while cutting, a fading climb just after an
// upward cut, and straight ahead otherwise. m_moveVec keeps the choice for the next frame, where
// UpdateRigidbody uses it to hold gravity off and the fade uses it to know whether it is still
// running.
void ObjRunner::ForwardMove(float d)
{
    const Vec3 start = m_rigidbody->Position();
    Vec3 dir = Vec3::Forward();
    if (IsCutting()) {
        if (!m_isCuttingPrev) {
            Vec3 v = m_rigidbody->Velocity();
            v.y = 0.0f;
            m_rigidbody->SetVelocity(v);
            if (m_animator) m_animator->SetBool("Cutting", true);
            m_isDash = true;
        }
        if (m_chainsawRot != 0.0f) {
            // Forward turned about X by the tilt: a negative tilt points up.
            const float th = m_chainsawRot * Mathf::Deg2Rad;
            // At a tilt of -35 this is about (0, 0.57, 0.82), up and ahead; at +35 the y turns to
            // -0.57.
            dir = Vec3(0.0f, -std::sin(th), std::cos(th));
            // No cutting downwards into the ground.
            if (m_state == State::OnObject && dir.y < 0.0f) dir.y = 0.0f;
        }
        m_moveVec = dir;
        d *= 1.5f;
    } else {
        if (m_isCuttingPrev) {
            m_speedDecCount = 0.0f;
            m_speedDecBaseY = m_moveVec.y;
            if (m_animator) m_animator->SetBool("Cutting", false);
        }
        if (m_moveVec.y > 0.0f) {
            // The climb of a cut fades out over half a second instead of stopping dead.
            const float y = UtilityMath::easeOutQuad(m_speedDecBaseY, 0.0f, m_speedDecCount);
            // Advanced after the easing, so the first frame keeps the whole climb. At 1 the eased
            // y is 0, m_moveVec.y is 0 too, and the next frame drops the dash.
            m_speedDecCount = std::min(m_speedDecCount + 2.0f * Time::DeltaTime(), 1.0f);
            dir = Vec3(0.0f, y, 1.0f);
            m_moveVec = dir;
            d *= 1.5f;
        } else {
            m_isDash = false;
            m_moveVec = dir;
        }
    }
    m_rigidbody->MovePosition(start + dir * d);
}

void ObjRunner::MoveX(float move)
{
    // `move` is what the finger covered this frame; the body must cover the same in one frame,
    // so a slow frame gets a slower velocity instead of throwing the runner past the finger.
    // At the reference frame rate the ratio is exactly 1 and the velocity is move x 60.
    const float dt = Time::DeltaTime();
    // With dt at 1/30 the ratio is 0.5: a move of 0.1 gives 3 units a second, which covers 0.1 in
    // that frame. A zero dt cannot be divided by, so the ratio is then taken as 1.
    const float frames = dt > 0.0f ? FRAME_SEC / dt : 1.0f;
    Vec3 v = m_rigidbody->Velocity();
    v.x = move * 60.0f * frames;
    m_rigidbody->SetVelocity(v);
}

void ObjRunner::RotateChainsaw(float input)
{
    const float r = Mathf::Clamp(input / -2.5f, 0.0f, 2.0f * CHAINSAW_ROT_DEFAULT);
    m_chainsawRot = r - CHAINSAW_ROT_DEFAULT;
    const Quat rot = Quat::Euler(m_chainsawRot, 0.0f, 0.0f);
    if (m_leftChainsawTrans) m_leftChainsawTrans->GetTransform().SetLocalRotation(rot);
    if (m_rightChainsawTrans) m_rightChainsawTrans->GetTransform().SetLocalRotation(rot);
}

bool ObjRunner::IsCutting() const
{
    return (m_leftChainsaw && m_leftChainsaw->IsCutting()) || (m_rightChainsaw && m_rightChainsaw->IsCutting());
}

void ObjRunner::PlayStart()
{
    m_leftChainsaw->GetBlade()->PlayBladeAnm();
    m_rightChainsaw->GetBlade()->PlayBladeAnm();
    SetState(m_hitGround.empty() ? State::Jumping : State::OnObject);
}

void ObjRunner::OnLateUpdate()
{
    m_stateSec += Time::DeltaTime();
    m_posHistory.push_back(GetTransform().Position());  // the oldest goes once it holds POS_HISTORY
}

void ObjRunner::SendSceneEvent(int32_t eventId)
{
    if (GameSceneManager* manager = GameSceneManager::Instance()) manager->SendEvent(eventId);
}

// Pick-ups come before pillars, so levels gained in the same report are in place when the pillar
// test asks whether any blade is left to break.
void ObjRunner::OnTriggerEnterRunner(Collider& sourceCol, const TagMap& collisions)
{
    if (!IsHitCheckState()) return;

    bool tookItem = false;
    if (auto* group = GroupOf(collisions, GameDefine::OBJ_TAG_CHAINSAW_PLUS)) {
        for (Collider* col : *group) {
            if (!col) continue;
            // Every listing counts: a pick-up reported twice adds twice.
            if (auto* plus = col->Object().GetComponentInParent<ObjChainsawPlus>(true)) {
                m_leftChainsaw->GetBlade()->AddChainsawLevel(3, true);
                m_rightChainsaw->GetBlade()->AddChainsawLevel(3, true);
                plus->GetItem();
                tookItem = true;
            }
        }
    }

    if (auto* group = GroupOf(collisions, GameDefine::OBJ_TAG_PILLAR_DANGER)) {
        for (Collider* col : *group) {
            if (!col) continue;
            auto* pillar = col->Object().GetComponent<ObjPillar>();
            if (!pillar || pillar->m_state == ObjBase002::State::Sliced) continue;
            // A pillar counts once, however many colliders or reports it brings; otherwise a
            // second report could kill the runner just after the first broke its blades.
            if (std::find(m_contactedPoles.begin(), m_contactedPoles.end(), Ref<ObjPillar>(pillar)) != m_contactedPoles.end())
                continue;
            m_contactedPoles.emplace_back(pillar);
            if (m_leftChainsaw->GetChainsawLevel() > 0 || m_rightChainsaw->GetChainsawLevel() > 0) {
                if (m_animator) m_animator->SetTrigger("Damage");
                m_leftChainsaw->BreakBlade();
                m_rightChainsaw->BreakBlade();
                m_moveSpeedLimitByDamage = 1.0f;
            } else {
                SetState(State::Dead);
                SendSceneEvent(static_cast<int32_t>(SceneMainGame::EventId::GotoGameOver));
            }
        }
    }

    if (GroupOf(collisions, GameDefine::OBJ_TAG_SWORD)) {
        SetState(State::Dead);
        SendSceneEvent(static_cast<int32_t>(SceneMainGame::EventId::GotoGameOver));
    }

    if (tookItem) UpdateStageCamera();
}

void ObjRunner::PlayLandingEffect(Collider& foot, Collider& ground)
{
    EffectManager* effects = EffectManager::Instance();
    if (!effects) return;
    const Vec3 point = foot.ClosestPoint(ground.GetTransform().Position());
    effects->Play(GameDefine::EffectID::Landing, point, LANDING_EFF_LIFETIME, true);
}

void ObjRunner::OnTriggerEnterFoot(Collider& sourceCol, const TagMap& collisions)
{
    if (!IsHitCheckState()) return;
    if (auto* group = GroupOf(collisions, GameDefine::OBJ_TAG_GROUND)) {
        // Tested before the loop adds to the list, so the effect plays on touching down from the
        // air and not on stepping from one ground collider to the next.
        if (m_hitGround.empty() && !group->empty() && group->front()) PlayLandingEffect(sourceCol, *group->front());
        for (Collider* col : *group)
            if (col) m_hitGround.emplace_back(col);
    }
    if (GroupOf(collisions, GameDefine::OBJ_TAG_GOAL)) {
        SetState(State::Clear);
        SendSceneEvent(static_cast<int32_t>(SceneMainGame::EventId::GotoClear));
    }
}

void ObjRunner::OnTriggerStayFoot(Collider& sourceCol, const TagMap& collisions)
{
    if (!IsHitCheckState()) return;
    auto* group = GroupOf(collisions, GameDefine::OBJ_TAG_GROUND);
    if (!group) return;
    for (Collider* col : *group)
        if (col && std::find(m_hitGround.begin(), m_hitGround.end(), Ref<Collider>(col)) == m_hitGround.end())
            m_hitGround.emplace_back(col);
}

void ObjRunner::OnTriggerExitFoot(Collider& sourceCol, const TagMap& collisions)
{
    if (!IsHitCheckState()) return;
    auto* group = GroupOf(collisions, GameDefine::OBJ_TAG_GROUND);
    if (!group) return;
    for (Collider* col : *group) {
        if (!col) continue;
        auto it = std::find(m_hitGround.begin(), m_hitGround.end(), Ref<Collider>(col));
        if (it != m_hitGround.end()) m_hitGround.erase(it);
    }
}

void ObjRunner::OnTriggerEnter(Collider& other)
{
    // Reaching the course-out volume ends the run only while the runner is falling: a cut can pass
    // through, and so can a runner that is level or rising.
    if (!other.CompareTag(GameDefine::OBJ_TAG_COURSE_OUT) || IsCutting()) return;
    if (!m_rigidbody || m_rigidbody->Velocity().y >= 0.0f) return;
    FallOut();
}

void ObjRunner::OnTriggerStay(Collider& other)
{
    // Stay reports repeat, so a finished run is filtered out here; otherwise the game-over event
    // would be sent again and a Clear could turn into Dead.
    if (m_state == State::Dead || m_state == State::Clear) return;
    OnTriggerEnter(other);
}

void ObjRunner::FallOut()
{
    SetState(State::Dead);
    SendSceneEvent(static_cast<int32_t>(SceneMainGame::EventId::GotoGameOver));
}

bool ObjRunner::CheckRunEnds(float dt)
{
    const Vec3 pos = GetTransform().Position();
    // Follows the ground down but never up, so after a climb the limit still belongs to the lowest
    // ground. With that at 2, the runner has fallen once y is below -2.
    if (!m_hitGround.empty()) m_lowestGroundY = std::min(m_lowestGroundY, pos.y);
    // The mark moves only on a gain of more than 0.5. From a mark at 10, z 10.4 lets the timer run
    // on, while 10.6 becomes the new mark and zeroes it.
    if (pos.z > m_progressZ + NO_PROGRESS_DISTANCE) {
        m_progressZ = pos.z;
        m_noProgressSec = 0.0f;
    } else {
        m_noProgressSec += dt;
    }
    // NaN compares false: a runner thrown to nowhere counts as fallen too.
    const bool fallen = !(pos.y >= m_lowestGroundY - FALL_OUT_DEPTH);
    if (!fallen && m_noProgressSec < NO_PROGRESS_SEC) return false;
    FallOut();
    return true;
}

// Shares the levels out evenly between the hands: 5 and 2 become 4 and 3, while 3 and 4 stay as
// they are. Both at zero stay at zero.
void ObjRunner::AdjustChainsawLevel()
{
    const int32_t L = m_leftChainsaw->GetChainsawLevel();
    const int32_t R = m_rightChainsaw->GetChainsawLevel();
    const int32_t total = L + R;
    const int32_t odd = total % 2 == 1 ? 1 : 0;
    const int32_t half = total - odd <= 0 ? 0 : (total - odd) / 2;
    // The extra level of an odd total stays with the hand that had more.
    const int32_t left = odd && L > R ? half + 1 : half;
    const int32_t right = odd && L <= R ? half + 1 : half;
    m_leftChainsaw->GetBlade()->SetChainsawLevel(left, true);
    m_rightChainsaw->GetBlade()->SetChainsawLevel(right, true);
    UpdateStageCamera();
}

void ObjRunner::UpdateStageCamera()
{
    if (StageController* stage = StageController::Instance())
        stage->ChangeCameraPos(m_leftChainsaw->GetChainsawLevel() + m_rightChainsaw->GetChainsawLevel());
}

void ObjRunner::Restart()
{
    GetTransform().Object().SetActive(true);
    if (m_rigidbody) m_rigidbody->SetVelocity(Vec3::Zero());
    if (m_colliderCol) m_colliderCol->SetEnabled(true);
    if (m_colliderTrg) m_colliderTrg->SetEnabled(true);
    SetState(State::Jumping);
    ObjBase::Restart();
    m_lowestGroundY = m_restartPos.y;
    // The old mark may lie far ahead of the restart point; kept, it would count the run back to it
    // as no progress and could end the attempt.
    m_progressZ = m_restartPos.z;
    m_noProgressSec = 0.0f;
}


void ObjRunner::OnRemove()
{
    if (EffectManager* effects = EffectManager::Instance()) {
        effects->Stop(m_dashEffectId);
        // The soft removal runs on a timer on the effect itself, which never counts down while the
        // trail is hidden; it would stay under the camera for the rest of the run.
        if (m_dashEffect && !m_dashEffect->ActiveInHierarchy()) Destroy(m_dashEffect.Get());
    } else if (m_dashEffect) {
        Destroy(m_dashEffect.Get());
    }
}

} // namespace td
