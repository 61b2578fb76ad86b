#pragma once
// Gathers the trigger contacts of every ComponentTriggerEvent below it, keyed first by the child's
// collider, so one subscriber learns which of several colliders touched what. Children are wired
// once, before this component's first frame; children added later stay unwired.

#include <functional>
#include <vector>

#include "motion/ComponentTriggerEvent.h"

namespace td {

class ComponentTriggerEvents : public Component {
public:
    using TagMap = TriggerTagMap;
    using SourceMap = InsertionMap<Ref<Collider>, TagMap>;
    using Callback = std::function<void(Collider& source, TagMap& contacts)>;

    static void Reflect(TypeBuilder<ComponentTriggerEvents>& t);

    std::vector<Callback> onEnter;
    std::vector<Callback> onStay;
    std::vector<Callback> onExit;
    SourceMap m_onEnterCollisions;
    SourceMap m_onStayCollisions;
    SourceMap m_onExitCollisions;
    std::vector<Ref<ComponentTriggerEvent>> m_childEvent;

    // A root's lists never hold one collider twice for the same source and tag.
    void AddOnTriggerEnter(Collider& sourceCollider, Collider& hitCollider);
    void AddOnTriggerStay(Collider& sourceCollider, Collider& hitCollider);
    void AddOnTriggerExit(Collider& sourceCollider, Collider& hitCollider);
    const std::vector<Ref<ComponentTriggerEvent>>& GetChildList() const { return m_childEvent; }

    ComponentTriggerEvents();
    void OnStart() override;
    void OnUpdate() override;
};

} // namespace td
