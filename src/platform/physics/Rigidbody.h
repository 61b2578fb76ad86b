#pragma once
// Rigid bodies. A body makes its object dynamic (moved by physics, its pose written back to the
// transform after every step) or kinematic (moved by code, pushing dynamic bodies out of its way).
// Solid colliders on the object and on descendants without a body of their own form its shape;
// its centre of mass is the volume-weighted centre of those shapes.

#include <optional>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class PhysicsWorld;

namespace physics_detail {
struct BodyRec;
struct WorldImpl;
} // namespace physics_detail

// Flags; combine with |. Rotation freezes are about the world axes.
enum class RigidbodyConstraints : int {
    None = 0,
    FreezePositionX = 2,
    FreezePositionY = 4,
    FreezePositionZ = 8,
    FreezeRotationX = 16,
    FreezeRotationY = 32,
    FreezeRotationZ = 64,
    FreezePosition = 14,
    FreezeRotation = 112,
    FreezeAll = 126,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b)
{
    return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b)
{
    return static_cast<RigidbodyConstraints>(static_cast<int>(a) & static_cast<int>(b));
}
constexpr RigidbodyConstraints operator~(RigidbodyConstraints a)
{
    return static_cast<RigidbodyConstraints>(~static_cast<int>(a) & static_cast<int>(RigidbodyConstraints::FreezeAll));
}
constexpr bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints flag)
{
    return (static_cast<int>(set) & static_cast<int>(flag)) == static_cast<int>(flag);
}

enum class ForceMode : int {
    Force = 0,           // continuous, scaled by mass and the step
    Impulse = 1,         // at once, scaled by mass
    VelocityChange = 2,  // at once
    Acceleration = 5,    // continuous, scaled by the step
};

// Discrete: contacts are found where the body is at each step, so a body that moves more than a
// thin wall's thickness in one step can pass through it. Continuous: such a move is swept and
// stops at the first solid it meets (a small sphere inside the body is swept, so a glancing graze
// may still overlap a little before the contact pushes it out).
enum class CollisionDetectionMode : int { Discrete = 0, Continuous = 1 };

class Rigidbody : public Component {
public:
    static void Reflect(TypeBuilder<Rigidbody>& t);
    ~Rigidbody() override;

    // Velocity of the centre of mass, world units per second; frozen axes read zero.
    Vec3 Velocity() const;
    void SetVelocity(Vec3 v);
    // Radians per second about the world axes.
    Vec3 AngularVelocity() const;
    void SetAngularVelocity(Vec3 w);

    // The pose of the body's object as physics has it.
    Vec3 Position() const;
    Quat Rotation() const;
    Vec3 WorldCenterOfMass() const;

    // Applied at the next physics step. A dynamic body is put there and keeps its velocity; a
    // kinematic body travels there within the step, pushing what is in its way.
    void MovePosition(Vec3 position);
    void MoveRotation(Quat rotation);

    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);

    bool IsKinematic() const { return m_isKinematic; }
    void SetKinematic(bool kinematic);
    bool UseGravity() const { return m_useGravity; }
    void SetUseGravity(bool use);
    float Mass() const { return m_mass; }
    void SetMass(float mass);
    float Drag() const { return m_drag; }
    void SetDrag(float drag) { m_drag = drag; }
    float AngularDrag() const { return m_angularDrag; }
    void SetAngularDrag(float drag) { m_angularDrag = drag; }
    RigidbodyConstraints Constraints() const { return m_constraints; }
    void SetConstraints(RigidbodyConstraints c);

    void WakeUp();
    void Sleep();
    bool IsSleeping() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnRemove() override;

    float m_mass = 1.0f;
    float m_drag = 0.0f;
    float m_angularDrag = 0.05f;
    bool m_useGravity = true;
    bool m_isKinematic = false;
    RigidbodyConstraints m_constraints = RigidbodyConstraints::None;
    CollisionDetectionMode m_collisionDetectionMode = CollisionDetectionMode::Discrete;

private:
    friend struct physics_detail::WorldImpl;
    friend class PhysicsWorld;
    PhysicsWorld* m_world = nullptr;
    physics_detail::BodyRec* m_rec = nullptr;
    // Kept while the body is out of physics (disabled or on an inactive object).
    Vec3 m_velocity;
    Vec3 m_angularVelocity;
};

} // namespace td
