#pragma once
// Colliders: the shapes physics and ray casts see.
//
// A collider belongs to the nearest enabled Rigidbody on its own object or an ancestor and joins
// that body's compound shape; with no body above it, it is static. A trigger collider never pushes
// anything: it follows its object and reports what overlaps it. The transform's lossy scale scales
// every shape. Disabling a collider (or its object) takes it out of physics.

#include <cstdint>
#include <memory>

#include "platform/core/Math.h"
#include "platform/core/MeshData.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class MeshFilter;
class Rigidbody;
class PhysicsWorld;
struct RaycastHit;

namespace physics_detail {
struct ShapeGeom;
struct ColliderRec;
struct WorldImpl;
} // namespace physics_detail

// Axis-aligned box in world space.
struct Bounds {
    Vec3 center;
    Vec3 extents;  // half the size

    Bounds() = default;
    Bounds(Vec3 c, Vec3 size) : center(c), extents(size * 0.5f) {}

    Vec3 Size() const { return extents * 2.0f; }
    void SetSize(Vec3 s) { extents = s * 0.5f; }
    Vec3 Min() const { return center - extents; }
    Vec3 Max() const { return center + extents; }
    void SetMinMax(Vec3 min, Vec3 max)
    {
        extents = (max - min) * 0.5f;
        center = min + extents;
    }
    // The point of the box nearest to p; p itself when inside.
    Vec3 ClosestPoint(Vec3 p) const;
    bool Contains(Vec3 p) const;
    // Touching boxes intersect.
    bool Intersects(const Bounds& o) const;
    void Encapsulate(Vec3 p);
    void Encapsulate(const Bounds& b);
    float SqrDistance(Vec3 p) const { return (ClosestPoint(p) - p).SqrMagnitude(); }
};

// What decides a collider's shape apart from its scale; physics rebuilds the shape when it changes.
struct ColliderShapeKey {
    int kind = 0;
    Vec3 center;
    Vec3 size;
    float radius = 0.0f;
    float height = 0.0f;
    int direction = 0;
    const void* mesh = nullptr;
    unsigned meshVersion = 0;
    bool convex = false;

    bool operator==(const ColliderShapeKey& o) const
    {
        return kind == o.kind && center.Exactly(o.center) && size.Exactly(o.size) && radius == o.radius &&
               height == o.height && direction == o.direction && mesh == o.mesh &&
               meshVersion == o.meshVersion && convex == o.convex;
    }
};

class Collider : public Component {
public:
    static void Reflect(TypeBuilder<Collider>& t);
    ~Collider() override;

    bool IsTrigger() const { return m_isTrigger; }
    void SetTrigger(bool trigger)
    {
        m_isTrigger = trigger;
        Transform::NoteChange();
    }

    // The body this collider moves with: the nearest enabled Rigidbody on its object or above it.
    Rigidbody* AttachedRigidbody() const;

    // World-space box around the shape as its transform is now.
    td::Bounds Bounds() const;
    // The point of the shape (surface or inside) nearest to the position; the position itself when
    // it lies inside. Non-convex meshes answer with the nearest point of their surface.
    Vec3 ClosestPoint(Vec3 position) const;
    // This collider alone, as its transform is now. Rays that start inside a volume do not hit it.
    bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnRemove() override;
    // A copy of a template takes the template's shape, building it for the template first: every
    // later copy (a restart, the same piece placed again) then joins physics without building one.
    void OnCopied(const Component& original) override;

    bool m_isTrigger = false;
    Vec3 m_center;  // in the collider's local (scaled) space

    // Engine side: the shape description and its cached geometry.
    virtual ColliderShapeKey ShapeKey() const = 0;
    std::shared_ptr<const physics_detail::ShapeGeom> Geometry(Vec3 lossyScale) const;
    // Colliders whose shape key and scale are the same share one shape. For tests and tools: how
    // many shapes have been built in the process, and how many entries the table of shared shapes
    // holds (live or not yet swept).
    static uint64_t ShapesBuilt();
    static size_t SharedShapeEntries();
    // Off: every collider builds its own shape, as before shapes were shared (the benchmark's
    // "before"). The same game either way, only slower.
    static void SetShapeSharing(bool on);
    // On: convex mesh shapes are hulled by the physics library's own hull computer rather than by
    // our faster copy of it (the benchmark's "before"); the shapes are the same bit for bit.
    static void SetLibraryHullComputer(bool on);
    // Whether Geometry(lossyScale) would give `geom`, without building or sharing anything.
    bool GeometryIs(Vec3 lossyScale, const physics_detail::ShapeGeom* geom) const
    {
        return m_geom && m_geom.get() == geom && m_geomScale.Exactly(lossyScale) && ShapeKey() == m_geomKey;
    }

protected:
    virtual std::shared_ptr<const physics_detail::ShapeGeom> BuildGeometry(const ColliderShapeKey& key,
                                                                           Vec3 lossyScale) const = 0;

private:
    friend struct physics_detail::WorldImpl;
    friend class PhysicsWorld;
    PhysicsWorld* m_world = nullptr;
    physics_detail::ColliderRec* m_rec = nullptr;

    mutable std::shared_ptr<const physics_detail::ShapeGeom> m_geom;
    mutable ColliderShapeKey m_geomKey;
    mutable Vec3 m_geomScale;
};

class BoxCollider : public Collider {
public:
    static void Reflect(TypeBuilder<BoxCollider>& t);
    Vec3 Size() const { return m_size; }
    void SetSize(Vec3 s) { m_size = s; }

    Vec3 m_size{1, 1, 1};

    ColliderShapeKey ShapeKey() const override;

protected:
    std::shared_ptr<const physics_detail::ShapeGeom> BuildGeometry(const ColliderShapeKey& key,
                                                                   Vec3 lossyScale) const override;
};

class SphereCollider : public Collider {
public:
    static void Reflect(TypeBuilder<SphereCollider>& t);
    float Radius() const { return m_radius; }
    void SetRadius(float r) { m_radius = r; }

    float m_radius = 0.5f;

    ColliderShapeKey ShapeKey() const override;

protected:
    std::shared_ptr<const physics_detail::ShapeGeom> BuildGeometry(const ColliderShapeKey& key,
                                                                   Vec3 lossyScale) const override;
};

class CapsuleCollider : public Collider {
public:
    static void Reflect(TypeBuilder<CapsuleCollider>& t);

    float m_radius = 0.5f;
    float m_height = 2.0f;  // end to end, caps included
    int m_direction = 1;    // axis of the capsule: 0 = X, 1 = Y, 2 = Z

    ColliderShapeKey ShapeKey() const override;

protected:
    std::shared_ptr<const physics_detail::ShapeGeom> BuildGeometry(const ColliderShapeKey& key,
                                                                   Vec3 lossyScale) const override;
};

// Shape from a mesh: the one given with SetMesh, else the mesh of the object's MeshFilter.
// Convex: the hull of the mesh's vertices. Non-convex: the triangles themselves, which only static
// colliders and kinematic bodies may use (a dynamic body leaves such a collider out).
class MeshCollider : public Collider {
public:
    static void Reflect(TypeBuilder<MeshCollider>& t);

    void SetMesh(std::shared_ptr<const MeshData> mesh)
    {
        m_mesh = std::move(mesh);
        Transform::NoteChange();
    }
    // The mesh in use: the one set, else the MeshFilter's; may be null.
    std::shared_ptr<const MeshData> Mesh() const;
    bool Convex() const { return m_convex; }
    void SetConvex(bool convex)
    {
        m_convex = convex;
        Transform::NoteChange();
    }

    void OnCopied(const Component& original) override;

    bool m_convex = false;

    ColliderShapeKey ShapeKey() const override;

protected:
    std::shared_ptr<const physics_detail::ShapeGeom> BuildGeometry(const ColliderShapeKey& key,
                                                                   Vec3 lossyScale) const override;

private:
    MeshFilter* Filter() const;

    std::shared_ptr<const MeshData> m_mesh;
    mutable Ref<MeshFilter> m_filter;
};

} // namespace td
