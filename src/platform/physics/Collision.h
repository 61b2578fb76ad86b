#pragma once
// What a solid contact report carries: the other side of the contact and where the two touch.

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace td {

class Collider;
class Rigidbody;

struct ContactPoint {
    Vec3 point;               // world space, midway between the two surfaces
    Vec3 normal;              // unit length, from the other collider toward this one
    float separation = 0.0f;  // negative while the two overlap

    bool operator==(const ContactPoint& o) const
    {
        return point.Exactly(o.point) && normal.Exactly(o.normal) && separation == o.separation;
    }
};

// One report to one side of a touching pair: "other" fields describe the collider touched.
struct Collision {
    Ref<Collider> collider;       // the other collider
    Ref<SceneObject> gameObject;  // the other collider's object
    Ref<Rigidbody> rigidbody;     // the other collider's body; empty for a static collider
    Ref<Collider> thisCollider;   // the collider this report is about
    std::vector<ContactPoint> contacts;  // empty in exit reports
    // The other body's velocity minus this one's, as they were when the step began.
    Vec3 relativeVelocity;

    bool operator==(const Collision& o) const
    {
        return collider == o.collider && gameObject == o.gameObject && rigidbody == o.rigidbody &&
               thisCollider == o.thisCollider && contacts == o.contacts &&
               relativeVelocity.Exactly(o.relativeVelocity);
    }
};

} // namespace td
