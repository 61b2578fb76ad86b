#pragma once
// One chainsaw in the runner's hand. Every frame it sweeps its blade's cutting edge with ray casts
// along the path the blade travelled since the previous frame, follows each course object the
// blade is inside and, as soon as the blade has come out of one, asks it to be cut along the
// blade's path. It also takes the blows: a blade hazard cuts the blade short, a dangerous pillar
// breaks it, and a dead runner drops it.

#include <cstdint>
#include <utility>
#include <vector>

#include "gameplay/GameDefine.h"
#include "gameplay/ObjBase.h"
#include "motion/ComponentTriggerEvent.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/resources/Resources.h"

namespace td {

class ComponentTriggerEvents;
class ComponentWaitTimer;
class LerpController;
class ObjBase002;
class ObjBoard;
class ObjRunner;
class PartChainsawBlade;
struct StageBounds;

class ObjChainsaw : public ObjBase {
public:
    static void Reflect(TypeBuilder<ObjChainsaw>& t);

    static constexpr float FRAME_SEC = 1.0f / 60.0f;
    static constexpr float CUT_EFF_LIFETIME = 0.35f;
    static constexpr float CUT_EFF_INTERVAL = 0.1f;
    static constexpr float BLADE_BREAK_INTERVAL = 1.5f;
    static constexpr float BLADE_BREAK_WARNING = 0.75f;
    const Rgba COLOR_DARK_GRAY{0.0f, 0.0f, 0.0f, 1.0f};

    // One collider the blade is inside.
    class CuttingObj {
    public:
        CuttingObj(ObjBase002* _obj, Vec3 _startPos) : obj(_obj), hitPos{_startPos}, isHit(true) {}
        // The same, filling a list kept from an earlier entry.
        CuttingObj(ObjBase002* _obj, Vec3 _startPos, std::vector<Vec3>&& storage)
            : obj(_obj), hitPos(std::move(storage)), isHit(true)
        {
            hitPos.assign(1, _startPos);
        }
        Ref<ObjBase002> obj;
        std::vector<Vec3> hitPos;  // never empty
        bool isHit;
    };

    void SetRunner(ObjRunner* run);
    // Room in the lists kept through an attempt for what the stage holds: the boards being passed,
    // the hazards met, the debris made (one piece per hazard collider and per dangerous pillar).
    void ReserveForStage(const StageBounds& stage);
    int32_t GetChainsawLevel() const;
    bool IsCutting() const { return !m_cuttingObjects.empty(); }
    bool IsBladeLost() const;
    void AddChainsawLevel(int32_t add, bool updateLooks = true);
    void SetChainsawLevel(int32_t level, bool useLerp = false);
    void StopBladeAnm();
    void PlayBladeAnm();
    void Drop();
    void BreakBlade();

    PartChainsawBlade* GetBlade() const { return m_blade.Get(); }
    GameDefine::Direction GetHandType() const { return m_handType; }

    void OnStart() override;
    void OnUpdate() override;
    void OnLateUpdate() override;
    void OnRemove() override;

    // Configuration.
    AssetRef<Template> m_breakBladeTemplate;
    AssetRef<Template> m_cutBladeTemplate;
    Ref<PartChainsawBlade> m_blade;
    GameDefine::Direction m_handType = GameDefine::Direction::Right;
    Ref<SceneObject> m_baseTrans;
    Ref<ComponentTriggerEvents> m_trgEvents;

protected:
    void PlayCuttingSE(const CuttingObj& obj);
    void StopCuttingSE(const CuttingObj& obj);

    // Keyed by the collider the rays hit, in the order the blade entered them, so a run never
    // depends on where colliders sit in memory. A handful of entries at most: looked up by scan.
    std::vector<std::pair<Ref<Collider>, CuttingObj>> m_cuttingObjects;
    // Hit lists of finished entries and the finished entries' indices, kept for their storage.
    static constexpr size_t SPARE_HIT_LISTS = 8;
    static constexpr size_t HIT_LIST_ROOM = 256;  // four rays a frame for a second
    std::vector<std::vector<Vec3>> m_spareHitLists;
    std::vector<size_t> m_doneEntries;
    Ray m_bladeRay;
    // One blade ray's hits, kept for their storage; the physics world gives the list room for
    // every collider it has room for at the first cast, before the run.
    std::vector<RaycastHit> m_rayHits;
    std::vector<Vec3> m_sliceLine;  // the two points of the cut asked for, kept for their storage
    Vec3 m_bladeDirVec;
    Vec3 m_prevPos;
    float m_bladeBreakSec = 0.0f;
    Ref<ObjRunner> m_runner;
    float m_cutEffectCount = 0.0f;
    std::vector<Ref<SceneObject>> m_deleteObj;
    std::vector<Ref<ObjBoard>> m_passingCheckTargetBoard;
    Ref<LerpController> m_changeChainsawLevelLerp;
    Ref<ComponentWaitTimer> m_changeChainsawLevelTimer;
    std::vector<Ref<Collider>> m_cutBladeCollider;

private:
    void OnTriggerEnterBlade(Collider& sourceCol, TriggerTagMap& dictionary);
    SceneObject* MakeDebris(const AssetRef<Template>& tpl);
};

} // namespace td
