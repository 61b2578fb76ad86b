#pragma once
// The scene's rigid-body world: scene.GetSystem<PhysicsWorld>(). Colliders and bodies join it
// when enabled and leave when disabled or removed.
//
// One fixed step (OnFixedStep):
//   1. transforms moved by code since the last step are pushed into physics (teleports; dynamic
//      bodies keep their velocity), then pending MovePosition/MoveRotation, forces and drag;
//   2. one simulation step of exactly dt;
//   3. the pose of every dynamic body (and of a kinematic one moved by MovePosition) is written
//      back to its transform;
//   4. contact reports: trigger and collision enter, then stay, then exit, pairs in the order the
//      colliders joined the world, each pair told to both sides. A pair reports only when at least
//      one side has a body; solid pairs only when at least one side is a dynamic body (kinematic
//      against static or kinematic is silent, a trigger against anything with a body is not); the
//      layer collision matrix filters every pair; colliders of one body never pair. A collider
//      leaving physics (disabled, deactivated, removed) ends its contacts without an exit report.
//      Reports go to the enabled components of the collider's object, then to those of its body's
//      object when that is another object. A listener may remove or switch off anything: reports
//      for colliders gone by then are dropped.
//
// Contacts are those found at the start of the step, on the poses after step 1: a trigger on a
// moving body overlaps what it overlapped where the body was when the step began.
//
// The same scene built and stepped the same way gives the same poses, bit for bit: no randomness,
// every list walked in a fixed order.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/physics/Physics.h"

namespace td {

class Collider;
class Rigidbody;

namespace physics_detail {
struct WorldImpl;
}

class PhysicsWorld : public SceneSystem {
public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    void OnFixedStep(float dt) override;
    void OnComponentRemoved(Component& c) override;

    void Register(Collider& c);
    void Unregister(Collider& c);
    void Register(Rigidbody& b);
    void Unregister(Rigidbody& b);

    void SyncTransforms();
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                                       QueryTriggerInteraction queryTriggers);
    // Appends the hits, nearest first, to `hits` (cleared first), a list the caller keeps: it is
    // given ReserveRaycastHits's room first.
    void RaycastAll(Vec3 origin, Vec3 direction, std::vector<RaycastHit>& hits, float maxDistance, int layerMask,
                    QueryTriggerInteraction queryTriggers);
    // Room in `hits` for one hit per collider this world has room for (its collider list's
    // capacity, which grows only in frames where colliders join): a ray meets each collider once
    // at most, so a kept list with this room never grows while the world does not. 56 bytes a
    // collider; a few hundred colliders in a stage.
    void ReserveRaycastHits(std::vector<RaycastHit>& hits) const;
    // The nearest hit only, without gathering the others.
    bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                 QueryTriggerInteraction queryTriggers);

    Vec3 Gravity() const;
    void SetGravity(Vec3 g);

    // Counters for tests and tools.
    int64_t StepCount() const;
    int ColliderCount() const;
    int BodyCount() const;

    physics_detail::WorldImpl& Impl() { return *m_impl; }

private:
    std::unique_ptr<physics_detail::WorldImpl> m_impl;
};

} // namespace td
