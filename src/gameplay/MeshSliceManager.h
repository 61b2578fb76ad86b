#pragma once
// Hands out slice ids and turns a blade swept along a segment into one slice request for each
// sliceable object the blade touches.

#include <functional>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/Physics.h"
#include "services/SingletonComponent.h"

namespace td {

class IdGuardedSliceTarget;

class MeshSliceManager : public SingletonComponent<MeshSliceManager> {
public:
    static void Reflect(TypeBuilder<MeshSliceManager>& t);

    // Called once per finished slice with the object that was asked to cut itself (absent if it
    // went away meanwhile) and its two pieces. One blade pass may cut several objects, so the
    // first argument says whose pieces these are.
    using FinishCallback = std::function<void(SceneObject* target, SceneObject* positive, SceneObject* negative)>;

    // A new id: the first is 1. Shared by the whole process, never reset.
    static int SliceID();

    bool LineSlice(int sliceId, Vec3 startPos, Vec3 endPos, Vec3 rayVec, float length, FinishCallback onFinish);
    void ColliderAdjustment(SceneObject* obj);

    void OnCreate() override;
    void OnLateUpdate() override;

    std::vector<Ref<SceneObject>> m_reserveColliderAdjust;
    int m_hitLayerMask = 0;

private:
    // One probe's hits and the targets found, kept for their storage. Both have room for one entry
    // per collider the world has room for (no probe meets more), taken in OnLateUpdate: the probes
    // run when a blade comes out of an object, in a running frame, and the world's list grows in
    // the frame a stage is built, whose late update follows.
    std::vector<RaycastHit> m_rayHits;
    std::vector<IdGuardedSliceTarget*> m_targets;
    static inline int _sliceId = 0;
};

} // namespace td
