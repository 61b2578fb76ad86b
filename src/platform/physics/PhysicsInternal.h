#pragma once
// Inside the physics module only: shape geometry, the world's records of colliders and bodies, and
// the Bullet world. Nothing outside src/platform/physics includes this header.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/MeshData.h"
#include "platform/core/ObjectPool.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/resources/ProjectSettings.h"

namespace td::physics_detail {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform ToBt(Vec3 p, Quat q) { return btTransform(ToBt(q), ToBt(p)); }

// Marks our own collision objects and shapes (user index), so callbacks never misread others.
inline constexpr int TAG_COLLIDER = 0x7D5101;
inline constexpr int TAG_BODY = 0x7D5102;

// Hulls of cut pieces come and go with the pieces: their lists take their memory from the object
// pool, so a piece hulled after one that was removed reuses its blocks.
struct ConvexHull {
    template <class T>
    using List = std::vector<T, pool::PoolAllocator<T>>;
    struct Face {
        Vec3 normal;  // outward, unit
        float offset = 0.0f;  // Dot(normal, x) == offset on the face's plane
        uint32_t first = 0, count = 0;  // the face's loop in loopIndices
    };
    List<Vec3> vertices;
    List<Face> faces;
    List<int> loopIndices;  // every face's vertex indices, counter-clockwise seen from outside
    float volume = 0.0f;
    Vec3 centroid;

    std::span<const int> Loop(const Face& f) const { return {loopIndices.data() + f.first, f.count}; }
    bool Solid() const { return volume > 1e-12f; }
    bool Inside(Vec3 p) const;
    bool Raycast(Vec3 o, Vec3 d, float maxDist, float& t, Vec3& n) const;
    Vec3 ClosestPoint(Vec3 p) const;
};

// A collider's shape in its own frame (its transform's world position and rotation, no scale):
// the scale and centre are already applied. Built once per shape key and scale, then shared by the
// collider's own queries and the world's Bullet objects.
struct ShapeGeom {
    enum class Kind { None, Box, Sphere, Capsule, Hull, Mesh };
    Kind kind = Kind::None;
    Vec3 center;
    Vec3 halfExtents;        // box
    float radius = 0.0f;     // sphere, capsule
    float halfSegment = 0.0f;  // capsule: half the distance between the cap centres
    int axis = 1;            // capsule
    std::shared_ptr<const ConvexHull> hull;
    std::shared_ptr<const MeshData> sourceMesh;  // keeps the keyed mesh alive
    std::vector<Vec3> meshVertices;  // non-convex mesh, scaled
    std::vector<int> meshIndices;
    Vec3 boundsMin, boundsMax;  // in the frame
    float volume = 0.0f;
    Vec3 centroid;  // in the frame

    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::unique_ptr<btCollisionShape> shape;
    btTransform shapeLocal = btTransform::getIdentity();  // shape placement in the frame

    ShapeGeom() = default;
    ShapeGeom(const ShapeGeom&) = delete;
    ShapeGeom& operator=(const ShapeGeom&) = delete;

    bool Raycast(Vec3 o, Vec3 d, float maxDist, float& t, Vec3& n) const;
    Vec3 ClosestPoint(Vec3 p) const;
};

std::shared_ptr<ShapeGeom> MakeBoxGeom(Vec3 center, Vec3 halfExtents);
std::shared_ptr<ShapeGeom> MakeSphereGeom(Vec3 center, float radius);
std::shared_ptr<ShapeGeom> MakeCapsuleGeom(Vec3 center, float radius, float halfSegment, int axis);
std::shared_ptr<ShapeGeom> MakeMeshGeom(const std::shared_ptr<const MeshData>& mesh, Vec3 center, Vec3 scale, bool convex);
// On: convex meshes are hulled by the physics library's own computer (the same hulls, slower).
void UseLibraryHullComputer(bool on);

struct BodyRec;

struct ColliderRec {
    Collider* collider = nullptr;  // null once the collider left; the record goes at the next flush
    uint64_t serial = 0;           // join order: pairs and reports follow it
    BodyRec* owner = nullptr;      // the attached body, if any
    bool trigger = false;
    bool member = false;  // part of the owner's compound (solid, on a body)
    int layer = 0;
    uint64_t chainHash = 0;  // members: from the collider up to its body; others: up to the root
    bool resolved = false;
    // Statics and triggers: world pose of the collider's frame. Members: pose in the body's pivot frame.
    Vec3 pos;
    Quat rot;
    Vec3 scale{1, 1, 1};
    std::shared_ptr<const ShapeGeom> geom;
    std::unique_ptr<btCollisionObject> object;  // statics and triggers only

    bool Alive() const { return collider != nullptr; }
    bool HasShape() const { return geom && geom->shape; }

    // Records come and go with colliders, so their memory comes from the object pool.
    static void* operator new(std::size_t n) { return pool::Allocate(n); }
    static void operator delete(void* p, std::size_t n) noexcept { pool::Free(p, n); }
};

struct BodyRec {
    // Records come and go with bodies, so their memory comes from the object pool.
    static void* operator new(std::size_t n) { return pool::Allocate(n); }
    static void operator delete(void* p, std::size_t n) noexcept { pool::Free(p, n); }

    Rigidbody* body = nullptr;  // null once the body left
    uint64_t serial = 0;
    std::unique_ptr<btRigidBody> rb;
    std::unique_ptr<btCompoundShape> compound;
    // Compound child order. Bodies come and go with cut pieces: the lists share the object pool.
    std::vector<ColliderRec*, pool::PoolAllocator<ColliderRec*>> members;
    Vec3 com;  // centre of mass in the pivot frame (the body object's position and rotation)
    bool compoundDirty = true;
    uint64_t chainHash = 0;
    Vec3 scale{1, 1, 1};       // lossy scale of the body's object when last placed
    uint32_t layerBits = 0;    // layers of the members
    uint32_t collideMask = 0;  // layers any member collides with
    // Settings as last given to Bullet.
    float mass = -1.0f;
    bool kinematic = false;
    bool gravity = true;
    RigidbodyConstraints constraints = RigidbodyConstraints::None;
    bool settingsApplied = false;
    // Continuous collision: radius of the sphere swept along each step's move (0: discrete), and
    // where the body's frame stood when the step began.
    float sweepRadius = 0.0f;
    btVector3 stepStart{0, 0, 0};
    // Requests for the next step.
    std::optional<Vec3> movePosition;
    std::optional<Quat> moveRotation;
    Vec3 force;         // world, newtons
    Vec3 acceleration;  // world units / s²
    Vec3 torque;
    Vec3 angularAcceleration;
    Vec3 velocityAtStepStart;
    bool movedThisStep = false;  // kinematic MovePosition/MoveRotation: written back after the step

    bool Alive() const { return body != nullptr; }
    btTransform PivotTransform() const;  // the object's pose as Bullet has it
    void SetPivotTransform(const btTransform& pivot, bool teleport);
};

struct PairKey {
    uint64_t lo = 0, hi = 0;
    bool operator<(const PairKey& o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
    bool operator==(const PairKey& o) const { return lo == o.lo && hi == o.hi; }
};

struct PairState {
    PairKey key;
    ColliderRec* a = nullptr;  // lower serial
    ColliderRec* b = nullptr;
    bool trigger = false;
    // Contact points, as seen by a (normals from b toward a): a run of the set's point list.
    uint32_t firstPoint = 0;
    uint32_t pointCount = 0;
};

// The pairs touching after one step, in key order, and their contact points. Two of these take
// turns from step to step, so their storage is made once.
struct ContactSet {
    std::vector<PairState> pairs;
    std::vector<ContactPoint> points;

    void Clear()
    {
        pairs.clear();
        points.clear();
    }
    bool Has(const PairKey& k) const;
};

// One contact point of a step as Bullet reports it, before the points are grouped by pair.
struct RawContact {
    PairKey key;
    uint32_t order = 0;  // points of one pair keep the order Bullet gave them
    ColliderRec* a = nullptr;
    ColliderRec* b = nullptr;
    bool trigger = false;
    ContactPoint point;
};

enum class ContactPhase { Enter, Stay, Exit };

// A report to be told to both sides of a pair once every report of the step is known.
struct ContactReport {
    ContactPhase phase = ContactPhase::Enter;
    bool trigger = false;
    Ref<Collider> a, b;
    ColliderRec* ra = nullptr;
    ColliderRec* rb = nullptr;
    uint32_t firstPoint = 0, pointCount = 0;  // in the touching set's points
    Vec3 velA, velB;
};

class PairFilter : public btOverlapFilterCallback {
public:
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
    const ProjectSettings* settings = nullptr;
};

struct WorldImpl {
    explicit WorldImpl(Scene& scene);
    ~WorldImpl();

    void AddCollider(Collider& c);
    void RemoveCollider(Collider& c);
    void AddBody(Rigidbody& b);
    void RemoveBody(Rigidbody& b);

    // Brings Bullet in line with the components: membership, shapes and poses moved by code.
    // Brings the Bullet world in line with the scene. A query's sync trusts the change count
    // (fields written directly, without a setter, are seen at the next step); a step's checks all.
    void Sync(bool forQuery = false);
    void Step(float dt);

    // Every hit nearest first into `all`, and/or the nearest into `nearest`; whether anything was hit.
    bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask, bool hitTriggers,
                 std::vector<RaycastHit>* all, RaycastHit* nearest);

    Scene& scene;
    const ProjectSettings& settings;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    PairFilter filter;

    std::vector<std::unique_ptr<ColliderRec>> colliders;  // join order
    std::vector<std::unique_ptr<BodyRec>> bodies;         // join order
    uint64_t nextSerial = 1;
    bool structureDirty = true;
    uint64_t syncedChanges = ~0ull;  // Transform::ChangeCount() at the last Sync
    bool deadRecords = false;
    bool dispatching = false;
    int64_t stepCount = 0;
    ContactSet touching;  // pairs that touched at the last step
    ContactSet gathered;  // the step's pairs while they are being gathered
    std::vector<RawContact> rawContacts;
    std::vector<ContactReport> reports;
    // What Tell hands to listeners, refilled for each report.
    std::vector<Ref<Component>> listeners;
    std::vector<ContactPoint> reportPoints;
    Collision collision;

    // Ray-cast scratch lists, kept for their storage.
    struct RayFound {
        uint64_t serial = 0;
        RaycastHit hit;
    };
    std::vector<const btCollisionObject*> rayObjects;
    std::vector<ColliderRec*> rayRecs;
    std::vector<RayFound> rayFound;
    Vec3 gravity;

    void ApplySettings(BodyRec& r);
    // Continuous bodies that went through something solid this step are put back where they met it.
    void SweepContinuousBodies();
    void RemoveObject(ColliderRec& r);
    void Flush();

private:
    void ResolveCollider(ColliderRec& r);
    void PlaceObject(ColliderRec& r);
    void RebuildCompound(BodyRec& b);
    void PrepareStep(float dt);
    void WriteBack();
    void DropPairs(const ColliderRec* r);
    void UnresolveOwnedBy(const BodyRec* b);
    void WakeTouchingStatics();
    void WakeTouching(const ColliderRec* r);
    void GatherContacts();
    void Dispatch();
    void Tell(const ContactReport& rep, bool fromB);
    ColliderRec* ResolvePoint(const btCollisionObject* obj, int childIndex) const;
    BodyRec* FindBody(const Rigidbody* rb) const;
};

// Hash of the transforms from t up to (not including) stop, or to the root; changes whenever any of
// them changes its local values or the chain itself changes.
uint64_t ChainHash(const Transform* t, const Transform* stop);

} // namespace td::physics_detail
