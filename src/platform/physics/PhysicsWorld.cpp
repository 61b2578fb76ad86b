#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsInternal.h"
#include "platform/physics/Rigidbody.h"

namespace td {

namespace physics_detail {

namespace {

// Solid contacts within this gap count as touching: a body resting on the ground hovers within
// the solver's tolerance rather than exactly on it.
constexpr float SOLID_TOUCH_GAP = 0.002f;
// Triggers report overlap only, surfaces that merely meet included.
constexpr float TRIGGER_TOUCH_GAP = 0.0f;
// Rays longer than this are cut short before the broadphase sees them.
constexpr float MAX_RAY = 1.0e5f;

uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

Vec3 LinearFactor(RigidbodyConstraints c)
{
    return {HasFlag(c, RigidbodyConstraints::FreezePositionX) ? 0.0f : 1.0f,
            HasFlag(c, RigidbodyConstraints::FreezePositionY) ? 0.0f : 1.0f,
            HasFlag(c, RigidbodyConstraints::FreezePositionZ) ? 0.0f : 1.0f};
}

Vec3 AngularFactor(RigidbodyConstraints c)
{
    return {HasFlag(c, RigidbodyConstraints::FreezeRotationX) ? 0.0f : 1.0f,
            HasFlag(c, RigidbodyConstraints::FreezeRotationY) ? 0.0f : 1.0f,
            HasFlag(c, RigidbodyConstraints::FreezeRotationZ) ? 0.0f : 1.0f};
}

uint32_t LayerBit(int layer) { return (layer >= 0 && layer < 32) ? (1u << layer) : 0u; }

uint32_t CollideMask(const ProjectSettings& s, int layer)
{
    return (layer >= 0 && layer < 32) ? s.collides[static_cast<size_t>(layer)] : 0u;
}

// What one side of a broadphase pair is, for the pair filter.
struct Side {
    BodyRec* body = nullptr;      // the pair side is a body's compound
    ColliderRec* single = nullptr;  // the pair side is a static or trigger collider
};

Side SideOf(const btCollisionObject* o)
{
    Side s;
    if (!o) return s;
    if (o->getUserIndex() == TAG_BODY)
        s.body = static_cast<BodyRec*>(o->getUserPointer());
    else if (o->getUserIndex() == TAG_COLLIDER)
        s.single = static_cast<ColliderRec*>(o->getUserPointer());
    return s;
}

} // namespace

uint64_t ChainHash(const Transform* t, const Transform* stop)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (; t && t != stop; t = t->Parent()) {
        h = Mix(h, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t)));
        h = Mix(h, t->Version());
    }
    return Mix(h, t ? 1u : 2u);  // whether the chain still reaches its stop
}

btTransform BodyRec::PivotTransform() const
{
    return rb->getWorldTransform() * btTransform(btQuaternion::getIdentity(), -ToBt(com));
}

void BodyRec::SetPivotTransform(const btTransform& pivot, bool teleport)
{
    btTransform wt = pivot * btTransform(btQuaternion::getIdentity(), ToBt(com));
    rb->setWorldTransform(wt);
    if (teleport) rb->setInterpolationWorldTransform(wt);
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const
{
    Side a = SideOf(static_cast<const btCollisionObject*>(proxy0->m_clientObject));
    Side b = SideOf(static_cast<const btCollisionObject*>(proxy1->m_clientObject));
    if ((!a.body && !a.single) || (!b.body && !b.single)) return false;

    auto ownerOf = [](const Side& s) { return s.body ? s.body : s.single->owner; };
    auto isTrigger = [](const Side& s) { return s.single && s.single->trigger; };
    auto dynamicSolid = [](const Side& s) { return s.body && !s.body->kinematic; };
    BodyRec* oa = ownerOf(a);
    BodyRec* ob = ownerOf(b);
    if (!oa && !ob) return false;             // nothing moves: static pairs stay silent
    if (oa && oa == ob) return false;         // parts of one body never touch each other
    if (!isTrigger(a) && !isTrigger(b) && !dynamicSolid(a) && !dynamicSolid(b)) return false;

    uint32_t bitsA = a.body ? a.body->layerBits : LayerBit(a.single->layer);
    uint32_t bitsB = b.body ? b.body->layerBits : LayerBit(b.single->layer);
    uint32_t maskA = a.body ? a.body->collideMask : CollideMask(*settings, a.single->layer);
    return (maskA & bitsB) != 0 && bitsA != 0;
}

// ---- World ----------------------------------------------------------------------------------------

WorldImpl::WorldImpl(Scene& s)
    : scene(s),
      settings(s.Settings()),
      dispatcher(&config),
      world(&dispatcher, &broadphase, &solver, &config),
      gravity(s.Settings().gravity)
{
    filter.settings = &settings;
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    // Room for a busy step's contacts, so the steps of a running stage do not grow these lists.
    constexpr size_t CONTACT_ROOM = 256;
    for (ContactSet* set : {&touching, &gathered}) {
        set->pairs.reserve(CONTACT_ROOM);
        set->points.reserve(CONTACT_ROOM);
    }
    rawContacts.reserve(CONTACT_ROOM);
    reports.reserve(CONTACT_ROOM);
    reportPoints.reserve(CONTACT_ROOM);
    listeners.reserve(16);
    collision.contacts.reserve(CONTACT_ROOM);
    world.setGravity(ToBt(gravity));
    // Static objects sleep and are re-boxed by hand when they move.
    world.setForceUpdateAllAabbs(false);
}

WorldImpl::~WorldImpl()
{
    for (auto& r : colliders) {
        RemoveObject(*r);
        if (r->collider) {
            r->collider->m_world = nullptr;
            r->collider->m_rec = nullptr;
        }
    }
    for (auto& b : bodies) {
        if (b->rb && b->rb->isInWorld()) world.removeRigidBody(b->rb.get());
        if (b->body) {
            b->body->m_world = nullptr;
            b->body->m_rec = nullptr;
        }
    }
}

BodyRec* WorldImpl::FindBody(const Rigidbody* rb) const
{
    if (!rb || !rb->m_rec || !rb->m_rec->Alive()) return nullptr;
    return rb->m_rec;
}

void WorldImpl::AddCollider(Collider& c)
{
    auto rec = std::make_unique<ColliderRec>();
    rec->collider = &c;
    rec->serial = nextSerial++;
    c.m_rec = rec.get();
    colliders.push_back(std::move(rec));
    // A ray meets at most every collider: the ray casts' lists grow with the world's list, in the
    // frame a collider joins (a stage's build, a cut), not in the running frames that cast.
    if (rayRecs.capacity() < colliders.capacity()) {
        rayObjects.reserve(colliders.capacity());
        rayRecs.reserve(colliders.capacity());
        rayFound.reserve(colliders.capacity());
    }
    structureDirty = true;  // unresolved: the next pass resolves it
}

void WorldImpl::RemoveCollider(Collider& c)
{
    ColliderRec* r = c.m_rec;
    c.m_rec = nullptr;
    if (!r) return;
    WakeTouching(r);
    DropPairs(r);
    RemoveObject(*r);
    if (r->member && r->owner) r->owner->compoundDirty = true;
    r->collider = nullptr;
    deadRecords = true;
    structureDirty = true;
}

void WorldImpl::UnresolveOwnedBy(const BodyRec* b)
{
    for (auto& r : colliders)
        if (r->Alive() && r->owner == b) r->resolved = false;
    structureDirty = true;
}

void WorldImpl::AddBody(Rigidbody& b)
{
    auto rec = std::make_unique<BodyRec>();
    rec->body = &b;
    rec->serial = nextSerial++;
    rec->compound = std::make_unique<btCompoundShape>(false, 0);
    Transform& t = b.GetTransform();
    btRigidBody::btRigidBodyConstructionInfo info(b.m_isKinematic ? 0.0f : std::fmax(b.m_mass, 1e-7f), nullptr,
                                                  rec->compound.get(), btVector3(0, 0, 0));
    rec->rb = std::make_unique<btRigidBody>(info);
    rec->rb->setUserIndex(TAG_BODY);
    rec->rb->setUserPointer(rec.get());
    rec->rb->setFlags(rec->rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    rec->SetPivotTransform(ToBt(t.Position(), t.Rotation()), true);
    rec->chainHash = ChainHash(&t, nullptr);
    rec->scale = t.LossyScale();
    b.m_rec = rec.get();
    BodyRec* r = rec.get();
    bodies.push_back(std::move(rec));
    ApplySettings(*r);
    if (!b.m_isKinematic) {
        r->rb->setLinearVelocity(ToBt(Vec3::Scale(b.m_velocity, LinearFactor(b.m_constraints))));
        r->rb->setAngularVelocity(ToBt(Vec3::Scale(b.m_angularVelocity, AngularFactor(b.m_constraints))));
    }
    // The colliders at and below the body may belong to it now; nothing else can.
    b.Object().VisitTree(true, [](const SceneObject& o) {
        for (auto& comp : o.Components())
            if (auto* c = ComponentCast<Collider>(comp.get()); c && c->m_rec) c->m_rec->resolved = false;
        return true;
    });
    structureDirty = true;
}

void WorldImpl::RemoveBody(Rigidbody& b)
{
    BodyRec* r = b.m_rec;
    b.m_rec = nullptr;
    if (!r) return;
    // The body keeps its motion for when it comes back.
    b.m_velocity = FromBt(r->rb->getLinearVelocity());
    b.m_angularVelocity = FromBt(r->rb->getAngularVelocity());
    if (r->rb->isInWorld()) world.removeRigidBody(r->rb.get());
    r->body = nullptr;
    deadRecords = true;
    // Its colliders go to the next body above them, or become static, before the record goes.
    UnresolveOwnedBy(r);
}

void WorldImpl::RemoveObject(ColliderRec& r)
{
    if (!r.object) return;
    world.removeCollisionObject(r.object.get());
    r.object.reset();
}

void WorldImpl::ApplySettings(BodyRec& r)
{
    Rigidbody& b = *r.body;
    btRigidBody& rb = *r.rb;
    bool kinematicChanged = !r.settingsApplied || b.m_isKinematic != r.kinematic;
    if (kinematicChanged) {
        r.kinematic = b.m_isKinematic;
        if (r.kinematic) {
            rb.setCollisionFlags((rb.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT));
            rb.forceActivationState(DISABLE_DEACTIVATION);
            rb.setLinearVelocity(btVector3(0, 0, 0));
            rb.setAngularVelocity(btVector3(0, 0, 0));
        } else {
            rb.setCollisionFlags(rb.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            rb.forceActivationState(ACTIVE_TAG);
            rb.setDeactivationTime(0);
        }
        // Pair filtering and which meshes may join depend on the mode.
        r.compoundDirty = true;
        if (r.settingsApplied) UnresolveOwnedBy(&r);
        r.mass = -1.0f;
    }
    float mass = r.kinematic ? 0.0f : std::fmax(b.m_mass, 1e-7f);
    if (mass != r.mass) {
        r.mass = mass;
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f && r.compound->getNumChildShapes() > 0) {
            r.compound->calculateLocalInertia(mass, inertia);
        } else if (mass > 0.0f) {
            // A body whose colliders are all off (a thrown piece that flies through everything) still
            // turns under torque: it gets the inertia of a solid ball half a unit across.
            inertia = btVector3(1, 1, 1) * (0.4f * mass * 0.25f * 0.25f);
        }
        rb.setMassProps(mass, inertia);
        rb.updateInertiaTensor();
    }
    if (!r.settingsApplied || b.m_constraints != r.constraints) {
        r.constraints = b.m_constraints;
        rb.setLinearFactor(ToBt(LinearFactor(r.constraints)));
        rb.setAngularFactor(ToBt(AngularFactor(r.constraints)));
        rb.setLinearVelocity(rb.getLinearVelocity() * rb.getLinearFactor());
        rb.setAngularVelocity(rb.getAngularVelocity() * rb.getAngularFactor());
    }
    bool gravityOn = b.m_useGravity && !r.kinematic;
    if (!r.settingsApplied || gravityOn != r.gravity || !FromBt(rb.getGravity()).Exactly(gravityOn ? gravity : Vec3::Zero())) {
        r.gravity = gravityOn;
        rb.setGravity(gravityOn ? ToBt(gravity) : btVector3(0, 0, 0));
    }
    // The swept sphere fits inside the body's narrowest side. (Bullet's own motion clamping
    // passes over compound shapes, which every body here is.)
    r.sweepRadius = 0.0f;
    if (b.m_collisionDetectionMode == CollisionDetectionMode::Continuous && r.compound->getNumChildShapes() > 0) {
        btVector3 lo, hi;
        r.compound->getAabb(btTransform::getIdentity(), lo, hi);
        const btVector3 size = hi - lo;
        const float radius = 0.4f * std::fmin(size.x(), std::fmin(size.y(), size.z()));
        if (std::isfinite(radius) && radius > 0.0f) r.sweepRadius = radius;
    }
    r.settingsApplied = true;
}

void WorldImpl::ResolveCollider(ColliderRec& r)
{
    Collider& c = *r.collider;
    Transform& t = c.GetTransform();
    BodyRec* owner = FindBody(c.AttachedRigidbody());
    Vec3 scale = t.LossyScale();
    std::shared_ptr<const ShapeGeom> geom = c.Geometry(scale);
    bool trigger = c.IsTrigger();
    int layer = c.Object().Layer();
    // Triangle meshes never join a compound: contact points inside one would name triangles, not
    // the compound's children. On a kinematic body such a mesh follows the body as its own object;
    // a dynamic body leaves it out.
    const bool soup = geom->kind == ShapeGeom::Kind::Mesh;
    bool member = owner && !trigger && geom->shape && !soup;
    bool leftOut = owner && !trigger && soup && !owner->body->m_isKinematic;

    Vec3 pos;
    Quat rot;
    if (member) {
        // From the local values up to the body, not from world poses: the result does not pick up
        // rounding noise as the body moves, so an unchanged member never rebuilds the compound.
        const Transform* stop = &owner->body->GetTransform();
        Vec3 p;
        Quat q = Quat::Identity();
        for (const Transform* x = &t; x && x != stop; x = x->Parent()) {
            p = x->LocalRotation() * Vec3::Scale(x->LocalScale(), p) + x->LocalPosition();
            q = x->LocalRotation() * q;
        }
        pos = Vec3::Scale(stop->LossyScale(), p);
        rot = q;
    } else {
        pos = t.Position();
        rot = t.Rotation();
    }

    bool wasMember = r.resolved && r.member;
    bool memberChanged = !wasMember || owner != r.owner || !pos.Exactly(r.pos) || !rot.Exactly(r.rot) ||
                         geom != r.geom || layer != r.layer;
    if (wasMember && (!member || memberChanged) && r.owner) r.owner->compoundDirty = true;
    if (member && memberChanged) owner->compoundDirty = true;
    bool objectChanged = !r.resolved || geom != r.geom || trigger != r.trigger || layer != r.layer ||
                         owner != r.owner || member != r.member;

    r.owner = owner;
    r.member = member;
    r.trigger = trigger;
    r.layer = layer;
    r.geom = geom;
    r.scale = scale;
    r.pos = pos;
    r.rot = rot;
    r.resolved = true;
    r.chainHash = member ? ChainHash(&t, &owner->body->GetTransform()) : ChainHash(&t, nullptr);

    // Bodies resting on a collider that moves or changes must not sleep on in mid-air.
    if (!member && !trigger) WakeTouching(&r);
    if (member || leftOut || !geom->shape) {
        RemoveObject(r);
        return;
    }
    if (!r.object || objectChanged) {
        RemoveObject(r);
        r.object = std::make_unique<btCollisionObject>();
        r.object->setCollisionShape(geom->shape.get());
        r.object->setUserIndex(TAG_COLLIDER);
        r.object->setUserPointer(&r);
        int flags = 0;
        if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        flags |= owner ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
        r.object->setCollisionFlags(flags);
        r.object->setWorldTransform(ToBt(pos, rot) * geom->shapeLocal);
        world.addCollisionObject(r.object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        // Objects that follow a body stay awake so their pairs are always tested.
        r.object->forceActivationState(owner ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
        world.updateSingleAabb(r.object.get());
        return;
    }
    PlaceObject(r);
}

void WorldImpl::PlaceObject(ColliderRec& r)
{
    if (!r.object) return;
    r.object->setWorldTransform(ToBt(r.pos, r.rot) * r.geom->shapeLocal);
    world.updateSingleAabb(r.object.get());
}

void WorldImpl::RebuildCompound(BodyRec& b)
{
    b.compoundDirty = false;
    btRigidBody& rb = *b.rb;
    btTransform pivot = b.PivotTransform();
    if (rb.isInWorld()) world.removeRigidBody(&rb);

    b.members.clear();
    b.layerBits = 0;
    b.collideMask = 0;
    float volume = 0.0f;
    Vec3 weighted, plain;
    for (auto& c : colliders) {
        if (!c->Alive() || !c->member || c->owner != &b) continue;
        b.members.push_back(c.get());
        b.layerBits |= LayerBit(c->layer);
        b.collideMask |= CollideMask(settings, c->layer);
        Vec3 centroid = c->pos + c->rot * c->geom->centroid;
        weighted += centroid * c->geom->volume;
        plain += centroid;
        volume += c->geom->volume;
    }
    if (b.members.empty())
        b.com = Vec3::Zero();
    else
        b.com = volume > 1e-12f ? weighted / volume : plain / static_cast<float>(b.members.size());

    auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b.members.size()));
    for (ColliderRec* m : b.members)
        compound->addChildShape(btTransform(ToBt(m->rot), ToBt(m->pos - b.com)) * m->geom->shapeLocal,
                                m->geom->shape.get());
    rb.setCollisionShape(compound.get());
    b.compound = std::move(compound);
    b.SetPivotTransform(pivot, true);
    b.mass = -1.0f;  // inertia follows the new shape
    ApplySettings(b);

    int flags = rb.getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (b.members.empty()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    rb.setCollisionFlags(flags);
    world.addRigidBody(&rb, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    rb.setGravity(b.gravity ? ToBt(gravity) : btVector3(0, 0, 0));  // adding may have reset it
    if (b.kinematic) rb.forceActivationState(DISABLE_DEACTIVATION);
    world.updateSingleAabb(&rb);
}

void WorldImpl::Sync(bool forQuery)
{
    // Queries come many to a frame; between two of them usually nothing has moved, and then no
    // transform chain needs walking.
    const uint64_t changes = Transform::ChangeCount();
    const bool moved = changes != syncedChanges;
    syncedChanges = changes;
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.Alive()) continue;
        ApplySettings(b);
        if (!moved) continue;
        Transform& t = b.body->GetTransform();
        uint64_t h = ChainHash(&t, nullptr);
        if (h == b.chainHash) continue;
        b.chainHash = h;
        Vec3 s = t.LossyScale();
        if (!s.Exactly(b.scale)) {
            b.scale = s;
            UnresolveOwnedBy(&b);  // every member's shape scales with it
        }
        // Moved by code: a teleport; a dynamic body keeps its velocity.
        b.SetPivotTransform(ToBt(t.Position(), t.Rotation()), true);
        b.rb->activate(true);
        if (b.rb->isInWorld()) world.updateSingleAabb(b.rb.get());
    }

    // Colliders that joined, or whose body came, went or changed, are marked unresolved; the
    // others are looked at only when something moved. A collider joining no longer re-places
    // every other one.
    const bool changed = structureDirty;
    structureDirty = false;
    if (changed) WakeTouchingStatics();
    for (size_t i = 0; i < colliders.size() && (changed || moved || !forQuery); ++i) {
        ColliderRec& r = *colliders[i];
        if (!r.Alive()) continue;
        if (r.resolved) {
            const Transform& t = r.collider->GetTransform();
            const Transform* stop = (r.member && r.owner && r.owner->Alive()) ? &r.owner->body->GetTransform() : nullptr;
            bool same = r.collider->IsTrigger() == r.trigger && r.collider->Object().Layer() == r.layer && r.geom &&
                        r.collider->GeometryIs(r.scale, r.geom.get()) && (!moved || ChainHash(&t, stop) == r.chainHash);
            if (same) continue;
        }
        ResolveCollider(r);
    }

    for (auto& bp : bodies)
        if (bp->Alive() && bp->compoundDirty) RebuildCompound(*bp);

    if (!dispatching) Flush();
}

void WorldImpl::Flush()
{
    if (!deadRecords) return;
    deadRecords = false;
    colliders.erase(std::remove_if(colliders.begin(), colliders.end(), [](auto& r) { return !r->Alive(); }),
                    colliders.end());
    // A dead body's former members were re-resolved before this point; nothing refers to it now.
    bodies.erase(std::remove_if(bodies.begin(), bodies.end(), [](auto& b) { return !b->Alive(); }), bodies.end());
}

void WorldImpl::PrepareStep(float dt)
{
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.Alive()) continue;
        btRigidBody& rb = *b.rb;
        b.velocityAtStepStart = b.kinematic ? Vec3::Zero() : FromBt(rb.getLinearVelocity());
        b.movedThisStep = false;
        if (b.movePosition || b.moveRotation) {
            btTransform pivot = b.PivotTransform();
            if (b.movePosition) pivot.setOrigin(ToBt(*b.movePosition));
            if (b.moveRotation) pivot.setRotation(ToBt(*b.moveRotation));
            // A kinematic body travels there within the step (Bullet derives its velocity from the
            // gap); a dynamic one is put there and keeps its velocity.
            b.SetPivotTransform(pivot, !b.kinematic);
            b.movedThisStep = b.kinematic;
            b.movePosition.reset();
            b.moveRotation.reset();
            rb.activate(true);
            world.updateSingleAabb(&rb);
        }
        if (b.kinematic) {
            b.force = b.acceleration = b.torque = b.angularAcceleration = Vec3::Zero();
            continue;
        }
        Vec3 force = b.force + b.acceleration * b.mass;
        if (!force.Exactly(Vec3::Zero())) rb.applyCentralForce(ToBt(force));
        if (!b.torque.Exactly(Vec3::Zero())) rb.applyTorque(ToBt(b.torque));
        if (!b.angularAcceleration.Exactly(Vec3::Zero()))
            rb.setAngularVelocity(rb.getAngularVelocity() + ToBt(b.angularAcceleration * dt) * rb.getAngularFactor());
        b.force = b.acceleration = b.torque = b.angularAcceleration = Vec3::Zero();
        float drag = b.body->m_drag, angularDrag = b.body->m_angularDrag;
        if (drag > 0.0f) rb.setLinearVelocity(rb.getLinearVelocity() * std::fmax(0.0f, 1.0f - drag * dt));
        if (angularDrag > 0.0f)
            rb.setAngularVelocity(rb.getAngularVelocity() * std::fmax(0.0f, 1.0f - angularDrag * dt));
    }
}

void WorldImpl::WriteBack()
{
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.Alive()) continue;
        if (b.kinematic && !b.movedThisStep) continue;
        if (!b.kinematic && !b.rb->isActive()) continue;
        btTransform pivot = b.PivotTransform();
        Vec3 p = FromBt(pivot.getOrigin());
        Quat q = FromBt(pivot.getRotation());
        Transform& t = b.body->GetTransform();
        if (!t.Position().Exactly(p)) t.SetPosition(p);
        if (!t.Rotation().Exactly(q)) t.SetRotation(q);
        b.chainHash = ChainHash(&t, nullptr);
        world.updateSingleAabb(b.rb.get());
    }
}

namespace {

// The first solid a continuous body's sphere meets on its way, as the body's own contacts would
// see it: not itself, not triggers, only what the layers and pair rules let it touch, and only
// faces it moves into.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(btRigidBody& me, const PairFilter& filter, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), me(me), filter(filter), motion(to - from)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (other == &me || !other->hasContactResponse()) return false;
        return filter.needBroadphaseCollision(proxy, me.getBroadphaseHandle());
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override
    {
        if (!r.m_hitCollisionObject->hasContactResponse()) return 1.0f;
        const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (n.dot(motion) >= 0.0f) return 1.0f;  // leaving it, or sliding along
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    btRigidBody& me;
    const PairFilter& filter;
    btVector3 motion;
};

} // namespace

void WorldImpl::SweepContinuousBodies()
{
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.Alive() || b.kinematic || b.sweepRadius <= 0.0f || !b.rb->isInWorld()) continue;
        btRigidBody& rb = *b.rb;
        btTransform end = rb.getWorldTransform();
        const btVector3 from = b.stepStart, to = end.getOrigin();
        // A step shorter than the sphere leaves no gap for anything to slip through.
        if ((to - from).length2() <= b.sweepRadius * b.sweepRadius) continue;
        btSphereShape sphere(b.sweepRadius);
        btTransform a = btTransform::getIdentity(), z = btTransform::getIdentity();
        a.setOrigin(from);
        z.setOrigin(to);
        SweepCallback hit(rb, filter, from, to);
        world.convexSweepTest(&sphere, a, z, hit);
        if (!hit.hasHit()) continue;
        // Back to where the sphere met it; the contacts of the next step push the body out on the
        // side it came from, and the speed into the face is gone.
        end.setOrigin(from.lerp(to, hit.m_closestHitFraction));
        rb.setWorldTransform(end);
        rb.setInterpolationWorldTransform(end);
        if (rb.getMotionState()) rb.getMotionState()->setWorldTransform(end);
        btVector3 v = rb.getLinearVelocity();
        const btVector3 n = hit.m_hitNormalWorld;
        const btScalar into = v.dot(n);
        if (into < 0.0f) v -= n * into;
        rb.setLinearVelocity(v);
        world.updateSingleAabb(&rb);
    }
}

void WorldImpl::Step(float dt)
{
    Sync();
    PrepareStep(dt);
    for (auto& bp : bodies)
        if (bp->Alive() && bp->sweepRadius > 0.0f) bp->stepStart = bp->rb->getWorldTransform().getOrigin();
    world.stepSimulation(dt, 0, dt);
    SweepContinuousBodies();
    ++stepCount;
    WriteBack();
    GatherContacts();
    Dispatch();
}

ColliderRec* WorldImpl::ResolvePoint(const btCollisionObject* obj, int childIndex) const
{
    Side s = SideOf(obj);
    if (s.single) return s.single;
    if (!s.body) return nullptr;
    const auto& m = s.body->members;
    if (childIndex >= 0 && static_cast<size_t>(childIndex) < m.size()) return m[static_cast<size_t>(childIndex)];
    return m.size() == 1 ? m[0] : nullptr;
}

bool ContactSet::Has(const PairKey& k) const
{
    auto it = std::lower_bound(pairs.begin(), pairs.end(), k, [](const PairState& p, const PairKey& key) { return p.key < key; });
    return it != pairs.end() && it->key == k;
}

void WorldImpl::GatherContacts()
{
    rawContacts.clear();
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int np = m->getNumContacts();
        for (int j = 0; j < np; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            ColliderRec* a = ResolvePoint(m->getBody0(), pt.m_index0);
            ColliderRec* b = ResolvePoint(m->getBody1(), pt.m_index1);
            if (!a || !b || a == b || !a->Alive() || !b->Alive()) continue;
            if (a->owner && a->owner == b->owner) continue;
            if (!a->owner && !b->owner) continue;
            const bool trigger = a->trigger || b->trigger;
            if (pt.getDistance() > (trigger ? TRIGGER_TOUCH_GAP : SOLID_TOUCH_GAP)) continue;
            if (!settings.LayersCollide(a->layer, b->layer)) continue;
            Vec3 normal = FromBt(pt.m_normalWorldOnB);  // from b toward a
            if (a->serial > b->serial) {
                std::swap(a, b);
                normal = -normal;
            }
            RawContact rc;
            rc.key = PairKey{a->serial, b->serial};
            rc.order = static_cast<uint32_t>(rawContacts.size());
            rc.a = a;
            rc.b = b;
            rc.trigger = trigger;
            rc.point.point = (FromBt(pt.getPositionWorldOnA()) + FromBt(pt.getPositionWorldOnB())) * 0.5f;
            rc.point.normal = normal;
            rc.point.separation = pt.getDistance();
            rawContacts.push_back(rc);
        }
    }
    // By pair, and within a pair in the order found: a full order, so no stable sort is needed.
    std::sort(rawContacts.begin(), rawContacts.end(), [](const RawContact& x, const RawContact& y) {
        return x.key == y.key ? x.order < y.order : x.key < y.key;
    });
    gathered.Clear();
    for (const RawContact& rc : rawContacts) {
        if (gathered.pairs.empty() || !(gathered.pairs.back().key == rc.key)) {
            PairState ps;
            ps.key = rc.key;
            ps.a = rc.a;
            ps.b = rc.b;
            ps.firstPoint = static_cast<uint32_t>(gathered.points.size());
            gathered.pairs.push_back(ps);
        }
        PairState& ps = gathered.pairs.back();
        ps.trigger = rc.trigger;
        // Trigger contacts carry no points.
        if (!rc.trigger) {
            gathered.points.push_back(rc.point);
            ++ps.pointCount;
        }
    }
}

void WorldImpl::WakeTouching(const ColliderRec* r)
{
    for (const PairState& ps : touching.pairs) {
        const ColliderRec* other = ps.a == r ? ps.b : (ps.b == r ? ps.a : nullptr);
        if (other && other->owner && other->owner->Alive()) other->owner->rb->activate(true);
    }
}

void WorldImpl::WakeTouchingStatics()
{
    // What re-placing every static collider used to do as it went: bodies resting on one wake.
    for (const PairState& ps : touching.pairs) {
        if (!ps.a->Alive() || !ps.b->Alive()) continue;
        if (!ps.a->member && !ps.a->trigger && ps.b->owner && ps.b->owner->Alive()) ps.b->owner->rb->activate(true);
        if (!ps.b->member && !ps.b->trigger && ps.a->owner && ps.a->owner->Alive()) ps.a->owner->rb->activate(true);
    }
}

void WorldImpl::DropPairs(const ColliderRec* r)
{
    // The points stay where they are: reports being told refer to them.
    auto& pairs = touching.pairs;
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [r](const PairState& ps) { return ps.a == r || ps.b == r; }),
                pairs.end());
}

namespace {

// The objects whose components hear about a collider's contacts: its own, then its body's.
void Listeners(Collider& c, const ColliderRec& r, std::vector<Ref<Component>>& out)
{
    out.clear();
    // Switched-off components hear nothing: an aggregator that is off would otherwise pile up
    // contacts it never hands on.
    for (auto& comp : c.Object().Components())
        if (comp->IsAlive() && comp->Enabled() && !Scene::IsPendingRemoval(*comp)) out.emplace_back(comp.get());
    if (r.owner && r.owner->Alive() && &r.owner->body->Object() != &c.Object())
        for (auto& comp : r.owner->body->Object().Components())
            if (comp->IsAlive() && comp->Enabled() && !Scene::IsPendingRemoval(*comp)) out.emplace_back(comp.get());
}

} // namespace

// One side of a report: to b's listeners about a when fromB, else to a's about b.
void WorldImpl::Tell(const ContactReport& rep, bool fromB)
{
    Collider& self = *(fromB ? rep.b : rep.a).Get();
    Collider& other = *(fromB ? rep.a : rep.b).Get();
    const ColliderRec& selfRec = fromB ? *rep.rb : *rep.ra;
    const ColliderRec& otherRec = fromB ? *rep.ra : *rep.rb;
    const ContactPhase phase = rep.phase;
    Ref<Collider> selfRef(&self), otherRef(&other);
    if (!rep.trigger) {
        Collision& col = collision;
        col.collider = otherRef;
        col.gameObject = Ref<SceneObject>(&other.Object());
        col.rigidbody = otherRec.owner && otherRec.owner->Alive() ? Ref<Rigidbody>(otherRec.owner->body) : Ref<Rigidbody>();
        col.thisCollider = selfRef;
        col.contacts.clear();
        if (phase != ContactPhase::Exit) {
            const ContactPoint* p = reportPoints.data() + rep.firstPoint;
            col.contacts.assign(p, p + rep.pointCount);
            // Normals point toward the side being told.
            if (fromB)
                for (ContactPoint& cp : col.contacts) cp.normal = -cp.normal;
        }
        col.relativeVelocity = fromB ? rep.velA - rep.velB : rep.velB - rep.velA;
    }
    Listeners(self, selfRec, listeners);
    for (size_t i = 0; i < listeners.size(); ++i) {
        // A listener may remove either collider, or itself, mid-report.
        Component* l = listeners[i].Get();
        if (!l || !selfRef || !otherRef || !selfRec.Alive() || !otherRec.Alive()) return;
        if (rep.trigger) {
            if (phase == ContactPhase::Enter) l->OnTriggerEnter(other);
            else if (phase == ContactPhase::Stay) l->OnTriggerStay(other);
            else l->OnTriggerExit(other);
        } else {
            if (phase == ContactPhase::Enter) l->OnCollisionEnter(collision);
            else if (phase == ContactPhase::Stay) l->OnCollisionStay(collision);
            else l->OnCollisionExit(collision);
        }
    }
}

void WorldImpl::Dispatch()
{
    reports.clear();
    // The reports' points are copied aside: a listener that removes a collider drops its pairs
    // from the touching set while the reports are being told.
    reportPoints.clear();
    auto velOf = [](const ColliderRec* r) {
        return (r->owner && r->owner->Alive()) ? r->owner->velocityAtStepStart : Vec3::Zero();
    };
    auto add = [&](ContactPhase ph, const PairState& ps, const ContactSet& from) {
        ContactReport rep;
        rep.phase = ph;
        rep.trigger = ps.trigger;
        rep.a = Ref<Collider>(ps.a->collider);
        rep.b = Ref<Collider>(ps.b->collider);
        rep.ra = ps.a;
        rep.rb = ps.b;
        rep.firstPoint = static_cast<uint32_t>(reportPoints.size());
        rep.pointCount = ps.pointCount;
        reportPoints.insert(reportPoints.end(), from.points.begin() + ps.firstPoint,
                            from.points.begin() + ps.firstPoint + ps.pointCount);
        rep.velA = velOf(ps.a);
        rep.velB = velOf(ps.b);
        reports.push_back(std::move(rep));
    };
    for (const PairState& ps : gathered.pairs)
        if (!touching.Has(ps.key)) add(ContactPhase::Enter, ps, gathered);
    for (const PairState& ps : gathered.pairs)
        if (touching.Has(ps.key)) add(ContactPhase::Stay, ps, gathered);
    for (const PairState& ps : touching.pairs)
        if (!gathered.Has(ps.key)) add(ContactPhase::Exit, ps, touching);
    std::swap(touching, gathered);
    if (reports.empty()) return;

    dispatching = true;
    for (const ContactReport& rep : reports) {
        Collider* a = rep.a.Get();
        Collider* b = rep.b.Get();
        if (!a || !b || a->m_rec != rep.ra || b->m_rec != rep.rb) continue;
        Tell(rep, false);
        a = rep.a.Get();
        b = rep.b.Get();
        if (!a || !b || a->m_rec != rep.ra || b->m_rec != rep.rb) continue;
        Tell(rep, true);
    }
    dispatching = false;
}

bool WorldImpl::Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask, bool hitTriggers,
                        std::vector<RaycastHit>* all, RaycastHit* nearest)
{
    Vec3 d = direction.Normalized();
    if (d == Vec3::Zero() || !(maxDistance >= 0.0f) || !std::isfinite(origin.x) || !std::isfinite(origin.y) ||
        !std::isfinite(origin.z))
        return false;
    Sync(true);

    // The lists below live in the world and keep their storage: ray casts come many to a frame.
    struct Candidates : btBroadphaseRayCallback {
        bool process(const btBroadphaseProxy* proxy) override
        {
            objects->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            return true;
        }
        std::vector<const btCollisionObject*>* objects = nullptr;
    } cb;
    rayObjects.clear();
    cb.objects = &rayObjects;
    float len = std::fmin(maxDistance, MAX_RAY);
    btVector3 from = ToBt(origin), to = ToBt(origin + d * len);
    btVector3 dir = ToBt(d);
    for (int i = 0; i < 3; ++i) {
        cb.m_rayDirectionInverse[i] = dir[i] == btScalar(0.0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[i];
        cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0.0 ? 1u : 0u;
    }
    cb.m_lambda_max = len;
    broadphase.rayTest(from, to, cb);

    std::vector<ColliderRec*>& recs = rayRecs;
    recs.clear();
    for (const btCollisionObject* o : rayObjects) {
        Side s = SideOf(o);
        if (s.single) recs.push_back(s.single);
        if (s.body)
            for (ColliderRec* m : s.body->members) recs.push_back(m);
    }
    std::sort(recs.begin(), recs.end(), [](const ColliderRec* x, const ColliderRec* y) { return x->serial < y->serial; });
    recs.erase(std::unique(recs.begin(), recs.end()), recs.end());

    // Nearest first; a tie goes to the collider that joined first.
    auto before = [](const RayFound& x, const RayFound& y) {
        return x.hit.distance != y.hit.distance ? x.hit.distance < y.hit.distance : x.serial < y.serial;
    };
    rayFound.clear();
    bool any = false;
    RayFound best;
    for (ColliderRec* r : recs) {
        if (!r->Alive()) continue;
        if ((LayerBit(r->layer) & static_cast<uint32_t>(layerMask)) == 0) continue;
        if (r->trigger && !hitTriggers) continue;
        RayFound f;
        f.serial = r->serial;
        if (!r->collider->Raycast(origin, d, maxDistance, f.hit)) continue;
        if (all) rayFound.push_back(f);
        if (!any || before(f, best)) best = f;
        any = true;
    }
    if (nearest && any) *nearest = best.hit;
    if (all) {
        std::sort(rayFound.begin(), rayFound.end(), before);
        for (const RayFound& f : rayFound) all->push_back(f.hit);
    }
    return any;
}

} // namespace physics_detail

// ---- PhysicsWorld -----------------------------------------------------------------------------------

using physics_detail::WorldImpl;

PhysicsWorld::PhysicsWorld(Scene& scene) : m_impl(std::make_unique<WorldImpl>(scene)) {}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::OnFixedStep(float dt) { m_impl->Step(dt); }

void PhysicsWorld::OnComponentRemoved(Component& c)
{
    if (auto* col = dynamic_cast<Collider*>(&c))
        Unregister(*col);
    else if (auto* rb = dynamic_cast<Rigidbody*>(&c))
        Unregister(*rb);
}

void PhysicsWorld::Register(Collider& c)
{
    if (c.m_world) return;
    c.m_world = this;
    m_impl->AddCollider(c);
}

void PhysicsWorld::Unregister(Collider& c)
{
    if (c.m_world != this) return;
    m_impl->RemoveCollider(c);
    c.m_world = nullptr;
}

void PhysicsWorld::Register(Rigidbody& b)
{
    if (b.m_world) return;
    b.m_world = this;
    m_impl->AddBody(b);
}

void PhysicsWorld::Unregister(Rigidbody& b)
{
    if (b.m_world != this) return;
    m_impl->RemoveBody(b);
    b.m_world = nullptr;
}

void PhysicsWorld::SyncTransforms() { m_impl->Sync(); }

namespace {

bool HitTriggers(QueryTriggerInteraction q, const ProjectSettings& settings)
{
    return q == QueryTriggerInteraction::Collide ||
           (q == QueryTriggerInteraction::UseGlobal && settings.queriesHitTriggers);
}

} // namespace

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                                                 QueryTriggerInteraction queryTriggers)
{
    // A list made for one answer: no room beyond its hits.
    std::vector<RaycastHit> hits;
    m_impl->Raycast(origin, direction, maxDistance, layerMask, HitTriggers(queryTriggers, m_impl->settings), &hits,
                    nullptr);
    return hits;
}

void PhysicsWorld::ReserveRaycastHits(std::vector<RaycastHit>& hits) const
{
    const size_t room = m_impl->colliders.capacity();
    if (hits.capacity() < room) hits.reserve(room);
}

void PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, std::vector<RaycastHit>& hits, float maxDistance,
                              int layerMask, QueryTriggerInteraction queryTriggers)
{
    hits.clear();
    ReserveRaycastHits(hits);
    m_impl->Raycast(origin, direction, maxDistance, layerMask, HitTriggers(queryTriggers, m_impl->settings), &hits,
                    nullptr);
}

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                           QueryTriggerInteraction queryTriggers)
{
    return m_impl->Raycast(origin, direction, maxDistance, layerMask, HitTriggers(queryTriggers, m_impl->settings),
                           nullptr, &hit);
}

Vec3 PhysicsWorld::Gravity() const { return m_impl->gravity; }

void PhysicsWorld::SetGravity(Vec3 g)
{
    m_impl->gravity = g;
    m_impl->world.setGravity(physics_detail::ToBt(g));
    for (auto& b : m_impl->bodies)
        if (b->Alive() && b->rb) b->rb->activate(true);
}

int64_t PhysicsWorld::StepCount() const { return m_impl->stepCount; }

int PhysicsWorld::ColliderCount() const
{
    int n = 0;
    for (auto& r : m_impl->colliders) n += r->Alive() ? 1 : 0;
    return n;
}

int PhysicsWorld::BodyCount() const
{
    int n = 0;
    for (auto& b : m_impl->bodies) n += b->Alive() ? 1 : 0;
    return n;
}

} // namespace td
