#pragma once
// 2D contact records. Nothing in the engine simulates 2D: these types exist so that components can
// take 2D reports through the same hooks as 3D ones (Component::OnCollisionEnter2D and friends).

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class Collider2D : public Component {
public:
    static void Reflect(TypeBuilder<Collider2D>& t);

    bool m_isTrigger = false;
    Vec2 m_offset;
};

struct ContactPoint2D {
    Vec2 point;
    Vec2 normal;  // from the other collider toward this one
    float separation = 0.0f;

    bool operator==(const ContactPoint2D& o) const
    {
        return point.x == o.point.x && point.y == o.point.y && normal.x == o.normal.x && normal.y == o.normal.y &&
               separation == o.separation;
    }
};

struct Collision2D {
    Ref<Collider2D> collider;       // the other collider
    Ref<Collider2D> otherCollider;  // the collider this report is about
    Ref<SceneObject> gameObject;    // the other collider's object
    std::vector<ContactPoint2D> contacts;
    Vec2 relativeVelocity;

    bool operator==(const Collision2D& o) const
    {
        return collider == o.collider && otherCollider == o.otherCollider && gameObject == o.gameObject &&
               contacts == o.contacts && relativeVelocity.x == o.relativeVelocity.x &&
               relativeVelocity.y == o.relativeVelocity.y;
    }
};

} // namespace td
