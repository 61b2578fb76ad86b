#include "gameplay/MeshSliceManager.h"

#include <algorithm>
#include <array>
#include <map>

#include "gameplay/ObjBase002.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "platform/slicer/SliceTarget.h"

namespace td {

TD_REGISTER_COMPONENT(MeshSliceManager)

void MeshSliceManager::Reflect(TypeBuilder<MeshSliceManager>& t) { ReflectSingleton(t); }

int MeshSliceManager::SliceID() { return ++_sliceId; }

void MeshSliceManager::OnCreate()
{
    SingletonComponent::OnCreate();
    if (Instance() != this) return;
    m_hitLayerMask = static_cast<int>(LayerMask::GetMask("Default"));
}

namespace {

IdGuardedSliceTarget* FindTarget(SceneObject* obj)
{
    for (SceneObject* o = obj; o; o = o->ParentObject())
        for (auto& c : o->Components())
            if (auto* t = dynamic_cast<IdGuardedSliceTarget*>(c.get()); t && c->IsAlive()) return t;
    return nullptr;
}

// The pieces of an object that was already cut, in this blade pass by a neighbour's request or
// in an earlier one, are not cut again: a second plane through them would only shave slivers off
// and hand their course object a second finish.
bool AlreadyCut(IdGuardedSliceTarget* t)
{
    auto* c = dynamic_cast<Component*>(t);
    const ObjBase002* o = c ? c->Object().GetComponent<ObjBase002>() : nullptr;
    return o && (o->IsSliced() || o->IsBlowUp());
}

} // namespace

bool MeshSliceManager::LineSlice(int sliceId, Vec3 startPos, Vec3 endPos, Vec3 rayVec, float length, FinishCallback onFinish)
{
    const Vec3 d = endPos - startPos;
    const float len = d.Magnitude();
    const Vec3 u = len > 0.00001f ? d / len : Vec3::Zero();
    const Vec3 mid = startPos + d * 0.5f;
    const float h = len * 0.5f;

    // The midpoint first, then outwards in sevenths of the half length, plus side before minus
    // side; the probe nearest startPos is never cast.
    std::array<Vec3, 14> origins;
    size_t probes = 0;
    origins[probes++] = mid;
    for (int k = 1; k <= 7; ++k) {
        float s = h * (static_cast<float>(k) / 7.0f) * 0.9999f;
        origins[probes++] = mid + u * s;
        if (k < 7) origins[probes++] = mid - u * s;
    }

    // Taken out of the member for the call: a target's slice reports back before it returns, and
    // a second request made from there gets a list of its own.
    std::vector<IdGuardedSliceTarget*> targets = std::move(m_targets);
    targets.clear();
    for (const Vec3& origin : origins) {
        Physics::RaycastAll(origin, rayVec, m_rayHits, length, m_hitLayerMask);
        for (const RaycastHit& hit : m_rayHits) {
            SceneObject* obj = hit.rigidbody ? &hit.rigidbody->Object() : &hit.collider->Object();
            IdGuardedSliceTarget* t = FindTarget(obj);
            if (t && !AlreadyCut(t) && std::find(targets.begin(), targets.end(), t) == targets.end())
                targets.push_back(t);
        }
        if (!targets.empty()) break;
    }
    const bool any = !targets.empty();
    if (any) {
        const Plane plane = Plane::FromNormalAndPoint(Vec3::Cross(rayVec, u).Normalized(), mid);
        for (IdGuardedSliceTarget* t : targets) {
            Ref<Component> target(dynamic_cast<Component*>(t));
            t->Slice(plane, sliceId, [onFinish, target](const SliceOutcome& o) {
                if (onFinish) onFinish(target ? &target->Object() : nullptr, o.positive.Get(), o.negative.Get());
            });
        }
    }
    targets.clear();
    if (targets.capacity() > m_targets.capacity()) m_targets = std::move(targets);
    return any;
}

void MeshSliceManager::ColliderAdjustment(SceneObject* obj)
{
    if (!obj) return;
    std::map<const MeshRenderer*, std::vector<Collider*>> groups;
    std::vector<Collider*> removal;
    for (Collider* c : obj->GetComponentsInChildren<Collider>(true)) {
        if (auto* r = c->Object().GetComponent<MeshRenderer>())
            groups[r].push_back(c);
        else
            removal.push_back(c);
    }
    // Tree order stands in for the engine's object ids: the first collider of a group stays.
    for (auto& [renderer, list] : groups)
        for (size_t i = 1; i < list.size(); ++i) removal.push_back(list[i]);
    for (Collider* c : removal) Destroy(c);
}

void MeshSliceManager::OnLateUpdate()
{
    Physics::ReserveRaycastHits(m_rayHits);
    if (m_targets.capacity() < m_rayHits.capacity()) m_targets.reserve(m_rayHits.capacity());
    auto list = std::move(m_reserveColliderAdjust);
    m_reserveColliderAdjust.clear();
    for (auto& o : list) ColliderAdjustment(o.Get());
}

} // namespace td

