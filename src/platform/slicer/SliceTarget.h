#pragma once
// The sliceable-object side of the mesh slicer: what a component hands in (a request with a plane
// and the colliders to rebuild) and what comes back (the two pieces).
//
// A slice keeps the cut object as the negative-side piece (same identity and components, now
// holding only what lies on the negative side of the plane) and makes the positive-side piece as a
// new copy of it under the same parent. The callback runs exactly once per slice, on the main
// thread, after both pieces exist.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class Collider;

// Points p with Dot(normal, p) + distance == 0; positive side where it is > 0.
struct Plane {
    Vec3 normal{0, 1, 0};
    float distance = 0.0f;

    Plane() = default;
    Plane(Vec3 n, float d) : normal(n), distance(d) {}
    static Plane FromNormalAndPoint(Vec3 n, Vec3 point)
    {
        Vec3 u = n.Normalized();
        return {u, -Vec3::Dot(u, point)};
    }
    float GetDistanceToPoint(Vec3 p) const { return Vec3::Dot(normal, p) + distance; }
    bool GetSide(Vec3 p) const { return GetDistanceToPoint(p) > 0.0f; }
};

struct SliceOutcome {
    bool sliced = false;
    std::any userData;
    Ref<SceneObject> negative;
    Ref<SceneObject> positive;
};

using SliceCallback = std::function<void(const SliceOutcome&)>;

// Cuts the components of an object that follow its shape (its colliders) along with its meshes.
class ComponentHandler {
public:
    virtual ~ComponentHandler() = default;
    // Called once both pieces exist. `positive` is the copy; colliders are matched by position in
    // the tree. Returns false when the colliders cannot be cut.
    virtual bool Apply(SceneObject& negative, SceneObject& positive) = 0;
};

// For objects without a skeleton: each given collider is rebuilt on both pieces as the convex hull
// of its piece of the object's mesh, so physics and ray casts see what is drawn.
class StaticPieceHandler : public ComponentHandler {
public:
    StaticPieceHandler(SceneObject& obj, const Plane& plane, std::vector<Collider*> colliders);
    bool Apply(SceneObject& negative, SceneObject& positive) override;

private:
    Ref<SceneObject> m_object;
    Plane m_plane;
    std::vector<Ref<Collider>> m_colliders;
};

struct SliceRequest {
    std::shared_ptr<ComponentHandler> handler;
    Plane plane;
    std::any userData;
};

// Sits on an object while a slice of it is being worked on or applied.
class SliceInProgress : public Component {
};

class SliceTargetBase : public Component {
public:
    static void Reflect(TypeBuilder<SliceTargetBase>& t);

    // Starts slicing this object along the plane (world space).
    void Slice(const Plane& plane, SliceCallback callback);

    // Per-object settings from the data.
    std::string m_cutFaceMaterial;    // material of the new cut faces (required)
    bool m_useWorkerThread = false;    // divide the meshes off the main thread
    bool m_deferredApply = false;      // apply the result after the frame's updates

protected:
    virtual std::unique_ptr<SliceRequest> PrepareData(const Plane& plane);
    virtual void OnSliceFinished(const SliceOutcome& outcome) {}

private:
    friend class SliceSystem;
};

// Sliceable components that accept at most one request per slice id.
class IdGuardedSliceTarget {
public:
    virtual ~IdGuardedSliceTarget() = default;
    virtual void Slice(const Plane& plane, int sliceId, SliceCallback callback) = 0;
};

} // namespace td
