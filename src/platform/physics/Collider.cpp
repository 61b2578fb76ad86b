#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/core/MeshFilter.h"
#include "platform/physics/PhysicsInternal.h"
#include "platform/physics/PhysicsWorld.h"

namespace td {

TD_REGISTER_COMPONENT(Collider)
TD_REGISTER_COMPONENT(BoxCollider)
TD_REGISTER_COMPONENT(SphereCollider)
TD_REGISTER_COMPONENT(CapsuleCollider)
TD_REGISTER_COMPONENT(MeshCollider)

using physics_detail::ShapeGeom;

namespace {

float MaxAbs(Vec3 v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }
Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Starts at 1 so that a default key, whose kind is 0, equals none that a collider here produces.
enum ShapeKind { KIND_BOX = 1, KIND_SPHERE, KIND_CAPSULE, KIND_MESH };

} // namespace

// ---- Bounds ---------------------------------------------------------------------------------------

Vec3 Bounds::ClosestPoint(Vec3 p) const
{
    Vec3 lo = Min(), hi = Max();
    return {Mathf::Clamp(p.x, lo.x, hi.x), Mathf::Clamp(p.y, lo.y, hi.y), Mathf::Clamp(p.z, lo.z, hi.z)};
}

bool Bounds::Contains(Vec3 p) const
{
    Vec3 lo = Min(), hi = Max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool Bounds::Intersects(const Bounds& o) const
{
    Vec3 a0 = Min(), a1 = Max(), b0 = o.Min(), b1 = o.Max();
    return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
}

// There is no empty state: the box grows from what it already covers. Seed it with the first point
// of a set, or its old centre stays inside the result.
void Bounds::Encapsulate(Vec3 p) { SetMinMax(Vec3::Min(Min(), p), Vec3::Max(Max(), p)); }

void Bounds::Encapsulate(const Bounds& b)
{
    SetMinMax(Vec3::Min(Min(), b.Min()), Vec3::Max(Max(), b.Max()));
}

// ---- Collider -------------------------------------------------------------------------------------

void Collider::Reflect(TypeBuilder<Collider>& t)
{
    t.Field("m_isTrigger", &Collider::m_isTrigger);
    t.Field("m_center", &Collider::m_center);
}

Collider::~Collider()
{
    if (m_world) m_world->Unregister(*this);
}

void Collider::OnEnable()
{
    // An object outside any scene, such as a template, has no world to join, so its collider stays
    // unregistered.
    if (Scene* s = Object().GetScene()) s->GetSystem<PhysicsWorld>().Register(*this);
}

void Collider::OnDisable()
{
    if (m_world) m_world->Unregister(*this);
}

void Collider::OnRemove()
{
    if (m_world) m_world->Unregister(*this);
}

Rigidbody* Collider::AttachedRigidbody() const
{
    // The search starts at the collider's own object. A disabled or dead body does not end it: the
    // walk goes on to the next component, then to the parent.
    for (const SceneObject* o = &Object(); o; o = o->ParentObject())
        for (auto& c : o->Components())
            if (auto* rb = ComponentCast<Rigidbody>(c.get()); rb && rb->IsAlive() && rb->Enabled()) return rb;
    return nullptr;
}

namespace {

// Shapes by what they are built from. A shape is a pure function of its key and scale, so every
// collider of a kind, size and scale (each pillar of a stage, every copy of a template) can use
// the same one; building a convex hull costs a quarter of a millisecond. The map holds no shape
// alive: an entry lasts while some collider (or template) uses its shape. A mesh key is the mesh
// itself, which its shape keeps alive, so the address cannot come back as another mesh while the
// entry is live; the filter's version only tells a collider its mesh was replaced.
struct SharedShapeKey {
    ColliderShapeKey key;
    Vec3 scale;
};

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

struct SharedShapeHash {
    size_t operator()(const SharedShapeKey& k) const
    {
        // FNV-1a steps, taken a word at a time. Each field mixed in here must also be compared in
        // SharedShapeEqual, or keys that compare equal could hash apart and never find each other.
        uint64_t h = 0xCBF29CE484222325ull;
        auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
        const ColliderShapeKey& s = k.key;
        mix(static_cast<uint64_t>(s.kind));
        for (float f : {s.center.x, s.center.y, s.center.z, s.size.x, s.size.y, s.size.z, s.radius, s.height,
                        k.scale.x, k.scale.y, k.scale.z})
            mix(Bits(f));
        mix(static_cast<uint64_t>(s.direction));
        mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s.mesh)));
        mix(s.convex ? 1u : 0u);
        return static_cast<size_t>(h);
    }
};

// Bit for bit, as the hash sees them: 0 and -0 are two keys (two equal shapes, no harm done).
struct SharedShapeEqual {
    bool operator()(const SharedShapeKey& a, const SharedShapeKey& b) const
    {
        const ColliderShapeKey &x = a.key, &y = b.key;
        auto same = [](Vec3 p, Vec3 q) { return Bits(p.x) == Bits(q.x) && Bits(p.y) == Bits(q.y) && Bits(p.z) == Bits(q.z); };
        return x.kind == y.kind && same(x.center, y.center) && same(x.size, y.size) && Bits(x.radius) == Bits(y.radius) &&
               Bits(x.height) == Bits(y.height) && x.direction == y.direction && x.mesh == y.mesh &&
               x.convex == y.convex && same(a.scale, b.scale);
    }
};

struct SharedShapes {
    // Entries come and go with the shapes of cut pieces; their nodes come from the object pool.
    std::unordered_map<SharedShapeKey, std::weak_ptr<const ShapeGeom>, SharedShapeHash, SharedShapeEqual,
                       pool::PoolAllocator<std::pair<const SharedShapeKey, std::weak_ptr<const ShapeGeom>>>>
        byKey;
    size_t pruneAt = 64;
    uint64_t built = 0;
    bool on = true;

    // Entries whose shape is gone are dropped once the map has doubled since the last sweep, so
    // the map stays within twice the shapes in use (sliced pieces each bring a new mesh).
    void Prune()
    {
        if (byKey.size() < pruneAt) return;
        std::erase_if(byKey, [](const auto& e) { return e.second.expired(); });
        // If 50 of 64 entries survive a sweep, the next one comes at 100; if 10 survive, the floor
        // of 64 applies. Doubling keeps the cost of sweeping small per insertion.
        pruneAt = std::max<size_t>(64, byKey.size() * 2);
    }
};

// Main thread only, like every collider query and the world itself.
SharedShapes& Shapes()
{
    static SharedShapes shapes;
    return shapes;
}

} // namespace

uint64_t Collider::ShapesBuilt() { return Shapes().built; }

size_t Collider::SharedShapeEntries() { return Shapes().byKey.size(); }

// Switching off leaves the table and the shapes colliders already hold as they are; only later
// lookups and insertions are skipped.
void Collider::SetShapeSharing(bool on) { Shapes().on = on; }

void Collider::SetLibraryHullComputer(bool on) { physics_detail::UseLibraryHullComputer(on); }

std::shared_ptr<const ShapeGeom> Collider::Geometry(Vec3 lossyScale) const
{
    ColliderShapeKey key = ShapeKey();
    // The usual case ends here, without hashing: same settings, same mesh version, same scale.
    if (!m_geom || !(key == m_geomKey) || !m_geomScale.Exactly(lossyScale)) {
        SharedShapeKey shared{key, lossyScale};
        // The version stays in m_geomKey, where it forces this lookup after a mesh change, but not
        // in the shared key, so filters at different versions still share a shape for the same
        // mesh.
        shared.key.meshVersion = 0;
        SharedShapes& shapes = Shapes();
        auto it = shapes.on ? shapes.byKey.find(shared) : shapes.byKey.end();
        // The lock fails when the last user of the shape has gone but its entry has not been
        // swept. The new shape then refills that entry instead of adding a second.
        std::shared_ptr<const ShapeGeom> geom = it != shapes.byKey.end() ? it->second.lock() : nullptr;
        if (!geom) {
            geom = BuildGeometry(key, lossyScale);
            ++shapes.built;
            if (shapes.on && it != shapes.byKey.end()) {
                it->second = geom;
            } else if (shapes.on) {
                // Sweeping erases entries and may invalidate iterators, so it runs only in this
                // branch, where no entry was found and `it` is not used again.
                shapes.Prune();
                shapes.byKey.emplace(shared, geom);
            }
        }
        m_geom = std::move(geom);
        m_geomKey = key;
        m_geomScale = lossyScale;
    }
    return m_geom;
}

void Collider::OnCopied(const Component& original)
{
    if (!Shapes().on) return;
    const auto& from = static_cast<const Collider&>(original);
    // Only a template's colliders: a live one has its shape already if it is in use, and a copy
    // of a live object is usually changed right after (a sliced piece takes a new mesh).
    if (!from.Object().GetScene()) from.Geometry(from.GetTransform().LossyScale());
    m_geom = from.m_geom;
    m_geomKey = from.m_geomKey;
    m_geomScale = from.m_geomScale;
}

td::Bounds Collider::Bounds() const
{
    const Transform& t = GetTransform();
    Vec3 pos = t.Position();
    Quat rot = t.Rotation();
    auto g = Geometry(t.LossyScale());
    if (g->kind == ShapeGeom::Kind::None) return td::Bounds(pos, Vec3::Zero());
    Vec3 c = (g->boundsMin + g->boundsMax) * 0.5f;
    Vec3 e = (g->boundsMax - g->boundsMin) * 0.5f;
    // Each world half-extent sums what the three rotated local axes contribute to it. Half-extents
    // (2, 1, 1) turned 90 degrees about Z give (1, 2, 1); a cube of half-extent 1 turned 45
    // degrees gives about 1.41 in X and Y. The result encloses the rotated local box, so it can be
    // looser than the shape itself.
    Vec3 ax = Abs(rot * Vec3::Right()), ay = Abs(rot * Vec3::Up()), az = Abs(rot * Vec3::Forward());
    Vec3 we = ax * e.x + ay * e.y + az * e.z;
    return td::Bounds(pos + rot * c, we * 2.0f);
}

Vec3 Collider::ClosestPoint(Vec3 position) const
{
    const Transform& t = GetTransform();
    Vec3 pos = t.Position();
    Quat rot = t.Rotation();
    auto g = Geometry(t.LossyScale());
    if (g->kind == ShapeGeom::Kind::None) return position;
    // The scale is already built into the shape, so undoing translation and rotation is enough and
    // distances stay in world units.
    Vec3 local = Quat::Inverse(rot) * (position - pos);
    return pos + rot * g->ClosestPoint(local);
}

bool Collider::Raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit) const
{
    Vec3 d = direction.Normalized();
    // Written as a negated comparison so that a NaN distance is refused too.
    if (d == Vec3::Zero() || !(maxDistance >= 0.0f)) return false;
    const Transform& t = GetTransform();
    Vec3 pos = t.Position();
    Quat rot = t.Rotation();
    Quat inv = Quat::Inverse(rot);
    auto g = Geometry(t.LossyScale());
    float dist;
    Vec3 n;
    // A miss leaves `hit` untouched. The direction has unit length and rotation keeps lengths, so
    // the local distance is also the world distance.
    if (!g->Raycast(inv * (origin - pos), inv * d, maxDistance, dist, n)) return false;
    hit.point = origin + d * dist;
    hit.normal = rot * n;
    hit.distance = dist;
    hit.collider = const_cast<Collider*>(this);
    hit.rigidbody = AttachedRigidbody();
    // With a body, the transform reported is the body's, which may be an ancestor of the object
    // hit; hit.collider still names the exact collider.
    hit.transform = hit.rigidbody ? &hit.rigidbody->GetTransform() : &GetTransform();
    return true;
}

// ---- Primitives -----------------------------------------------------------------------------------

void BoxCollider::Reflect(TypeBuilder<BoxCollider>& t)
{
    t.Base<Collider>();
    t.Field("m_size", &BoxCollider::m_size);
}

ColliderShapeKey BoxCollider::ShapeKey() const
{
    // Fields a box does not use keep their defaults, so boxes with the same settings get the same
    // key. The other kinds do likewise.
    ColliderShapeKey k;
    k.kind = KIND_BOX;
    k.center = m_center;
    k.size = m_size;
    return k;
}

std::shared_ptr<const ShapeGeom> BoxCollider::BuildGeometry(const ColliderShapeKey& key, Vec3 s) const
{
    // A negative scale mirrors the centre but must not turn the half-size negative: size (2, 2, 2)
    // at scale (-1, 1, 3) gives half-extents (1, 1, 3).
    return physics_detail::MakeBoxGeom(Vec3::Scale(key.center, s), Abs(Vec3::Scale(key.size, s)) * 0.5f);
}

void SphereCollider::Reflect(TypeBuilder<SphereCollider>& t)
{
    t.Base<Collider>();
    t.Field("m_radius", &SphereCollider::m_radius);
}

ColliderShapeKey SphereCollider::ShapeKey() const
{
    ColliderShapeKey k;
    k.kind = KIND_SPHERE;
    k.center = m_center;
    k.radius = m_radius;
    return k;
}

std::shared_ptr<const ShapeGeom> SphereCollider::BuildGeometry(const ColliderShapeKey& key, Vec3 s) const
{
    // A sphere cannot stretch, so the largest axis decides: radius 0.5 at scale (1, -4, 2) becomes
    // 2.
    return physics_detail::MakeSphereGeom(Vec3::Scale(key.center, s), std::fabs(key.radius) * MaxAbs(s));
}

void CapsuleCollider::Reflect(TypeBuilder<CapsuleCollider>& t)
{
    t.Base<Collider>();
    t.Field("m_radius", &CapsuleCollider::m_radius);
    t.Field("m_height", &CapsuleCollider::m_height);
    t.Field("m_direction", &CapsuleCollider::m_direction);
}

ColliderShapeKey CapsuleCollider::ShapeKey() const
{
    ColliderShapeKey k;
    k.kind = KIND_CAPSULE;
    k.center = m_center;
    k.radius = m_radius;
    k.height = m_height;
    k.direction = m_direction;
    return k;
}

std::shared_ptr<const ShapeGeom> CapsuleCollider::BuildGeometry(const ColliderShapeKey& key, Vec3 s) const
{
    // Clamped because the direction indexes the scale below. The key keeps the raw value, so
    // out-of-range directions get entries of their own.
    int axis = Mathf::Clamp(key.direction, 0, 2);
    Vec3 a = Abs(s);
    float along = a[axis];
    float across = std::fmax(a[(axis + 1) % 3], a[(axis + 2) % 3]);
    float r = std::fabs(key.radius) * across;
    // Half the straight part between the caps. Radius 0.5, height 2 along Y at scale (1, 3, 2)
    // gives r = 1 and half = 3 - 1 = 2. When the height is less than two radii the straight part
    // is 0 and a sphere remains.
    float half = std::fmax(0.0f, std::fabs(key.height) * along * 0.5f - r);
    return physics_detail::MakeCapsuleGeom(Vec3::Scale(key.center, s), r, half, axis);
}

// ---- Mesh -----------------------------------------------------------------------------------------

void MeshCollider::Reflect(TypeBuilder<MeshCollider>& t)
{
    t.Base<Collider>();
    t.Field("m_convex", &MeshCollider::m_convex);
}

MeshFilter* MeshCollider::Filter() const
{
    // Looked up on first use and kept; while no filter is held, each call searches again.
    if (!m_filter) m_filter = Ref<MeshFilter>(GetComponent<MeshFilter>());
    return m_filter.Get();
}

std::shared_ptr<const MeshData> MeshCollider::Mesh() const
{
    if (m_mesh) return m_mesh;
    if (MeshFilter* f = Filter()) return f->Mesh();
    return nullptr;
}

void MeshCollider::OnCopied(const Component& original)
{
    Collider::OnCopied(original);
    // The mesh is not among the reflected fields, so it is carried over by hand.
    m_mesh = static_cast<const MeshCollider&>(original).m_mesh;
}

ColliderShapeKey MeshCollider::ShapeKey() const
{
    ColliderShapeKey k;
    k.kind = KIND_MESH;
    k.center = m_center;
    k.convex = m_convex;
    if (m_mesh) {
        k.mesh = m_mesh.get();
    } else if (MeshFilter* f = Filter()) {
        k.mesh = f->Mesh().get();
        // A mesh set directly leaves the version at 0. Adding 1 makes a filter at version 0 read
        // as 1, so changing between the two sources changes the key even for the same mesh.
        k.meshVersion = f->Version() + 1;
    }
    return k;
}

std::shared_ptr<const ShapeGeom> MeshCollider::BuildGeometry(const ColliderShapeKey& key, Vec3 s) const
{
    // The key holds only a bare address, so the owning pointer is fetched again. It matches the
    // key because Geometry takes the key and builds in one go; it may be null.
    return physics_detail::MakeMeshGeom(Mesh(), Vec3::Scale(key.center, s), s, key.convex);
}

} // namespace td
