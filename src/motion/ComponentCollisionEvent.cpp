/*
 * Buffers collision records between updates and hands them to subscribers, grouped by the other
 * object's tag. The collision callbacks, or the AddOn methods on the root, fill separate enter,
 * stay and exit maps; OnUpdate passes these to DeliverAll, which calls the matching subscribers
 * and then empties the maps. The solid child, the solid root and the 2D class share this path and
 * differ in how records come in: only the root drops repeats.
 */
#include "motion/ComponentCollisionEvent.h"

#include <algorithm>

namespace td {

TD_REGISTER_COMPONENT(ComponentCollisionEvent)
TD_REGISTER_COMPONENT(ComponentCollisionEvents)
TD_REGISTER_COMPONENT(ComponentCollision2DEvent)

namespace {

const std::string& DefaultTag()
{
    // Static, so that TagOf can return a reference to it.
    static const std::string tag = "Untagged";
    return tag;
}

// A record can outlive the object it names; such a record is filed under the default tag instead
// of being lost.
template <class Record>
const std::string& TagOf(const Record& r)
{
    SceneObject* o = r.gameObject.Get();
    return o ? o->Tag() : DefaultTag();
}

// Delivers the three maps in order and empties them; stops if a callback removes the owner.
template <class Map>
void DeliverAll(Component& owner, const std::vector<std::function<void(Map&)>>* subs[3], Map* maps[3])
{
    Ref<Component> self(&owner);
    for (int k = 0; k < 3; ++k) {
        if (!maps[k]->empty()) {
            // The count is taken before the first call, so a subscriber added by a callback waits
            // for the next delivery. The second bound in the loop covers a list that shrinks
            // meanwhile.
            const size_t n = subs[k]->size();
            for (size_t i = 0; self && i < n && i < subs[k]->size(); ++i) {
                // Called through a copy, because the callback may change the list or remove the
                // owner that holds it.
                auto callback = (*subs[k])[i];
                callback(*maps[k]);
            }
        }
        // The maps are members of the owner, so once it is gone they must not be touched, not even
        // to clear them.
        if (!self) return;
    }
    // Clearing waits until the three deliveries are done and also happens with no subscribers, so
    // records do not pile up from frame to frame.
    for (Map* m : {maps[0], maps[1], maps[2]}) m->clear();
}

} // namespace

// ---- Solid child ------------------------------------------------------------------------------------

void ComponentCollisionEvent::Reflect(TypeBuilder<ComponentCollisionEvent>&) {}

void ComponentCollisionEvent::SetupEventRoot(ComponentCollisionEvents* root)
{
    m_eventRoot = Ref<ComponentCollisionEvents>(root);
}

void ComponentCollisionEvent::OnCreate() { myCollider = Ref<Collider>(GetComponent<Collider>()); }

// Appended without a check for repeats: an object reported in several physics steps between two
// updates appears once for each report.
void ComponentCollisionEvent::OnCollisionEnter(const Collision& c) { m_onEnterCollisions[TagOf(c)].push_back(c); }
void ComponentCollisionEvent::OnCollisionStay(const Collision& c) { m_onStayCollisions[TagOf(c)].push_back(c); }
void ComponentCollisionEvent::OnCollisionExit(const Collision& c) { m_onExitCollisions[TagOf(c)].push_back(c); }

void ComponentCollisionEvent::OnUpdate()
{
    const std::vector<Callback>* subs[3] = {&onEnter, &onStay, &onExit};
    TagMap* maps[3] = {&m_onEnterCollisions, &m_onStayCollisions, &m_onExitCollisions};
    DeliverAll(*this, subs, maps);
}

// ---- Solid root -------------------------------------------------------------------------------------

void ComponentCollisionEvents::Reflect(TypeBuilder<ComponentCollisionEvents>&) {}

namespace {
void AddOnce(CollisionTagMap& map, const Collision& c)
{
    auto& list = map[TagOf(c)];
    // Compares whole records, so two different records of the same object are both kept. The
    // search is linear in the records under that tag.
    if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
}
} // namespace

void ComponentCollisionEvents::AddOnCollisionEnter(const Collision& c) { AddOnce(m_onEnterCollisions, c); }
void ComponentCollisionEvents::AddOnCollisionStay(const Collision& c) { AddOnce(m_onStayCollisions, c); }
void ComponentCollisionEvents::AddOnCollisionExit(const Collision& c) { AddOnce(m_onExitCollisions, c); }

void ComponentCollisionEvents::OnStart()
{
    for (ComponentCollisionEvent* child : GetComponentsInChildren<ComponentCollisionEvent>(true))
        child->m_eventRoot = Ref<ComponentCollisionEvents>(this);
}

void ComponentCollisionEvents::OnUpdate()
{
    // Subscribers and maps are paired by position, so both arrays must keep the order enter, stay,
    // exit.
    const std::vector<Callback>* subs[3] = {&onEnter, &onStay, &onExit};
    TagMap* maps[3] = {&m_onEnterCollisions, &m_onStayCollisions, &m_onExitCollisions};
    DeliverAll(*this, subs, maps);
}

// ---- 2D -----------------------------------------------------------------------------------------------

void ComponentCollision2DEvent::Reflect(TypeBuilder<ComponentCollision2DEvent>&) {}

void ComponentCollision2DEvent::GetCollisionsTagList(const std::vector<Collision2D>& collisions,
                                                     std::vector<std::string>& tags)
{
    tags.clear();
    // Repeats are kept: two records of objects with the same tag put that tag in the list twice,
    // so positions match those in collisions.
    for (const Collision2D& c : collisions) tags.push_back(TagOf(c));
}

void ComponentCollision2DEvent::OnCollisionEnter2D(const Collision2D& c) { m_onEnterCollisions[TagOf(c)].push_back(c); }
void ComponentCollision2DEvent::OnCollisionStay2D(const Collision2D& c) { m_onStayCollisions[TagOf(c)].push_back(c); }
void ComponentCollision2DEvent::OnCollisionExit2D(const Collision2D& c) { m_onExitCollisions[TagOf(c)].push_back(c); }

void ComponentCollision2DEvent::OnUpdate()
{
    const std::vector<Callback>* subs[3] = {&onEnter, &onStay, &onExit};
    TagMap* maps[3] = {&m_onEnterCollisions, &m_onStayCollisions, &m_onExitCollisions};
    DeliverAll(*this, subs, maps);
}

} // namespace td
