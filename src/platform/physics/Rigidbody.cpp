/*
 * Keeps a rigid body's settings and velocities on the component and passes changes to the Bullet
 * body behind m_rec when there is one. New velocities reach a non-kinematic body at once, while
 * continuous forces and moves wait in the record for the next physics step. Without a record,
 * velocities are read from the stored copies and poses from the transform, so the getters still
 * answer. Enabling registers with the scene's PhysicsWorld; disabling, removal and destruction
 * unregister through m_world.
 */
#include "platform/physics/Rigidbody.h"

#include <cmath>

#include "platform/physics/PhysicsInternal.h"
#include "platform/physics/PhysicsWorld.h"

namespace td {

// The numbers registered below repeat the enum values in the header and must change with them. 14,
// 112 and 126 are sums of the single-axis flags.
TD_REGISTER_COMPONENT(Rigidbody)
TD_REGISTER_ENUM(RigidbodyConstraints, {"None", 0}, {"FreezePositionX", 2}, {"FreezePositionY", 4},
                 {"FreezePositionZ", 8}, {"FreezeRotationX", 16}, {"FreezeRotationY", 32}, {"FreezeRotationZ", 64},
                 {"FreezePosition", 14}, {"FreezeRotation", 112}, {"FreezeAll", 126})
TD_REGISTER_ENUM(CollisionDetectionMode, {"Discrete", 0}, {"Continuous", 1})
TD_REGISTER_ENUM(ForceMode, {"Force", 0}, {"Impulse", 1}, {"VelocityChange", 2}, {"Acceleration", 5})

using namespace physics_detail;

namespace {

// Gives a multiplier per axis, 0 for frozen and 1 for free, so scaling a velocity by it drops the
// frozen parts: with FreezePositionY, (3, 2, 1) becomes (3, 0, 1).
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

// One NaN or infinity let through would be stored and carried into every later velocity sum.
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

void Rigidbody::Reflect(TypeBuilder<Rigidbody>& t)
{
    t.Field("m_mass", &Rigidbody::m_mass);
    t.Field("m_drag", &Rigidbody::m_drag);
    t.Field("m_angularDrag", &Rigidbody::m_angularDrag);
    t.Field("m_useGravity", &Rigidbody::m_useGravity);
    t.Field("m_isKinematic", &Rigidbody::m_isKinematic);
    t.Field("m_constraints", &Rigidbody::m_constraints);
    t.Field("m_collisionDetectionMode", &Rigidbody::m_collisionDetectionMode);
}

Rigidbody::~Rigidbody()
{
    // Covers a body destroyed while still registered, which would otherwise leave the world with a
    // dangling reference.
    if (m_world) m_world->Unregister(*this);
}

void Rigidbody::OnEnable()
{
    if (Scene* s = Object().GetScene()) s->GetSystem<PhysicsWorld>().Register(*this);
}

void Rigidbody::OnDisable()
{
    if (m_world) m_world->Unregister(*this);
}

void Rigidbody::OnRemove()
{
    if (m_world) m_world->Unregister(*this);
}

Vec3 Rigidbody::Velocity() const
{
    // The live value comes first because simulation changes it between calls; the stored one
    // serves while there is no Bullet body.
    Vec3 v = (m_rec && m_rec->rb) ? FromBt(m_rec->rb->getLinearVelocity()) : m_velocity;
    return Vec3::Scale(v, LinearFactor(m_constraints));
}

void Rigidbody::SetVelocity(Vec3 v)
{
    if (!Finite(v)) return;
    // Stored unmasked, and for a kinematic body too; only the value sent to Bullet has its frozen
    // axes zeroed.
    m_velocity = v;
    if (m_rec && m_rec->rb && !m_isKinematic) {
        m_rec->rb->setLinearVelocity(ToBt(Vec3::Scale(v, LinearFactor(m_constraints))));
        // Bullet does not move a sleeping body, so the new velocity needs a wake-up to show.
        m_rec->rb->activate(true);
    }
}

Vec3 Rigidbody::AngularVelocity() const
{
    Vec3 w = (m_rec && m_rec->rb) ? FromBt(m_rec->rb->getAngularVelocity()) : m_angularVelocity;
    return Vec3::Scale(w, AngularFactor(m_constraints));
}

void Rigidbody::SetAngularVelocity(Vec3 w)
{
    if (!Finite(w)) return;
    m_angularVelocity = w;
    if (m_rec && m_rec->rb && !m_isKinematic) {
        m_rec->rb->setAngularVelocity(ToBt(Vec3::Scale(w, AngularFactor(m_constraints))));
        m_rec->rb->activate(true);
    }
}

Vec3 Rigidbody::Position() const
{
    // Bullet centres a body's own transform on its centre of mass, so the object's pose comes from
    // PivotTransform instead.
    if (m_rec && m_rec->rb) return FromBt(m_rec->PivotTransform().getOrigin());
    return GetTransform().Position();
}

Quat Rigidbody::Rotation() const
{
    if (m_rec && m_rec->rb) return FromBt(m_rec->PivotTransform().getRotation());
    return GetTransform().Rotation();
}

Vec3 Rigidbody::WorldCenterOfMass() const
{
    if (m_rec && m_rec->rb) return FromBt(m_rec->rb->getCenterOfMassPosition());
    return GetTransform().Position();
}

void Rigidbody::MovePosition(Vec3 position)
{
    if (!Finite(position)) return;
    // With a record the target waits for the next step, and a second call before then replaces the
    // first. Without one the transform moves at once.
    if (m_rec)
        m_rec->movePosition = position;
    else
        GetTransform().SetPosition(position);
}

void Rigidbody::MoveRotation(Quat rotation)
{
    if (m_rec)
        m_rec->moveRotation = rotation.Normalized();
    else
        GetTransform().SetRotation(rotation);
}

void Rigidbody::AddForce(Vec3 force, ForceMode mode)
{
    if (m_isKinematic || !Finite(force)) return;
    switch (mode) {
    case ForceMode::Force:
        // Calls add up in the record. Without a record the force is dropped, whereas the two
        // instant modes still change the stored velocity.
        if (m_rec) m_rec->force += force;
        break;
    case ForceMode::Acceleration:
        if (m_rec) m_rec->acceleration += force;
        break;
    case ForceMode::Impulse:
        // The floor avoids dividing by a zero mass, which the public m_mass field allows. With
        // mass 2, an impulse of 10 adds 5 to the velocity.
        SetVelocity(Velocity() + force / std::fmax(m_mass, 1e-7f));
        break;
    case ForceMode::VelocityChange:
        SetVelocity(Velocity() + force);
        break;
    }
    if (m_rec && m_rec->rb) m_rec->rb->activate(true);
}

void Rigidbody::AddTorque(Vec3 torque, ForceMode mode)
{
    if (m_isKinematic || !Finite(torque)) return;
    switch (mode) {
    case ForceMode::Force:
        if (m_rec) m_rec->torque += torque;
        break;
    case ForceMode::Acceleration:
        if (m_rec) m_rec->angularAcceleration += torque;
        break;
    case ForceMode::Impulse:
        // The change depends on the inertia Bullet holds, so nothing happens without a body. The
        // result is read back to keep the stored copy in step.
        if (m_rec && m_rec->rb) {
            m_rec->rb->applyTorqueImpulse(ToBt(torque));
            m_angularVelocity = FromBt(m_rec->rb->getAngularVelocity());
        }
        break;
    case ForceMode::VelocityChange:
        SetAngularVelocity(AngularVelocity() + torque);
        break;
    }
    if (m_rec && m_rec->rb) m_rec->rb->activate(true);
}

void Rigidbody::SetKinematic(bool kinematic)
{
    if (kinematic == m_isKinematic) return;
    // A body leaving kinematic mode starts at rest, as its old velocity came from code moves.
    if (!kinematic && m_rec && m_rec->rb) {
        m_rec->rb->setLinearVelocity(btVector3(0, 0, 0));
        m_rec->rb->setAngularVelocity(btVector3(0, 0, 0));
    }
    m_isKinematic = kinematic;
}

void Rigidbody::SetUseGravity(bool use)
{
    m_useGravity = use;
    // A sleeping body would not respond to the change until something else woke it.
    if (m_rec && m_rec->rb) m_rec->rb->activate(true);
}

void Rigidbody::SetMass(float mass)
{
    // A zero, negative, NaN or infinite mass is ignored and the old one stays.
    if (std::isfinite(mass) && mass > 0.0f) m_mass = mass;
}

// The mask drops bits that are not freeze flags, so 3 becomes 2.
void Rigidbody::SetConstraints(RigidbodyConstraints c) { m_constraints = c & RigidbodyConstraints::FreezeAll; }

void Rigidbody::WakeUp()
{
    if (m_rec && m_rec->rb) m_rec->rb->activate(true);
}

void Rigidbody::Sleep()
{
    if (m_rec && m_rec->rb && !m_isKinematic) {
        // Velocities are cleared first so that the body does not resume its old motion when woken.
        m_rec->rb->setLinearVelocity(btVector3(0, 0, 0));
        m_rec->rb->setAngularVelocity(btVector3(0, 0, 0));
        m_rec->rb->setActivationState(ISLAND_SLEEPING);
    }
}

bool Rigidbody::IsSleeping() const
{
    return m_rec && m_rec->rb && m_rec->rb->getActivationState() == ISLAND_SLEEPING;
}

} // namespace td
