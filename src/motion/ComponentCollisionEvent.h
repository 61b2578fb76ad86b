#pragma once
// Solid and 2D contact aggregators: the same once-per-frame grouping by the other object's tag as
// the trigger aggregators, holding the engine's collision records.

#include <functional>
#include <string>
#include <vector>

#include "motion/ComponentTriggerEvent.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Collision.h"

namespace td {

class ComponentCollisionEvents;

using CollisionTagMap = InsertionMap<std::string, std::vector<Collision>>;
using Collision2DTagMap = InsertionMap<std::string, std::vector<Collision2D>>;

// Collects its object's solid collisions. It knows its root but does not forward to it: nothing in
// the game feeds the root from its children.
class ComponentCollisionEvent : public Component {
public:
    using TagMap = CollisionTagMap;
    using Callback = std::function<void(TagMap& collisions)>;

    static void Reflect(TypeBuilder<ComponentCollisionEvent>& t);

    std::vector<Callback> onEnter;
    std::vector<Callback> onStay;
    std::vector<Callback> onExit;
    Ref<Collider> myCollider;
    TagMap m_onEnterCollisions;
    TagMap m_onStayCollisions;
    TagMap m_onExitCollisions;
    Ref<ComponentCollisionEvents> m_eventRoot;

    void SetupEventRoot(ComponentCollisionEvents* root);

    void OnCreate() override;
    void OnUpdate() override;
    void OnCollisionEnter(const Collision& c) override;
    void OnCollisionStay(const Collision& c) override;
    void OnCollisionExit(const Collision& c) override;
};

// Collects what is handed to its AddOnCollision operations, each record once per tag.
class ComponentCollisionEvents : public Component {
public:
    using TagMap = CollisionTagMap;
    using Callback = std::function<void(TagMap& collisions)>;

    static void Reflect(TypeBuilder<ComponentCollisionEvents>& t);

    std::vector<Callback> onEnter;
    std::vector<Callback> onStay;
    std::vector<Callback> onExit;
    TagMap m_onEnterCollisions;
    TagMap m_onStayCollisions;
    TagMap m_onExitCollisions;

    void AddOnCollisionEnter(const Collision& c);
    void AddOnCollisionStay(const Collision& c);
    void AddOnCollisionExit(const Collision& c);

    void OnStart() override;
    void OnUpdate() override;
};

class ComponentCollision2DEvent : public Component {
public:
    using TagMap = Collision2DTagMap;
    using Callback = std::function<void(TagMap& collisions)>;

    static void Reflect(TypeBuilder<ComponentCollision2DEvent>& t);

    std::vector<Callback> onEnter;
    std::vector<Callback> onStay;
    std::vector<Callback> onExit;
    TagMap m_onEnterCollisions;
    TagMap m_onStayCollisions;
    TagMap m_onExitCollisions;

    // A new list with the tag of each record's object, in list order.
    static void GetCollisionsTagList(const std::vector<Collision2D>& collisions, std::vector<std::string>& tags);

    void OnUpdate() override;
    void OnCollisionEnter2D(const Collision2D& c) override;
    void OnCollisionStay2D(const Collision2D& c) override;
    void OnCollisionExit2D(const Collision2D& c) override;
};

} // namespace td
