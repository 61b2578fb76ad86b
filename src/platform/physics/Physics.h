#pragma once
// Scene queries and layer masks, over the current scene's physics.
//
// Queries see every enabled collider where its transform is now: moves made in code since the last
// physics step are pushed into physics before the query runs (as Physics::SyncTransforms() does).
// Colliders left out of physics (a non-convex mesh on a dynamic body, an empty mesh) are not hit.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace td {

class Collider;
class Rigidbody;
class Transform;

enum class QueryTriggerInteraction {
    UseGlobal = 0,  // the project setting queriesHitTriggers
    Ignore = 1,
    Collide = 2,
};

// One ray hit. The pointers are valid until the objects are removed; keep Ref<> across frames.
struct RaycastHit {
    Vec3 point;
    Vec3 normal;  // of the surface hit, facing the ray
    float distance = 0.0f;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;  // the collider's body, if it has one
    Transform* transform = nullptr;  // the body's transform, else the collider's
};

class Physics {
public:
    static constexpr int IGNORE_RAYCAST_LAYER = 2;
    static constexpr int ALL_LAYERS = -1;
    static constexpr int DEFAULT_RAYCAST_LAYERS = ~(1 << IGNORE_RAYCAST_LAYER);
    static constexpr float INFINITE_DISTANCE = std::numeric_limits<float>::infinity();

    // The nearest hit along the ray within maxDistance; the direction need not be unit length.
    static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = INFINITE_DISTANCE,
                        int layerMask = DEFAULT_RAYCAST_LAYERS,
                        QueryTriggerInteraction queryTriggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = INFINITE_DISTANCE,
                        int layerMask = DEFAULT_RAYCAST_LAYERS,
                        QueryTriggerInteraction queryTriggers = QueryTriggerInteraction::UseGlobal);
    // Every collider the ray passes into, once each at its nearest hit, nearest first.
    static std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance = INFINITE_DISTANCE,
                                              int layerMask = DEFAULT_RAYCAST_LAYERS,
                                              QueryTriggerInteraction queryTriggers = QueryTriggerInteraction::UseGlobal);
    // The same hits written into `hits` (cleared first), whose storage the caller keeps from call to
    // call; the count. The list is first given room for as many hits as the world has room for
    // colliders (ReserveRaycastHits), so a query made every frame allocates nothing while the world
    // does not grow.
    static size_t RaycastAll(Vec3 origin, Vec3 direction, std::vector<RaycastHit>& hits,
                             float maxDistance = INFINITE_DISTANCE, int layerMask = DEFAULT_RAYCAST_LAYERS,
                             QueryTriggerInteraction queryTriggers = QueryTriggerInteraction::UseGlobal);
    // Gives a kept hit list room for one hit per collider the current scene's world has room for:
    // no ray meets more. For a caller whose first cast would come in a running frame, to take the
    // room in a frame that builds instead. Nothing happens when the list has that room already.
    static void ReserveRaycastHits(std::vector<RaycastHit>& hits);

    // Pushes transform changes made since the last step into physics; dynamic bodies moved in code
    // are put there and keep their velocity.
    static void SyncTransforms();

    static Vec3 Gravity();
    static void SetGravity(Vec3 g);
};

// Layer masks by the layer names of the current scene's project settings.
class LayerMask {
public:
    template <class... Names>
    static int GetMask(const Names&... names)
    {
        return GetMask(std::vector<std::string>{std::string(names)...});
    }
    static int GetMask(const std::vector<std::string>& names);
    static int NameToLayer(const std::string& name);  // -1 when unknown
    static std::string LayerToName(int layer);        // empty when unnamed
};

} // namespace td
