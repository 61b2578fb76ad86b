/*
 * Keeps the object tree, the activity flags and the scene's list of roots in step, and supplies
 * class numbers, liveness tokens and pooled memory for the objects. World poses are worked out by
 * walking up the parents, and the world setters convert to local values and go through the local
 * setters. Changes of parent or activity follow one path: note the old activity, change the links
 * or flags, refresh the flags down the subtree, then give the scene the old value to compare with.
 */
#include "platform/core/Object.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "platform/core/Scene.h"

namespace td {

// Numbers classes 0, 1, 2 and so on in the order they are first met; a class keeps its number for
// the whole run. The table and the map draw on the same count, so their numbers never clash.
size_t Component::ClassSlotOf(const std::type_info& type)
{
    static std::mutex guard;
    // Open addressing over a fixed table, at most half full, so a class first met in a running
    // frame takes nothing from the heap; a program with more classes than that keeps the rest in
    // a map.
    constexpr size_t TABLE = 2 * CAST_CACHE_SLOTS;
    static const std::type_info* classes[TABLE];
    static size_t slots[TABLE];
    static size_t count = 0;
    static std::unordered_map<std::type_index, size_t> more;
    std::lock_guard<std::mutex> lock(guard);
    // TABLE has to be a power of two, or the mask would leave some entries out of reach.
    const size_t mask = TABLE - 1;
    for (size_t i = type.hash_code() & mask;; i = (i + 1) & mask) {
        if (!classes[i]) {
            // Stopping at half full leaves empty entries, which is what ends the probing for an
            // unknown class. With a TABLE of 8, numbers 0 to 3 live in the table and the fifth
            // class gets 4 from the map.
            if (count * 2 >= TABLE) break;
            classes[i] = &type;
            slots[i] = count;
            return count++;
        }
        // Compared by value, as one class can have several type_info objects when shared libraries
        // are involved.
        if (*classes[i] == type) return slots[i];
    }
    // Looked up before emplace, whose count++ argument would use up a number even for a class
    // already there.
    if (auto it = more.find(std::type_index(type)); it != more.end()) return it->second;
    return more.emplace(std::type_index(type), count++).first->second;
}

// ---- Liveness tokens and object memory --------------------------------------------------------

namespace {
// Tokens are made in blocks and kept for good: a token goes back to the spare list once its last
// holder lets go, so their number is the most ever held at once.
struct TokenStore {
    static constexpr size_t BLOCK = 512;
    std::vector<std::unique_ptr<Liveness[]>> blocks;
    Liveness* spare = nullptr;
};

TokenStore& Tokens()
{
    // Never destroyed: refs are still let go during the program's exit.
    static TokenStore* store = new TokenStore;
    return *store;
}
} // namespace

Liveness* Liveness::Acquire()
{
    TokenStore& store = Tokens();
    if (!store.spare) {
        store.blocks.push_back(std::make_unique<Liveness[]>(TokenStore::BLOCK));
        Liveness* block = store.blocks.back().get();
        // Chains the block in order, entry 0 to entry 511, whose null link ends the spare list.
        for (size_t i = 0; i < TokenStore::BLOCK; ++i) block[i].nextFree = i + 1 < TokenStore::BLOCK ? &block[i + 1] : nullptr;
        store.spare = block;
    }
    Liveness* l = store.spare;
    store.spare = l->nextFree;
    l->nextFree = nullptr;
    // The caller owns this first hold.
    l->holds = 1;
    l->alive = true;
    return l;
}

// For the last holder only: the token goes to the head of the spare list and is the next one
// handed out, so a leftover pointer to it would soon read another object's state.
void Liveness::Release(Liveness* l) noexcept
{
    TokenStore& store = Tokens();
    l->alive = false;
    l->nextFree = store.spare;
    store.spare = l;
}

void* LiveObject::operator new(std::size_t n) { return pool::Allocate(n); }

// The pool needs the size that was allocated; deleting through a base pointer passes the right one
// only when the destructor is virtual.
void LiveObject::operator delete(void* p, std::size_t n) noexcept { pool::Free(p, n); }

// ---- Transform --------------------------------------------------------------------------------

void Transform::SetLocalPosition(Vec3 p)
{
    m_localPosition = p;
    Touch();
}

void Transform::SetLocalRotation(Quat r)
{
    m_localRotation = r.Normalized();
    Touch();
}

void Transform::SetLocalScale(Vec3 s)
{
    m_localScale = s;
    Touch();
}

Mat4 Transform::LocalToWorld() const
{
    Mat4 local = Mat4::TRS(m_localPosition, m_localRotation, m_localScale);
    return m_parent ? m_parent->LocalToWorld() * local : local;
}

// The local position is already in the parent's space, so this object's own rotation and scale
// play no part. Under an unrotated parent at x = 10 with scale 2, local x = 3 gives 16.
Vec3 Transform::Position() const
{
    return m_parent ? m_parent->LocalToWorld().MultiplyPoint3x4(m_localPosition) : m_localPosition;
}

Quat Transform::Rotation() const
{
    return m_parent ? (m_parent->Rotation() * m_localRotation).Normalized() : m_localRotation;
}

// Multiplies scales axis by axis and ignores rotation, so it is only approximate under a rotated
// child of an unevenly scaled parent.
Vec3 Transform::LossyScale() const
{
    return m_parent ? Vec3::Scale(m_parent->LossyScale(), m_localScale) : m_localScale;
}

void Transform::SetPosition(Vec3 p)
{
    SetLocalPosition(m_parent ? m_parent->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quat r)
{
    SetLocalRotation(m_parent ? Quat::Inverse(m_parent->Rotation()) * r : r);
}

// A transform counts as a child of itself, which also makes SetParent refuse a transform as its
// own parent.
bool Transform::IsChildOf(const Transform& other) const
{
    for (const Transform* t = this; t; t = t->m_parent)
        if (t == &other) return true;
    return false;
}

// Leaves the scene's root list alone; SetParent brings that up to date afterwards.
void Transform::DetachFromParent()
{
    SceneObject::NoteStructureChange();
    if (!m_parent) return;
    auto& sib = m_parent->m_children;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    // Cleared before the refresh, which reads the parent to work out the new activity.
    m_parent = nullptr;
    m_owner.RefreshActiveInHierarchy();
}

void Transform::SetParent(Transform* parent, bool keepWorldPose)
{
    SceneObject::NoteStructureChange();
    if (parent == m_parent) return;
    // A transform can't become its own descendant, and live and stored trees never mix.
    if (parent && parent->IsChildOf(*this)) return;
    if (parent && parent->m_owner.GetScene() != m_owner.GetScene()) return;

    // All of these depend on the old parent, so they are taken before the link is cut.
    bool wasActive = m_owner.ActiveInHierarchy();
    Vec3 worldPos = Position();
    Quat worldRot = Rotation();
    Vec3 worldScale = LossyScale();

    Scene* scene = m_owner.GetScene();
    bool wasRoot = m_parent == nullptr;
    // For a moment the object has no parent, so its flag may flip: moved between two inactive
    // parents, an object that is itself active goes false, true, false. The scene hears nothing of
    // this, only the comparison with wasActive at the end.
    DetachFromParent();
    m_parent = parent;
    if (parent) parent->m_children.push_back(this);
    m_owner.RefreshActiveInHierarchy();

    if (scene) {
        auto& roots = scene->m_roots;
        if (wasRoot && parent) roots.erase(std::remove(roots.begin(), roots.end(), &m_owner), roots.end());
        if (!parent && std::find(roots.begin(), roots.end(), &m_owner) == roots.end()) roots.push_back(&m_owner);
    }

    // The setters now convert against the new parent. A world scale of 6 under a parent scale of 2
    // becomes a local 3; on an axis where the parent's scale is 0, the world scale is used as it
    // is. Without keepWorldPose the local values stay and the world pose follows the new parent.
    if (keepWorldPose) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        Vec3 ps = parent ? parent->LossyScale() : Vec3::One();
        auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : a; };
        SetLocalScale({safeDiv(worldScale.x, ps.x), safeDiv(worldScale.y, ps.y), safeDiv(worldScale.z, ps.z)});
    }
    Touch();
    // Last, so that whatever the scene does in response sees the finished tree and pose.
    if (scene) scene->ObjectActivationChanged(m_owner, wasActive);
}

// Roots are counted in the scene's root list; a root outside any scene gives 0.
int Transform::SiblingIndex() const
{
    if (!m_parent) {
        if (Scene* s = m_owner.GetScene()) {
            auto& r = s->RootObjects();
            return static_cast<int>(std::find(r.begin(), r.end(), &m_owner) - r.begin());
        }
        return 0;
    }
    auto& sib = m_parent->m_children;
    return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::SetAsFirstSibling()
{
    SceneObject::NoteStructureChange();
    // Roots keep their place: only the order under a parent can be changed here.
    if (!m_parent) return;
    auto& sib = m_parent->m_children;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    sib.insert(sib.begin(), this);
}

void Transform::SetAsLastSibling()
{
    SceneObject::NoteStructureChange();
    if (!m_parent) return;
    auto& sib = m_parent->m_children;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    sib.push_back(this);
}

Transform* Transform::Root()
{
    Transform* t = this;
    while (t->m_parent) t = t->m_parent;
    return t;
}

// Walks down one child name per part, skipping empty parts and ".", so "Arm//Hand/" finds the same
// as "Arm/Hand" and an empty path gives this transform. The first child with a matching name is
// taken for good: if it has no "Hand", the result is null even when a later "Arm" has one.
// Inactive children are found too.
Transform* Transform::Find(const std::string& path) const
{
    const Transform* cur = this;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part != ".") {
            const Transform* next = nullptr;
            for (Transform* c : cur->m_children)
                if (c->m_owner.Name() == part) {
                    next = c;
                    break;
                }
            if (!next) return nullptr;
            cur = next;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return const_cast<Transform*>(cur);
}

// ---- SceneObject ------------------------------------------------------------------------------

SceneObject::SceneObject(std::string name) : m_name(std::move(name)), m_transform(*this) {}

SceneObject::~SceneObject()
{
    SceneObject::NoteStructureChange();
    // The components are destroyed after this body, so by then the object and all of them are
    // already marked dead.
    MarkDead();
    for (auto& c : m_components) c->MarkDead();
}

void SceneObject::RefreshActiveInHierarchy()
{
    SceneObject::NoteStructureChange();
    const Transform* parent = m_transform.Parent();
    const bool active = m_activeSelf && (!parent || parent->Object().m_activeInHierarchy);
    // A subtree whose root keeps its value keeps all of it, so only changed branches are walked.
    // Recursion rather than a scratch stack: objects are also re-parented while statics are torn
    // down at exit, and the depth of a loaded tree is capped.
    if (active == m_activeInHierarchy) return;
    // Stored before the children are visited, as each child reads its parent's flag.
    m_activeInHierarchy = active;
    for (Transform* child : m_transform.Children()) child->Object().RefreshActiveInHierarchy();
}

void SceneObject::SetActive(bool active)
{
    SceneObject::NoteStructureChange();
    if (active == m_activeSelf) return;
    // Under an inactive parent only m_activeSelf changes; the effective flag stays false until the
    // parent becomes active.
    bool was = ActiveInHierarchy();
    m_activeSelf = active;
    RefreshActiveInHierarchy();
    if (m_scene) m_scene->ObjectActivationChanged(*this, was);
}

SceneObject* SceneObject::ParentObject() const
{
    return m_transform.Parent() ? &m_transform.Parent()->Object() : nullptr;
}

// Takes ownership; the returned pointer is only a view. The component must not be null.
Component* SceneObject::AttachComponent(std::unique_ptr<Component> c)
{
    SceneObject::NoteStructureChange();
    Component* raw = c.get();
    // Set before registering, so the scene can reach the object from the component.
    raw->m_object = this;
    m_components.push_back(std::move(c));
    if (m_scene) m_scene->RegisterComponent(*raw);
    return raw;
}

// ---- Component --------------------------------------------------------------------------------

void Component::SetEnabled(bool enabled)
{
    SceneObject::NoteStructureChange();
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    // A component without an object, or whose object is in no scene, just keeps the flag.
    if (m_object && m_object->GetScene()) m_object->GetScene()->ComponentEnabledChanged(*this);
}

} // namespace td
