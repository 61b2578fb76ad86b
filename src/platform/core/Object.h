#pragma once
// Scene objects, transforms, components and Ref<T>.
//
// A scene object lives either in a Scene (live: it gets hooks) or in a Template (dormant: a stored
// tree that is only ever copied). Game code holds objects and components across frames only
// through Ref<T>, which tests false once its target was removed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/ObjectPool.h"

namespace td {

class Scene;
class Transform;
class SceneObject;
class Component;
class Collider;
class Collider2D;
struct Collision;
struct Collision2D;
struct ComponentType;
class RunTimeMemory;

// The lists an object keeps of its children and components take their storage from the pool.
using ChildList = std::vector<Transform*, pool::PoolAllocator<Transform*>>;
using ComponentList = std::vector<std::unique_ptr<Component>, pool::PoolAllocator<std::unique_ptr<Component>>>;

bool ComponentAlive(const Component* c);
// dynamic_cast for components, learnt once per (class, target) pair: lookups by class run over
// every component of the scene each frame, and a failing dynamic_cast compares type names.
template <class T>
T* ComponentCast(const Component* c);

// Whether an object still exists, shared by the object and every Ref to it. Tokens are recycled
// only once nothing holds them any more, so a token never speaks for two objects: a Ref to a
// removed object tests false for good, whatever is later made in its memory. Main thread only.
struct Liveness {
    uint32_t holds = 0;  // the object's own hold plus one per LiveToken
    bool alive = false;
    Liveness* nextFree = nullptr;

    static Liveness* Acquire();  // alive, held once
    static void Release(Liveness* l) noexcept;  // back to the spare tokens
};

// A counted hold on a Liveness token; ordered and compared by the token it holds.
class LiveToken {
public:
    LiveToken() = default;
    explicit LiveToken(Liveness* l) noexcept : m_l(l) { Hold(); }
    LiveToken(const LiveToken& o) noexcept : m_l(o.m_l) { Hold(); }
    LiveToken(LiveToken&& o) noexcept : m_l(o.m_l) { o.m_l = nullptr; }
    LiveToken& operator=(const LiveToken& o) noexcept
    {
        if (m_l != o.m_l) {
            Drop();
            m_l = o.m_l;
            Hold();
        }
        return *this;
    }
    LiveToken& operator=(LiveToken&& o) noexcept
    {
        if (this != &o) {
            Drop();
            m_l = o.m_l;
            o.m_l = nullptr;
        }
        return *this;
    }
    ~LiveToken() { Drop(); }

    bool Alive() const { return m_l && m_l->alive; }
    explicit operator bool() const { return m_l != nullptr; }
    const Liveness* Token() const { return m_l; }
    bool operator==(const LiveToken& o) const { return m_l == o.m_l; }
    bool operator<(const LiveToken& o) const { return std::less<const Liveness*>()(m_l, o.m_l); }

private:
    friend class LiveObject;
    void Hold() noexcept
    {
        if (m_l) ++m_l->holds;
    }
    void Drop() noexcept
    {
        if (m_l && --m_l->holds == 0) Liveness::Release(m_l);
        m_l = nullptr;
    }
    Liveness* m_l = nullptr;
};

// Anything a Ref can point at. Polymorphic so that refs can be re-targeted by dynamic type.
// Scene objects and components are made often and live briefly, so their memory comes from the
// object pool (platform/core/ObjectPool.h) rather than the heap.
class LiveObject {
public:
    LiveObject() : m_life(AdoptToken(Liveness::Acquire())) {}
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
    virtual ~LiveObject() { MarkDead(); }

    // Read off the object itself (its token may sit anywhere in memory); the same as its token's.
    bool IsAlive() const { return m_alive; }
    const LiveToken& LifeToken() const { return m_life; }

    static void* operator new(std::size_t n);
    static void operator delete(void* p, std::size_t n) noexcept;
    static void* operator new(std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
    static void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { ::operator delete(p, a); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

protected:
    void MarkDead()
    {
        m_alive = false;
        m_life.m_l->alive = false;
    }

private:
    static LiveToken AdoptToken(Liveness* l)
    {
        LiveToken t;
        t.m_l = l;  // Acquire already counted the object's hold
        return t;
    }
    LiveToken m_life;
    bool m_alive = true;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : m_ptr(p), m_life(p ? p->LifeToken() : LiveToken()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : m_ptr(o.Get()), m_life(o.Get() ? o.Get()->LifeToken() : LiveToken())
    {
    }

    T* Get() const { return m_life.Alive() ? m_ptr : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }
    void Reset() { *this = Ref(); }

private:
    T* m_ptr = nullptr;
    LiveToken m_life;
};

class Transform {
public:
    explicit Transform(SceneObject& owner) : m_owner(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& Object() const { return m_owner; }

    Vec3 LocalPosition() const { return m_localPosition; }
    Quat LocalRotation() const { return m_localRotation; }
    Vec3 LocalScale() const { return m_localScale; }
    Vec3 LocalEulerAngles() const { return m_localRotation.EulerAngles(); }
    void SetLocalPosition(Vec3 p);
    void SetLocalRotation(Quat r);
    void SetLocalScale(Vec3 s);
    void SetLocalEulerAngles(Vec3 e) { SetLocalRotation(Quat::Euler(e)); }

    Vec3 Position() const;
    Quat Rotation() const;
    Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
    Vec3 LossyScale() const;
    void SetPosition(Vec3 p);
    void SetRotation(Quat r);
    void SetEulerAngles(Vec3 e) { SetRotation(Quat::Euler(e)); }
    void SetPositionAndRotation(Vec3 p, Quat r)
    {
        SetPosition(p);
        SetRotation(r);
    }

    Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
    Vec3 Right() const { return Rotation() * Vec3::Right(); }
    Vec3 Up() const { return Rotation() * Vec3::Up(); }

    Mat4 LocalToWorld() const;
    Mat4 WorldToLocal() const { return LocalToWorld().Inverse(); }
    Vec3 TransformPoint(Vec3 p) const { return LocalToWorld().MultiplyPoint3x4(p); }
    Vec3 InverseTransformPoint(Vec3 p) const { return WorldToLocal().MultiplyPoint3x4(p); }
    Vec3 TransformDirection(Vec3 d) const { return Rotation() * d; }
    Vec3 InverseTransformDirection(Vec3 d) const { return Quat::Inverse(Rotation()) * d; }
    Vec3 TransformVector(Vec3 v) const { return LocalToWorld().MultiplyVector(v); }

    void Translate(Vec3 worldDelta) { SetPosition(Position() + worldDelta); }
    void Rotate(Vec3 eulerDeg) { SetLocalRotation(m_localRotation * Quat::Euler(eulerDeg)); }

    Transform* Parent() const { return m_parent; }
    // keepWorldPose: the object stays where it is in the world (local values change);
    // otherwise the local values stay and the world pose follows the new parent.
    void SetParent(Transform* parent, bool keepWorldPose = true);
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    Transform* GetChild(int i) const { return m_children.at(static_cast<size_t>(i)); }
    const ChildList& Children() const { return m_children; }
    int SiblingIndex() const;
    void SetAsFirstSibling();
    void SetAsLastSibling();
    Transform* Root();
    // Path of names below this transform ("Body/Hand_L"); null if there is none.
    Transform* Find(const std::string& path) const;
    bool IsChildOf(const Transform& other) const;

    // Counts every change of this transform's local values; physics uses it to see moves.
    unsigned Version() const { return m_version; }
    // Counts every change of any transform, and of what else physics reads off objects (layers,
    // collider settings), main thread only: when it has not moved, none of that has changed.
    static uint64_t ChangeCount() { return s_changes; }
    static void NoteChange() { ++s_changes; }

private:
    friend class SceneObject;
    friend class Scene;
    void DetachFromParent();
    void Touch()
    {
        ++m_version;
        ++s_changes;
    }
    static inline uint64_t s_changes = 0;

    SceneObject& m_owner;
    Vec3 m_localPosition;
    Quat m_localRotation;
    Vec3 m_localScale = Vec3::One();
    Transform* m_parent = nullptr;
    ChildList m_children;
    unsigned m_version = 0;
};

class SceneObject : public LiveObject {
public:
    explicit SceneObject(std::string name = "GameObject");
    ~SceneObject() override;

    const std::string& Name() const { return m_name; }
    void SetName(std::string n) { m_name = std::move(n); }
    const std::string& Tag() const { return m_tag; }
    void SetTag(std::string t)
    {
        m_tag = std::move(t);
        NoteStructureChange();
    }
    bool CompareTag(const std::string& t) const { return m_tag == t; }
    int Layer() const { return m_layer; }
    void SetLayer(int layer)
    {
        m_layer = layer;
        Transform::NoteChange();
    }

    bool ActiveSelf() const { return m_activeSelf; }
    // Kept up to date by SetActive and re-parenting, so asking costs nothing however deep the tree.
    bool ActiveInHierarchy() const { return m_activeInHierarchy; }
    void SetActive(bool active);

    Transform& GetTransform() { return m_transform; }
    const Transform& GetTransform() const { return m_transform; }

    // Live scene, or null for a template's dormant object.
    Scene* GetScene() const { return m_scene; }
    bool IsLive() const { return m_scene != nullptr; }
    bool IsMarkedForRemoval() const { return m_pendingRemoval; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args)
    {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        AttachComponent(std::move(c));
        return raw;
    }
    Component* AttachComponent(std::unique_ptr<Component> c);

    const ComponentList& Components() const { return m_components; }

    template <class T>
    T* GetComponent() const
    {
        for (auto& c : m_components)
            if (auto* t = ComponentCast<T>(c.get()); t && ComponentAlive(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const
    {
        std::vector<T*> out;
        for (auto& c : m_components)
            if (auto* t = ComponentCast<T>(c.get()); t && ComponentAlive(c.get())) out.push_back(t);
        return out;
    }
    // This object first, then its descendants depth-first in child order.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const
    {
        T* found = nullptr;
        VisitTree(includeInactive, [&](const SceneObject& o) {
            if (!found) found = o.GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const
    {
        std::vector<T*> out;
        GetComponentsInChildren(out, includeInactive);
        return out;
    }
    // The same into a list the caller keeps (cleared first), so a frame can ask without allocating.
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const
    {
        out.clear();
        VisitTree(includeInactive, [&](const SceneObject& o) {
            for (auto& c : o.m_components)
                if (auto* t = ComponentCast<T>(c.get()); t && ComponentAlive(c.get())) out.push_back(t);
            return true;
        });
    }
    // Every live component of T in GetComponentsInChildren's order, handed to `f` as it is found
    // rather than gathered in a list; `f` returns false to stop. `f` must not add or remove
    // components or objects of this tree.
    template <class T, class F>
    void ForEachComponentInChildren(bool includeInactive, F&& f) const
    {
        VisitTree(includeInactive, [&](const SceneObject& o) {
            for (auto& c : o.m_components)
                if (auto* t = ComponentCast<T>(c.get()); t && ComponentAlive(c.get()))
                    if (!f(*t)) return false;
            return true;
        });
    }
    // This object first, then its ancestors.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const
    {
        for (const SceneObject* o = this; o; o = o->ParentObject())
            if (includeInactive || o->ActiveInHierarchy())
                if (T* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInParent(bool includeInactive = false) const
    {
        std::vector<T*> out;
        for (const SceneObject* o = this; o; o = o->ParentObject())
            if (includeInactive || o->ActiveInHierarchy())
                for (T* t : o->GetComponents<T>()) out.push_back(t);
        return out;
    }

    SceneObject* ParentObject() const;

    // Counts every change of what a search of the scene by class can see: objects made, removed,
    // re-parented, re-ordered, (de)activated or re-tagged, components added, removed, switched on or
    // off. Main thread only. Engine lookups keep their last answer while it has not moved.
    static uint64_t StructureChangeCount() { return s_structureChanges; }
    static void NoteStructureChange() { ++s_structureChanges; }

    // Depth-first over this object and its descendants; the visitor returns false to stop.
    template <class F>
    bool VisitTree(bool includeInactive, F&& visit) const
    {
        if (!includeInactive && !ActiveInHierarchy()) return true;
        if (!visit(*this)) return false;
        for (Transform* c : m_transform.Children())
            if (!c->Object().VisitTree(includeInactive, visit)) return false;
        return true;
    }

private:
    friend class Scene;
    friend class Template;
    friend class Component;
    friend class Transform;

    // Brings this object's and its descendants' cached activity in line with their parents.
    void RefreshActiveInHierarchy();

    static inline uint64_t s_structureChanges = 0;

    std::string m_name;
    std::string m_tag = "Untagged";
    int m_layer = 0;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = true;
    bool m_pendingRemoval = false;
    Scene* m_scene = nullptr;
    Transform m_transform;
    ComponentList m_components;
};

class Component : public LiveObject {
public:
    Component() = default;
    ~Component() override = default;

    SceneObject& Object() const { return *m_object; }
    Transform& GetTransform() const { return m_object->GetTransform(); }
    const std::string& Name() const { return m_object->Name(); }
    const std::string& Tag() const { return m_object->Tag(); }
    bool CompareTag(const std::string& t) const { return m_object->CompareTag(t); }

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const { return m_enabled && m_object->ActiveInHierarchy(); }

    template <class T>
    T* GetComponent() const { return m_object->GetComponent<T>(); }
    template <class T>
    std::vector<T*> GetComponents() const { return m_object->GetComponents<T>(); }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const
    {
        return m_object->GetComponentInChildren<T>(includeInactive);
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const
    {
        return m_object->GetComponentsInChildren<T>(includeInactive);
    }
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const
    {
        return m_object->GetComponentInParent<T>(includeInactive);
    }

    // Reflection entry of this component's class (null for unregistered classes).
    const ComponentType* Type() const;

    // Hooks. OnCreate runs when the component comes to life on an active object; OnStart before
    // its first frame update; OnRemove when it (or its object) is removed.
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    virtual void OnLateUpdate() {}
    virtual void OnRemove() {}
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerStay(Collider& other) {}
    virtual void OnTriggerExit(Collider& other) {}
    virtual void OnCollisionEnter(const Collision& c) {}
    virtual void OnCollisionStay(const Collision& c) {}
    virtual void OnCollisionExit(const Collision& c) {}
    virtual void OnTriggerEnter2D(Collider2D& other) {}
    virtual void OnTriggerStay2D(Collider2D& other) {}
    virtual void OnTriggerExit2D(Collider2D& other) {}
    virtual void OnCollisionEnter2D(const Collision2D& c) {}
    virtual void OnCollisionStay2D(const Collision2D& c) {}
    virtual void OnCollisionExit2D(const Collision2D& c) {}

    // After a copy took the configuration fields: copy run-time state that is not a field
    // (a mesh made at run time, say). The original is of the same class.
    virtual void OnCopied(const Component& original) {}

    // What this component may have alive at once while its stage runs, beyond itself: lists it
    // fills, objects and components its code adds. A stage build sets that memory aside; it asks
    // the stage's components, and those of the templates the stage can copy once per copy.
    virtual void NoteRunTimeMemory(RunTimeMemory& memory) const {}

    bool HasStarted() const { return m_started; }
    bool HasBeenCreated() const { return m_created; }

    // A small number for this object's class, the same for every object of it (0, 1, 2, ...).
    size_t ClassSlot() const
    {
        if (m_classSlot == NO_SLOT) m_classSlot = ClassSlotOf(typeid(*this));
        return m_classSlot;
    }

    // The slot of a class, given it on first asking. Registration asks for every registered
    // class, so their first objects made in a running frame find theirs without growing the table.
    static size_t ClassSlotOf(const std::type_info& type);

private:
    friend class SceneObject;
    friend class Scene;
    static constexpr size_t NO_SLOT = std::numeric_limits<size_t>::max();
    mutable size_t m_classSlot = NO_SLOT;

    SceneObject* m_object = nullptr;
    bool m_enabled = true;
    bool m_created = false;   // OnCreate ran
    bool m_enabledHookOn = false;  // OnEnable ran without a matching OnDisable
    bool m_started = false;
    bool m_pendingRemoval = false;
    size_t m_sceneIndex = 0;  // slot in the scene's creation-order list
};

inline bool ComponentAlive(const Component* c) { return c->IsAlive(); }

// Classes whose casts ComponentCast remembers; registered classes take the first slots.
constexpr size_t CAST_CACHE_SLOTS = 256;

template <class T>
T* ComponentCast(const Component* c)
{
    using Target = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<Target, Component>) {
        return const_cast<Component*>(c);
    } else {
        if (!c) return nullptr;
        // Per class: where the T part sits in an object of that class, or that it has none. The
        // offset is the same for every object of one class, whatever its bases. A fixed table
        // (zero: not looked up yet), so the first lookup of a class in a running frame takes
        // nothing from the heap; classes past it are cast each time.
        struct Known {
            int32_t offset;
            uint8_t state;  // 0 not looked up, 1 has a T part, 2 has none
        };
        static Known known[CAST_CACHE_SLOTS];  // lookups run on the main thread only
        Component* mc = const_cast<Component*>(c);
        const size_t slot = c->ClassSlot();
        if (slot >= CAST_CACHE_SLOTS) return dynamic_cast<Target*>(mc);
        Known& k = known[slot];
        if (k.state == 0) {
            Target* t = dynamic_cast<Target*>(mc);
            k.offset = t ? static_cast<int32_t>(reinterpret_cast<char*>(t) - reinterpret_cast<char*>(mc)) : 0;
            k.state = t ? 1 : 2;
        }
        if (k.state == 2) return nullptr;
        return reinterpret_cast<Target*>(reinterpret_cast<char*>(mc) + k.offset);
    }
}

} // namespace td
