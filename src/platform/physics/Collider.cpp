#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>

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
    for (const SceneObject* o = &Object(); o; o = o->ParentObject())
        for (auto& c : o->Components())
            if (auto* rb = ComponentCast<Rigidbody>(c.get()); rb && rb->IsAlive() && rb->Enabled()) return rb;
    return nullptr;
}

std::shared_ptr<const ShapeGeom> Collider::Geometry(Vec3 lossyScale) const
{
    ColliderShapeKey key = ShapeKey();
    if (!m_geom || !(key == m_geomKey) || !m_geomScale.Exactly(lossyScale)) {
        m_geom = BuildGeometry(key, lossyScale);
        m_geomKey = key;
        m_geomScale = lossyScale;
    }
    return m_geom;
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
    Vec3 local = Quat::Inverse(rot) * (position - pos);
    return pos + rot * g->ClosestPoint(local);
}

bool Collider::Raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit) const
{
    Vec3 d = direction.Normalized();
    if (d == Vec3::Zero() || !(maxDistance >= 0.0f)) return false;
    const Transform& t = GetTransform();
    Vec3 pos = t.Position();
    Quat rot = t.Rotation();
    Quat inv = Quat::Inverse(rot);
    auto g = Geometry(t.LossyScale());
    float dist;
    Vec3 n;
    if (!g->Raycast(inv * (origin - pos), inv * d, maxDistance, dist, n)) return false;
    hit.point = origin + d * dist;
    hit.normal = rot * n;
    hit.distance = dist;
    hit.collider = const_cast<Collider*>(this);
    hit.rigidbody = AttachedRigidbody();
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
    ColliderShapeKey k;
    k.kind = KIND_BOX;
    k.center = m_center;
    k.size = m_size;
    return k;
}

std::shared_ptr<const ShapeGeom> BoxCollider::BuildGeometry(const ColliderShapeKey& key, Vec3 s) const
{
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
    int axis = Mathf::Clamp(key.direction, 0, 2);
    Vec3 a = Abs(s);
    float along = a[axis];
    float across = std::fmax(a[(axis + 1) % 3], a[(axis + 2) % 3]);
    float r = std::fabs(key.radius) * across;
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
        k.meshVersion = f->Version() + 1;
    }
    return k;
}

std::shared_ptr<const ShapeGeom> MeshCollider::BuildGeometry(const ColliderShapeKey& key, Vec3 s) const
{
    return physics_detail::MakeMeshGeom(Mesh(), Vec3::Scale(key.center, s), s, key.convex);
}

} // namespace td
