#include "motion/ComponentTriggerEvent.h"

#include "motion/ComponentTriggerEvents.h"

namespace td {

TD_REGISTER_COMPONENT(ComponentTriggerEvent)
TD_REGISTER_COMPONENT(ComponentTriggerEvents)

namespace {

// Keeps repeats: a collider reported in two physics steps before the next update is listed twice
// here, but once in the root's map.
void Append(TriggerTagMap& map, Collider& other) { map[other.Object().Tag()].push_back(&other); }

void AppendOnce(ComponentTriggerEvents::SourceMap& map, Collider& source, Collider& hit)
{
    // Repeats are dropped per source, so one collider touched by two children is listed under each
    // of them.
    ColliderList& list = map[Ref<Collider>(&source)][hit.Object().Tag()];
    if (!list.Contains(&hit)) list.push_back(&hit);
}

// Callbacks may subscribe more; only those present when the delivery began are called. A callback
// may remove the aggregator itself, which ends the delivery.
// Each callback runs from a local, moved out of the list and back (a copy of a big one would
// allocate every frame): a callback may remove the aggregator, and with it the list.
void Deliver(const Ref<Component>& owner, std::vector<ComponentTriggerEvent::Callback>& subscribers,
             Collider& source, TriggerTagMap& contacts)
{
    if (contacts.empty() || subscribers.empty()) return;
    const size_t n = subscribers.size();
    for (size_t i = 0; owner && i < n && i < subscribers.size(); ++i) {
        ComponentTriggerEvent::Callback callback = std::move(subscribers[i]);
        // A moved-from std::function has no specified content, so the slot is emptied explicitly;
        // the check after the call relies on that.
        subscribers[i] = nullptr;
        if (callback) callback(source, contacts);
        // Put back only if the slot is still there and still empty, so a subscriber that the
        // callback stored in its place is not overwritten.
        if (owner && i < subscribers.size() && !subscribers[i]) subscribers[i] = std::move(callback);
    }
}

// Room for the contacts of a few tags, a few colliders each, made with the component.
constexpr size_t SPARE_TAGS = 4;
constexpr size_t SPARE_COLLIDERS = 16;
constexpr size_t SPARE_SOURCES = 16;  // a blade has 14 colliders with their own events

void ReserveTags(TriggerTagMap& map)
{
    map.ReserveSpare(SPARE_TAGS, [](ColliderList& l) { l.reserve(SPARE_COLLIDERS); });
}

} // namespace

// ---- Child ----------------------------------------------------------------------------------------

void ComponentTriggerEvent::Reflect(TypeBuilder<ComponentTriggerEvent>&) {}

void ComponentTriggerEvent::SetupEventRoot(ComponentTriggerEvents* root) { m_eventRoot = Ref<ComponentTriggerEvents>(root); }

ComponentTriggerEvent::ComponentTriggerEvent()
{
    for (TagMap* map : {&m_onEnterCollisions, &m_onStayCollisions, &m_onExitCollisions}) ReserveTags(*map);
}

void ComponentTriggerEvent::OnCreate() { myCollider = Ref<Collider>(GetComponent<Collider>()); }

void ComponentTriggerEvent::OnTriggerEnter(Collider& other)
{
    Append(m_onEnterCollisions, other);
    // Without a root or a collider of its own, the child still keeps the contact for its own
    // subscribers.
    if (ComponentTriggerEvents* root = m_eventRoot.Get(); root && myCollider) root->AddOnTriggerEnter(*myCollider, other);
}

void ComponentTriggerEvent::OnTriggerStay(Collider& other)
{
    Append(m_onStayCollisions, other);
    if (ComponentTriggerEvents* root = m_eventRoot.Get(); root && myCollider) root->AddOnTriggerStay(*myCollider, other);
}

void ComponentTriggerEvent::OnTriggerExit(Collider& other)
{
    Append(m_onExitCollisions, other);
    if (ComponentTriggerEvents* root = m_eventRoot.Get(); root && myCollider) root->AddOnTriggerExit(*myCollider, other);
}

void ComponentTriggerEvent::OnUpdate()
{
    // A subscriber may remove this component or its collider; the maps are ours until cleared.
    Ref<Component> self(this);
    for (auto [subs, map] : {std::pair{&onEnter, &m_onEnterCollisions}, std::pair{&onStay, &m_onStayCollisions},
                             std::pair{&onExit, &m_onExitCollisions}}) {
        if (!self) return;
        // If the collider is gone, its contacts are not delivered, yet they are still cleared
        // below.
        if (Collider* source = myCollider.Get()) Deliver(self, *subs, *source, *map);
    }
    if (!self) return;
    m_onEnterCollisions.clear();
    m_onStayCollisions.clear();
    m_onExitCollisions.clear();
}

// ---- Root -----------------------------------------------------------------------------------------

void ComponentTriggerEvents::Reflect(TypeBuilder<ComponentTriggerEvents>&) {}

void ComponentTriggerEvents::AddOnTriggerEnter(Collider& sourceCollider, Collider& hitCollider)
{
    AppendOnce(m_onEnterCollisions, sourceCollider, hitCollider);
}

void ComponentTriggerEvents::AddOnTriggerStay(Collider& sourceCollider, Collider& hitCollider)
{
    AppendOnce(m_onStayCollisions, sourceCollider, hitCollider);
}

void ComponentTriggerEvents::AddOnTriggerExit(Collider& sourceCollider, Collider& hitCollider)
{
    AppendOnce(m_onExitCollisions, sourceCollider, hitCollider);
}

ComponentTriggerEvents::ComponentTriggerEvents()
{
    for (SourceMap* map : {&m_onEnterCollisions, &m_onStayCollisions, &m_onExitCollisions})
        map->ReserveSpare(SPARE_SOURCES, [](TagMap& tags) { ReserveTags(tags); });
}

void ComponentTriggerEvents::OnStart()
{
    for (ComponentTriggerEvent* child : GetComponentsInChildren<ComponentTriggerEvent>(true)) {
        m_childEvent.emplace_back(child);
        // Forwarding starts from here unless SetupEventRoot was called before; contacts a child
        // received without a root are not passed on afterwards.
        child->m_eventRoot = Ref<ComponentTriggerEvents>(this);
    }
}

void ComponentTriggerEvents::OnUpdate()
{
    Ref<Component> self(this);
    for (auto [subs, map] : {std::pair{&onEnter, &m_onEnterCollisions}, std::pair{&onStay, &m_onStayCollisions},
                             std::pair{&onExit, &m_onExitCollisions}}) {
        for (size_t i = 0; self && i < map->size(); ++i) {
            auto& entry = *(map->begin() + static_cast<std::ptrdiff_t>(i));
            // A source collider destroyed since its contact was recorded is passed over, as
            // subscribers are given the source by reference.
            if (Collider* source = entry.first.Get()) Deliver(self, *subs, *source, entry.second);
        }
        // Leaves before the next map is read or cleared, since the maps go with the component.
        if (!self) return;
    }
    m_onEnterCollisions.clear();
    m_onStayCollisions.clear();
    m_onExitCollisions.clear();
}

} // namespace td
