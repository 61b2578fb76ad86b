/*
 * Finds what the blade runs through by casting rays from points along its end's path, and keeps
 * one entry per collider from the first hit until a frame brings none; that entry then becomes a
 * SliceObject call. OnUpdate opens and closes the entries in m_cuttingObjects and OnLateUpdate
 * clears their hit marks, so the two have to alternate frame by frame. Blows come in separately:
 * trigger contacts and BreakBlade lower the blade's level and leave debris at the scene root,
 * which OnRemove destroys. The level itself is kept by the blade component, to which the level and
 * animation calls are forwarded.
 */
#include "gameplay/ObjChainsaw.h"

#include <algorithm>
#include <cmath>

#include "gameplay/ObjBase002.h"
#include "gameplay/ObjBoard.h"
#include "gameplay/ObjBoardPart.h"
#include "gameplay/ObjPillar.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PartBreakChainsawBlade.h"
#include "gameplay/PartChainsawBlade.h"
#include "gameplay/StageBounds.h"
#include "motion/ComponentTriggerEvents.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "services/EffectManager.h"
#include "services/SoundManager.h"

namespace td {

TD_REGISTER_COMPONENT(ObjChainsaw)

void ObjChainsaw::Reflect(TypeBuilder<ObjChainsaw>& t)
{
    t.Base<ObjBase>();
    t.Field("m_breakBladeTemplate", &ObjChainsaw::m_breakBladeTemplate);
    t.Field("m_cutBladeTemplate", &ObjChainsaw::m_cutBladeTemplate);
    t.Field("m_blade", &ObjChainsaw::m_blade);
    t.Field("m_handType", &ObjChainsaw::m_handType);
    t.Field("m_baseTrans", &ObjChainsaw::m_baseTrans);
    t.Field("m_trgEvents", &ObjChainsaw::m_trgEvents);
}

void ObjChainsaw::SetRunner(ObjRunner* run) { m_runner = Ref<ObjRunner>(run); }

// Sets capacity only: a list that outgrows it still works, but allocates during the run.
void ObjChainsaw::ReserveForStage(const StageBounds& stage)
{
    // Each list holds a board, a hazard collider or a debris piece once at most.
    m_passingCheckTargetBoard.reserve(stage.boards);
    m_cutBladeCollider.reserve(stage.hazardColliders);
    m_deleteObj.reserve(stage.hazardColliders + stage.dangerPillars);
}

// m_blade is used unchecked here, in the forwards below and in OnStart and OnUpdate, so it must be
// assigned before any of them runs.
int32_t ObjChainsaw::GetChainsawLevel() const { return m_blade->GetChainsawLevel(); }

bool ObjChainsaw::IsBladeLost() const { return m_blade->IsBladeLost(); }

void ObjChainsaw::AddChainsawLevel(int32_t add, bool updateLooks) { m_blade->AddChainsawLevel(add, updateLooks); }

void ObjChainsaw::SetChainsawLevel(int32_t level, bool useLerp) { m_blade->SetChainsawLevel(level, useLerp); }

void ObjChainsaw::StopBladeAnm() { m_blade->StopBladeAnm(); }

void ObjChainsaw::PlayBladeAnm() { m_blade->PlayBladeAnm(); }

void ObjChainsaw::OnStart()
{
    m_bladeBreakSec = 0.0f;
    // Room for the objects the blade is inside at once and their hit points, made now rather
    // than in the frames the blade first enters them.
    m_cuttingObjects.reserve(SPARE_HIT_LISTS);
    m_doneEntries.reserve(SPARE_HIT_LISTS);
    m_spareHitLists.reserve(SPARE_HIT_LISTS);
    // Tops the pool up to eight lists, so a second start adds none. Each list reserves its own
    // room after it is in the pool, since copying a reserved vector need not keep its capacity.
    while (m_spareHitLists.size() < SPARE_HIT_LISTS) {
        m_spareHitLists.emplace_back();
        m_spareHitLists.back().reserve(HIT_LIST_ROOM);
    }
    m_sliceLine.reserve(2);
    if (m_trgEvents) {
        // The handler holds a Ref, not a bare this, because the event source may still deliver
        // after this chainsaw is gone.
        Ref<ObjChainsaw> self(this);
        m_trgEvents->onEnter.push_back([self](Collider& source, ComponentTriggerEvents::TagMap& contacts) {
            if (self) self->OnTriggerEnterBlade(source, contacts);
        });
    }
    // A fixed world axis that does not turn with the hand. Its sign also reaches ObjBase002, where
    // a positive x makes obj2 the upper piece and a negative one obj1, and sets the side that
    // piece is thrown to.
    m_bladeDirVec = m_handType == GameDefine::Direction::Right ? Vec3(1, 0, 0) : Vec3(-1, 0, 0);
    m_bladeRay = Ray{Vec3::Zero(), Vec3::Zero()};
    m_blade->SetChainsawLevel(1, false);
    m_blade->StopBladeAnm();
}

void ObjChainsaw::OnUpdate()
{
    const Vec3 e = m_blade->BladeEndPosTrans()->Position();
    m_bladeRay.direction = m_bladeDirVec;

    // A lost blade casts no rays, so entries still open from the frame before stay unmarked and
    // are cut and closed below in this same update.
    if (!m_blade->IsBladeLost()) {
        const float length = m_blade->GetBladeLength();
        // Starts at 1 because the path's start was the previous sweep's end. For a move from z 0
        // to z 0.4 the rays leave from 0.1, 0.2, 0.3 and 0.4, so a thin object between two frames'
        // positions is less easily skipped.
        for (int k = 1; k <= 4; ++k) {
            m_bladeRay.origin = m_prevPos + (e - m_prevPos) * (static_cast<float>(k) / 4.0f);
            Physics::RaycastAll(m_bladeRay.origin, m_bladeRay.direction, m_rayHits, length,
                                Physics::DEFAULT_RAYCAST_LAYERS, QueryTriggerInteraction::UseGlobal);
            for (const RaycastHit& hit : m_rayHits) {
                Collider* col = hit.collider;
                if (!col) continue;
                const SceneObject& hitObj = col->Object();
                // Tags first: the component search is the expensive part.
                if (!hitObj.CompareTag(GameDefine::OBJ_TAG_ENEMY) && !hitObj.CompareTag(GameDefine::OBJ_TAG_PILLAR) &&
                    !hitObj.CompareTag(GameDefine::OBJ_TAG_PILLAR_DANGER) && !hitObj.CompareTag(GameDefine::OBJ_TAG_BOARD))
                    continue;
                ObjBase002* o = hitObj.GetComponentInParent<ObjBase002>(true);
                // A thrown board top keeps its colliders until its board throws it, and a board
                // part's lower piece keeps them for good: cut pieces are never cut again.
                if (!o || o->IsSliced() || o->IsBlowUp()) continue;

                auto it = std::find_if(m_cuttingObjects.begin(), m_cuttingObjects.end(),
                                       [col](const auto& entry) { return entry.first == col; });
                if (it != m_cuttingObjects.end()) {
                    // Points are only appended, so the front stays the place of entry, which the
                    // cut line needs, and the back is the latest contact, where the sparks go.
                    it->second.hitPos.push_back(hit.point);
                    it->second.isHit = true;
                    continue;
                }
                if (m_spareHitLists.empty()) {
                    m_cuttingObjects.emplace_back(Ref<Collider>(col), CuttingObj(o, hit.point));
                } else {
                    // The entry takes over the pooled list's storage; the pop then removes just
                    // the emptied shell, so the move has to come first.
                    m_cuttingObjects.emplace_back(Ref<Collider>(col), CuttingObj(o, hit.point, std::move(m_spareHitLists.back())));
                    m_spareHitLists.pop_back();
                }
                // Marks the object as soon as the blade enters, so a board whose previous part
                // finishes meanwhile sees this cut as pending and waits to throw them together.
                o->SetSlicing(true);
                PlayCuttingSE(m_cuttingObjects.back().second);
                if (auto* part = dynamic_cast<ObjBoardPart*>(o)) {
                    ObjBoard* board = part->Object().GetComponentInParent<ObjBoard>(true);
                    if (board && std::find(m_passingCheckTargetBoard.begin(), m_passingCheckTargetBoard.end(),
                                           Ref<ObjBoard>(board)) == m_passingCheckTargetBoard.end())
                        m_passingCheckTargetBoard.emplace_back(board);
                }
            }
        }
    }

    std::vector<size_t>& done = m_doneEntries;
    done.clear();
    for (size_t i = 0; i < m_cuttingObjects.size(); ++i) {
        CuttingObj& entry = m_cuttingObjects[i].second;
        if (!entry.isHit) {
            // The blade has come out: cut from where it went in, moved to where the blade end is
            // across, to where the blade end is now.
            const Vec3 first = entry.hitPos.front();
            // With entry at (0.4, 1, 10) and the blade end now at (1.5, 1.2, 10.5), the line runs
            // from (1.5, 1, 10) to (1.5, 1.2, 10.5): both points share x, so the line lies across
            // the blade's direction.
            m_sliceLine.assign({Vec3(e.x, first.y, first.z), e});
            if (entry.obj) entry.obj->SliceObject(m_sliceLine, m_bladeDirVec, m_blade->GetBladeLength());
            StopCuttingSE(entry);
            done.push_back(i);
        } else if (m_cutEffectCount <= 0.0f) {
            if (auto* effects = EffectManager::Instance())
                effects->Play(GameDefine::EffectID::CuttingSpark, entry.hitPos.back(), CUT_EFF_LIFETIME, true);
        }
    }
    // Indices were collected in ascending order and are erased from the back, so those still to
    // come stay valid: for 0 and 2, erasing 0 first would shift entry 2 to 1.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        std::vector<Vec3>& list = m_cuttingObjects[*it].second.hitPos;
        // A few lists are enough: as many as objects one blade is inside at once.
        if (m_spareHitLists.size() < SPARE_HIT_LISTS) {
            // Clearing keeps the capacity, which is what the pool is for. The list must be moved
            // out before the erase below destroys its entry.
            list.clear();
            m_spareHitLists.push_back(std::move(list));
        }
        m_cuttingObjects.erase(m_cuttingObjects.begin() + static_cast<std::ptrdiff_t>(*it));
    }

    // Runs backwards so that an erase shifts only boards already checked. A board leaves once the
    // blade end is beyond its last part's front, or when it no longer exists.
    for (size_t i = m_passingCheckTargetBoard.size(); i-- > 0;) {
        const Ref<ObjBoard>& board = m_passingCheckTargetBoard[i];
        if (!board || board->IsPassing(e))
            m_passingCheckTargetBoard.erase(m_passingCheckTargetBoard.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // Stored before UpdateBlade, so any shift of the blade end made there falls within the next
    // frame's sweep.
    m_prevPos = m_blade->BladeEndPosTrans()->Position();
    m_blade->UpdateBlade();
}

// Does not call the base hook, so m_stateSec stands still for a chainsaw.
void ObjChainsaw::OnLateUpdate()
{
    if (IsCutting()) {
        // Restarted here rather than in OnUpdate, so every open entry sparks in the same frame. At
        // 60 frames a second 0.1 lasts about six frames; the count runs only while cutting, so a
        // remainder carries over to the next cut.
        if (m_cutEffectCount <= 0.0f) m_cutEffectCount = CUT_EFF_INTERVAL;
        m_cutEffectCount -= Time::DeltaTime();
    }
    // Without this reset an entry would count as hit for good and its object would never be cut.
    for (auto& entry : m_cuttingObjects) entry.second.isHit = false;
}

void ObjChainsaw::OnRemove()
{
    // Debris hangs from the scene root, so it would otherwise outlive the chainsaw. Pieces already
    // gone are skipped.
    for (auto& obj : m_deleteObj)
        if (obj) Destroy(obj.Get());
    m_deleteObj.clear();
}

void ObjChainsaw::PlayCuttingSE(const CuttingObj& entry)
{
    SoundManager* sound = SoundManager::Instance();
    if (!sound) return;
    if (dynamic_cast<ObjPillar*>(entry.obj.Get())) {
        sound->PlaySEOneShot(GameDefine::SeID::CutPole, false);
        return;
    }
    // These loops run until StopCuttingSE, so an entry that is not a pillar needs that call when
    // it closes. An object destroyed meanwhile fails the pillar test there, and its loops are
    // still stopped.
    sound->PlaySELoop(GameDefine::SeID::CutBoard1);
    sound->PlaySELoop(GameDefine::SeID::CutBoard2);
    sound->PlaySELoop(GameDefine::SeID::CutBoard3);
}

void ObjChainsaw::StopCuttingSE(const CuttingObj& entry)
{
    // A pillar's sound is a one-shot: nothing to stop.
    if (dynamic_cast<ObjPillar*>(entry.obj.Get())) return;
    SoundManager* sound = SoundManager::Instance();
    if (!sound) return;
    sound->StopSE(GameDefine::SeID::CutBoard1);
    sound->StopSE(GameDefine::SeID::CutBoard2);
    sound->StopSE(GameDefine::SeID::CutBoard3);
}

// Returns null without a usable template, which callers must check. The copy is recorded in
// m_deleteObj, so this chainsaw remains responsible for destroying it.
SceneObject* ObjChainsaw::MakeDebris(const AssetRef<Template>& tpl)
{
    if (!tpl || !tpl->Root()) return nullptr;
    SceneObject* copy = Instantiate(*tpl->Root());
    // Take the template's pose relative to the hand, then leave the hand for the scene root.
    copy->GetTransform().SetParent(&GetTransform(), false);
    copy->GetTransform().SetParent(nullptr, true);
    m_deleteObj.emplace_back(copy);
    return copy;
}

void ObjChainsaw::OnTriggerEnterBlade(Collider& sourceCol, ComponentTriggerEvents::TagMap& dictionary)
{
    auto group = dictionary.find(GameDefine::OBJ_TAG_SWORD);
    if (group == dictionary.end()) return;
    for (Collider* h : group->second) {
        if (!h) continue;
        if (std::find(m_cutBladeCollider.begin(), m_cutBladeCollider.end(), Ref<Collider>(h)) != m_cutBladeCollider.end())
            continue;
        const Vec3 p = h->Bounds().ClosestPoint(sourceCol.GetTransform().Position());
        // Level steps (BLADE_OFFSET each) between the hazard and the blade's end.
        // Capped before the conversion, so a far-off hazard (or a broken pose) cannot overflow it.
        const float steps = std::fabs(m_blade->TopTrans()->Position().x - p.x) * 8.0f;
        const float cap = static_cast<float>(PartChainsawBlade::CHAINSAW_LEVEL_MAX);
        // A gap of 0.5 gives 4 steps; one of 0.1 gives 0.8 and so none. Such a near miss is not
        // recorded below, so the same hazard can still count on a later contact. A NaN fails the
        // comparison and also gives 0.
        const int32_t n = steps >= 1.0f ? static_cast<int32_t>(std::min(steps, cap)) : 0;
        if (n < 1) continue;

        // Only what the blade actually had can fly off, so a hazard near the hand of a long blade
        // never shows more levels than were lost.
        const int32_t before = m_blade->GetChainsawLevel();
        m_blade->AddChainsawLevel(-n, true);
        const int32_t removed = before - m_blade->GetChainsawLevel();

        if (removed > 0) {
            if (SceneObject* piece = MakeDebris(m_cutBladeTemplate)) {
                piece->GetTransform().SetPosition(m_blade->TopTrans()->Position() + Vec3(0.0f, 0.0f, -0.1f));
                if (auto* cut = piece->GetComponent<PartChainsawBlade>()) cut->Break(m_handType, removed);
            }
        }
        // Recorded even if no level was lost, so a hazard gets one try at the blade however often
        // it is touched again.
        m_cutBladeCollider.emplace_back(h);
        // One hazard per delivery.
        return;
    }
}

void ObjChainsaw::BreakBlade()
{
    if (SceneObject* debris = MakeDebris(m_breakBladeTemplate)) {
        const Vec3 base = m_runner ? m_runner->GetTransform().Position() : GetTransform().Position();
        debris->GetTransform().SetPosition(base + Vec3(0.0f, 0.7f, -0.1f));
        if (auto* pieces = debris->GetComponent<PartBreakChainsawBlade>()) pieces->Break(m_handType);
    }
    m_blade->AddChainsawLevel(-3, false);
    // Called after the level has dropped, so the runner works from the reduced value; the call
    // above leaves the looks untouched.
    if (m_runner) m_runner->AdjustChainsawLevel();
}

void ObjChainsaw::Drop()
{
    if (!GetComponent<Rigidbody>()) Object().AddComponent<Rigidbody>();
    // Triggers only report overlaps; as solid colliders they let the falling body come to rest on
    // the course.
    for (Collider* c : GetComponentsInChildren<Collider>(false)) c->SetTrigger(false);
}

} // namespace td
