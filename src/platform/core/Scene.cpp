/*
 * Owns the live object trees and drives them through frames. Objects enter through CreateObject,
 * Instantiate or Adopt, and their components are appended to one flat list that the frame passes
 * walk by index. Hooks may add, switch off or remove anything, so passes that run them hold refs
 * or re-check each slot. Removal is normally queued and flushed late in Step; removed components
 * leave null slots, which are closed up after the flush. The free functions at the end forward to
 * the current scene or to the scene an object belongs to.
 */
#include "platform/core/Scene.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "platform/core/Clone.h"
#include "platform/resources/ProjectSettings.h"

namespace td {

namespace {
// Head of a chain linked through m_previous: a new scene puts itself in front, and its destructor
// hands the place back to the one before it.
Scene* g_current = nullptr;
}

Scene::Scene() : Scene(ProjectSettings::Default()) {}

Scene::Scene(const ProjectSettings& settings) : m_settings(std::make_unique<ProjectSettings>(settings))
{
    m_time.fixedDeltaTime = settings.fixedStep;
    m_time.maxFixedStepsPerFrame = settings.maxFixedStepsPerFrame;
    m_pendingObjects.reserve(PENDING_ROOM);
    m_pendingComponents.reserve(PENDING_ROOM);
    m_previous = g_current;
    g_current = this;
}

Scene::~Scene()
{
    // Removal hooks of the remaining objects still see a working scene.
    for (SceneObject* r : std::vector<SceneObject*>(m_roots)) RemoveTree(r);
    // The order list holds plain pointers to systems that m_systems owns, so it goes first. Both
    // outlast the trees, because RemoveTree still reports each component to the systems.
    m_systemOrder.clear();
    m_systems.clear();
    if (g_current == this) g_current = m_previous;
}

Scene& Scene::Current()
{
    if (!g_current) throw std::logic_error("no scene is live");
    return *g_current;
}

Scene* Scene::CurrentOrNull() { return g_current; }

bool Scene::IsPendingRemoval(const Component& c) { return c.m_pendingRemoval; }

SceneObject* Scene::CreateObject(const std::string& name, Transform* parent)
{
    SceneObject::NoteStructureChange();
    auto obj = std::make_unique<SceneObject>(name);
    SceneObject* raw = obj.get();
    raw->m_scene = this;
    m_owned.push_back(std::move(obj));
    m_roots.push_back(raw);
    if (parent) raw->GetTransform().SetParent(parent, false);
    return raw;
}

// The counts come on top of what is held now: with 100 objects present, asking for 50 makes room
// for at least 150.
void Scene::ReserveRoom(size_t objects, size_t components)
{
    m_owned.reserve(m_owned.size() + objects);
    m_roots.reserve(m_roots.size() + objects);
    m_components.reserve(m_components.size() + components);
}

SceneObject* Scene::Instantiate(const SceneObject& original, Transform* parent) { return Adopt(CloneTree(original), parent); }

// Takes ownership of the copied objects. The order matters: ownership and roots, then component
// slots, then parent and pose, and hooks last, so a hook finds the copy complete and in place.
SceneObject* Scene::Adopt(ClonedTree tree, Transform* parent)
{
    if (tree.objects.empty()) return nullptr;
    SceneObject::NoteStructureChange();
    SceneObject* root = tree.objects.front().get();
    for (auto& o : tree.objects) {
        o->m_scene = this;
        m_owned.push_back(std::move(o));
    }
    m_roots.push_back(root);
    // Register in tree order first, then run creation hooks, so every hook sees the whole copy.
    root->VisitTree(true, [&](const SceneObject& o) {
        for (auto& c : o.Components()) {
            // Each component remembers its slot, so removal can null it without searching the
            // list.
            c->m_sceneIndex = m_components.size();
            m_components.push_back(c.get());
        }
        return true;
    });
    if (parent) {
        // The local pose is saved before parenting and written back after it, so the copy keeps
        // the original's local pose under the new parent.
        Vec3 lp = root->GetTransform().LocalPosition();
        Quat lr = root->GetTransform().LocalRotation();
        Vec3 ls = root->GetTransform().LocalScale();
        root->GetTransform().SetParent(parent, false);
        root->GetTransform().SetLocalPosition(lp);
        root->GetTransform().SetLocalRotation(lr);
        root->GetTransform().SetLocalScale(ls);
    }
    RunCreationHooks(*root);
    return root;
}

SceneObject* Scene::Instantiate(const SceneObject& original, Vec3 position, Quat rotation, Transform* parent)
{
    SceneObject::NoteStructureChange();
    // The pose is set before creation hooks run, as hooks record where they were created.
    ClonedTree tree = CloneTree(original);
    SceneObject* root = tree.objects.front().get();
    for (auto& o : tree.objects) {
        o->m_scene = this;
        m_owned.push_back(std::move(o));
    }
    m_roots.push_back(root);
    root->VisitTree(true, [&](const SceneObject& o) {
        for (auto& c : o.Components()) {
            c->m_sceneIndex = m_components.size();
            m_components.push_back(c.get());
        }
        return true;
    });
    // Parenting comes before the pose, so the given position and rotation have the last word
    // whatever the parent does to the transform.
    if (parent) root->GetTransform().SetParent(parent, false);
    root->GetTransform().SetPosition(position);
    root->GetTransform().SetRotation(rotation);
    RunCreationHooks(*root);
    return root;
}

// Refs are gathered before the first hook runs, since a hook may delete components or change the
// tree being walked. Components on inactive objects are left out; they get OnCreate when
// ObjectActivationChanged first activates them.
void Scene::RunCreationHooks(SceneObject& root)
{
    auto refs = m_componentRefLists.Borrow();
    root.VisitTree(false, [&](const SceneObject& o) {
        for (auto& c : o.Components()) refs->emplace_back(c.get());
        return true;
    });
    for (auto& r : *refs)
        if (Component* c = r.Get(); c && c->Object().ActiveInHierarchy()) Activate(*c);
}

void Scene::RegisterComponent(Component& c)
{
    SceneObject::NoteStructureChange();
    c.m_sceneIndex = m_components.size();
    m_components.push_back(&c);
    if (c.Object().ActiveInHierarchy()) Activate(c);
}

// OnCreate runs once in a component's life, OnEnable on each change from off to on. Both flags are
// set before their hook is called, so a hook that leads back here does not run it twice. A
// disabled component on an active object gets OnCreate but not OnEnable.
void Scene::Activate(Component& c)
{
    SceneObject::NoteStructureChange();
    Ref<Component> alive(&c);
    if (!c.m_created) {
        c.m_created = true;
        c.OnCreate();
    }
    // OnCreate may have removed or switched off the component or its object.
    if (!alive || c.m_pendingRemoval) return;
    if (c.m_enabled && !c.m_enabledHookOn && c.Object().ActiveInHierarchy()) {
        c.m_enabledHookOn = true;
        c.OnEnable();
    }
}

// Pairs with Activate: OnDisable runs only if OnEnable ran before it, so calling this on a
// component that is already off has no effect on it.
void Scene::Deactivate(Component& c)
{
    SceneObject::NoteStructureChange();
    if (c.m_enabledHookOn) {
        c.m_enabledHookOn = false;
        c.OnDisable();
    }
}

// Expects the change to be made already, with the earlier state in `wasActive`. Switching an
// object under an inactive parent changes nothing in the hierarchy and runs no hooks.
void Scene::ObjectActivationChanged(SceneObject& obj, bool wasActive)
{
    bool now = obj.ActiveInHierarchy();
    if (now == wasActive) return;
    auto comps = m_componentRefLists.Borrow();
    // Inactive objects must be included: after a switch-off the whole tree counts as inactive, and
    // its components are the ones that need OnDisable.
    obj.VisitTree(true, [&](const SceneObject& o) {
        for (auto& c : o.Components()) comps->emplace_back(c.get());
        return true;
    });
    for (auto& r : *comps) {
        Component* c = r.Get();
        if (!c) continue;
        if (c->Object().ActiveInHierarchy())
            Activate(*c);
        else
            Deactivate(*c);
    }
}

void Scene::ComponentEnabledChanged(Component& c)
{
    if (c.m_enabled && c.Object().ActiveInHierarchy())
        Activate(c);
    else
        Deactivate(c);
}

// Marks the whole tree now but queues only its root. Destroying a child after its parent is
// therefore ignored, while a child destroyed first leaves both queued, which FlushRemovals copes
// with.
void Scene::Destroy(SceneObject* obj)
{
    SceneObject::NoteStructureChange();
    if (!obj || !obj->IsAlive() || obj->m_scene != this || obj->m_pendingRemoval) return;
    obj->VisitTree(true, [](const SceneObject& o) {
        const_cast<SceneObject&>(o).m_pendingRemoval = true;
        return true;
    });
    m_pendingObjects.push_back(obj);
}

void Scene::Destroy(Component* c)
{
    SceneObject::NoteStructureChange();
    if (!c || !c->IsAlive() || c->m_pendingRemoval || !c->m_object || c->m_object->m_scene != this) return;
    c->m_pendingRemoval = true;
    m_pendingComponents.emplace_back(c);
}

// Has no test for a pending removal, so an object already queued can still be removed at once;
// FlushRemovals later no longer finds it in m_owned and passes over it.
void Scene::DestroyImmediate(SceneObject* obj)
{
    if (!obj || !obj->IsAlive() || obj->m_scene != this) return;
    RemoveTree(obj);
}

void Scene::DestroyImmediate(Component* c)
{
    if (!c || !c->IsAlive() || !c->m_object || c->m_object->m_scene != this) return;
    RemoveComponentNow(c);
}

// OnDisable, then OnRemove, then the systems, and only then deletion, so everyone told of the
// removal still sees a whole component. OnRemove is kept for components whose OnCreate ran. The
// ref is tested after the hooks because they may have deleted the component themselves.
void Scene::RemoveComponentNow(Component* c)
{
    SceneObject::NoteStructureChange();
    Ref<Component> alive(c);
    c->m_pendingRemoval = true;
    Deactivate(*c);
    if (alive && c->m_created) c->OnRemove();
    if (!alive) return;
    for (SceneSystem* s : m_systemOrder) s->OnComponentRemoved(*c);
    // The slot is nulled rather than erased, so a frame pass walking the list by index neither
    // skips nor repeats a component.
    if (c->m_sceneIndex < m_components.size() && m_components[c->m_sceneIndex] == c)
        m_components[c->m_sceneIndex] = nullptr;
    m_compactNeeded = true;
    auto& list = c->m_object->m_components;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; });
    if (it != list.end()) list.erase(it);  // deletes the component
}

// Works in passes: mark all objects, run all hooks, mark everything dead, then unlink the root and
// free the dead. Freeing earlier would let one object's hook reach a sibling that is already gone.
void Scene::RemoveTree(SceneObject* obj)
{
    SceneObject::NoteStructureChange();
    if (!obj->IsAlive()) return;
    auto refs = m_objectRefLists.Borrow();
    obj->VisitTree(true, [&](const SceneObject& o) {
        refs->emplace_back(const_cast<SceneObject*>(&o));
        return true;
    });
    for (auto& r : *refs) r.Get()->m_pendingRemoval = true;
    // Hooks first, while the whole tree still exists.
    for (auto& r : *refs) {
        SceneObject* o = r.Get();
        if (!o) continue;
        // Listed anew for each object, since hooks of objects handled earlier may have changed its
        // components.
        auto comps = m_componentRefLists.Borrow();
        for (auto& c : o->m_components) comps->emplace_back(c.get());
        for (auto& rc : *comps) {
            Component* c = rc.Get();
            if (!c) continue;
            c->m_pendingRemoval = true;
            Deactivate(*c);
            if (rc && c->m_created) c->OnRemove();
            if (rc)
                for (SceneSystem* s : m_systemOrder) s->OnComponentRemoved(*c);
        }
    }
    for (auto& r : *refs) {
        SceneObject* o = r.Get();
        if (!o) continue;
        for (auto& c : o->m_components) {
            if (c->m_sceneIndex < m_components.size() && m_components[c->m_sceneIndex] == c.get())
                m_components[c->m_sceneIndex] = nullptr;
            c->MarkDead();
        }
        o->MarkDead();
    }
    m_compactNeeded = true;
    if (obj->GetTransform().Parent())
        obj->GetTransform().DetachFromParent();
    m_roots.erase(std::remove(m_roots.begin(), m_roots.end(), obj), m_roots.end());
    // Children of removed objects that a hook re-parented elsewhere survive; the rest go.
    m_owned.erase(std::remove_if(m_owned.begin(), m_owned.end(),
                                 [](const std::unique_ptr<SceneObject>& p) { return !p->IsAlive(); }),
                  m_owned.end());
}

// Removal hooks may queue further removals, so batches repeat until both queues are empty. The
// limit of 64 rounds keeps hooks that go on queueing from hanging the frame; what remains waits
// for the next flush.
void Scene::FlushRemovals()
{
    for (int guard = 0; guard < 64 && (!m_pendingObjects.empty() || !m_pendingComponents.empty()); ++guard) {
        // Taken into kept lists, so both keep their storage.
        auto objs = m_objectLists.Borrow();
        objs->assign(m_pendingObjects.begin(), m_pendingObjects.end());
        m_pendingObjects.clear();
        for (SceneObject* o : *objs) {
            // The ref test guards objects that an earlier removal in this batch took with it.
            bool alive = false;
            // A queued pointer may refer to an object already freed, so it is first matched by
            // address and only the owned entry is read.
            for (auto& p : m_owned)
                if (p.get() == o) {
                    alive = p->IsAlive();
                    break;
                }
            if (alive) RemoveTree(o);
        }
        auto refs = m_componentRefLists.Borrow();
        refs->assign(std::make_move_iterator(m_pendingComponents.begin()), std::make_move_iterator(m_pendingComponents.end()));
        m_pendingComponents.clear();
        for (auto& r : *refs)
            if (Component* c = r.Get()) RemoveComponentNow(c);
    }
}

// Closes the gaps while keeping creation order: A, null, B becomes A, B, and B's m_sceneIndex goes
// from 2 to 1. Step calls it after the update passes, as the shift would upset a walk by index.
void Scene::CompactComponents()
{
    if (!m_compactNeeded) return;
    m_compactNeeded = false;
    size_t w = 0;
    for (size_t i = 0; i < m_components.size(); ++i) {
        Component* c = m_components[i];
        if (!c) continue;
        c->m_sceneIndex = w;
        m_components[w++] = c;
    }
    m_components.resize(w);
}

// Searches root by root and returns the first match, or null. Inactive objects are not looked at.
SceneObject* Scene::FindObject(const std::string& name) const
{
    SceneObject* found = nullptr;
    for (SceneObject* r : m_roots) {
        r->VisitTree(false, [&](const SceneObject& o) {
            if (o.Name() == name && !o.IsMarkedForRemoval()) found = const_cast<SceneObject*>(&o);
            return found == nullptr;
        });
        if (found) break;
    }
    return found;
}

void Scene::RunPendingStarts()
{
    m_phase = Phase::Start;
    SwitchPart(FramePart::Start);
    // The size is read again each turn, so components made by an OnStart are started in this same
    // pass. Inactive or disabled ones stay unstarted until a later pass finds them active.
    for (size_t i = 0; i < m_components.size(); ++i) {
        Component* c = m_components[i];
        if (!c || c->m_started || !c->IsAlive() || !c->IsActiveAndEnabled()) continue;
        c->m_started = true;
        c->OnStart();
    }
}

void Scene::Step(float dt)
{
    if (m_phase != Phase::Idle) throw std::logic_error("Scene::Step called from inside a frame");
    // Hooks reach Time and Random through the current scene, so this one takes that place while it
    // steps, even if another was current.
    Scene* saved = g_current;
    g_current = this;

    m_time.deltaTime = dt;
    m_time.gameTime += dt;
    m_time.realTime = m_realTimeSource ? m_realTimeSource() : m_time.realTime + dt;
    ++m_time.frameCount;

    m_profile = FrameProfile{};
    // Set directly, because SwitchPart would charge the time since the last frame to a part of
    // this one.
    m_part = FramePart::Begin;
    if (m_profiling) m_partSince = std::chrono::steady_clock::now();

    m_phase = Phase::FrameBegin;
    // Systems are only ever added, at the end: a system made during a pass waits for the next.
    for (size_t i = 0, n = m_systemOrder.size(); i < n; ++i) m_systemOrder[i]->OnFrameBegin();

    // Before the physics steps: a component made last frame (a whole stage, say) wires itself up
    // before the first contact it could hear.
    RunPendingStarts();

    m_phase = Phase::Fixed;
    SwitchPart(FramePart::Physics);
    // Time short of a full step carries over. With a fixed step of 1/60 s, a 1/30 s frame runs two
    // steps, and 1/120 s frames run one step every second frame.
    m_fixedAccumulator += dt;
    const double fixed = m_time.fixedDeltaTime;
    int steps = 0;
    // The small slack keeps a 1/60 s frame at one 1/60 s step despite rounding.
    while (m_fixedAccumulator + 1e-7 >= fixed && steps < m_time.maxFixedStepsPerFrame) {
        m_time.inFixedStep = true;
        for (size_t i = 0, n = m_systemOrder.size(); i < n; ++i) m_systemOrder[i]->OnFixedStep(m_time.fixedDeltaTime);
        m_time.inFixedStep = false;
        m_fixedAccumulator -= fixed;
        ++steps;
    }
    // Drops the backlog when the cap is hit, so a slow frame does not burden those after it. With
    // a cap of 8 and 1/60 s steps, a 0.5 s frame runs 8 steps and discards the other 22.
    if (steps == m_time.maxFixedStepsPerFrame && m_fixedAccumulator >= fixed) m_fixedAccumulator = 0.0;
    // The slack can let a step run slightly early and leave a tiny negative rest.
    if (m_fixedAccumulator < 0.0) m_fixedAccumulator = 0.0;

    // Once more for what the physics steps' contact handlers made, so nothing misses its first
    // update.
    RunPendingStarts();

    m_phase = Phase::Update;
    SwitchPart(FramePart::Update);
    // The count is taken once, so components made during the pass wait for the next frame, after
    // their OnStart.
    for (size_t i = 0, n = m_components.size(); i < n && i < m_components.size(); ++i) {
        Component* c = m_components[i];
        if (!c || !c->m_started || !c->IsActiveAndEnabled()) continue;
        c->OnUpdate();
    }

    m_phase = Phase::LateUpdate;
    SwitchPart(FramePart::LateUpdate);
    for (size_t i = 0, n = m_components.size(); i < n && i < m_components.size(); ++i) {
        Component* c = m_components[i];
        if (!c || !c->m_started || !c->IsActiveAndEnabled()) continue;
        c->OnLateUpdate();
    }

    m_phase = Phase::Removal;
    SwitchPart(FramePart::Removal);
    FlushRemovals();
    CompactComponents();

    m_phase = Phase::FrameEnd;
    SwitchPart(FramePart::Render);
    for (size_t i = 0, n = m_systemOrder.size(); i < n; ++i) m_systemOrder[i]->OnFrameEnd();
    // Books the time since the last switch under Render; without it that span would go uncounted.
    SwitchPart(FramePart::Begin);
    m_phase = Phase::Idle;
    g_current = saved;
}

FramePart Scene::SwitchPart(FramePart part)
{
    // With profiling off the running part is left as it was. With it on, Update, Slicing, Update
    // charges the middle span to Slicing alone.
    const FramePart was = m_part;
    if (!m_profiling) return was;
    const auto now = std::chrono::steady_clock::now();
    m_profile.ms[static_cast<int>(was)] += std::chrono::duration<double, std::milli>(now - m_partSince).count();
    m_partSince = now;
    m_part = part;
    return was;
}

void Scene::StepFrames(int frames, float dt)
{
    for (int i = 0; i < frames; ++i) Step(dt);
}

// ---- Random and free functions ----------------------------------------------------------------

namespace Random {
float Value()
{
    // 24 random bits map exactly onto float's mantissa: the same value on every platform.
    uint32_t bits = Scene::Current().Rng()() >> 8;
    // Both ends can occur: bits of 0 give 0.0 and 0xFFFFFF gives exactly 1.0, so the float Range
    // can return its max.
    return static_cast<float>(bits) / static_cast<float>(0xFFFFFF);
}
float Range(float min, float max) { return min + (max - min) * Value(); }
int Range(int min, int max)
{
    // An empty range returns without drawing, so it does not advance the seeded sequence; other
    // calls draw twice.
    if (max <= min) return min;
    // Widened to 64 bits because max - min can overflow int. For Range(3, 7) the span is 4, the
    // remainder 0 to 3, and the result 3 to 6.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    uint64_t r = (static_cast<uint64_t>(Scene::Current().Rng()()) << 32) | Scene::Current().Rng()();
    return static_cast<int>(min + static_cast<int64_t>(r % span));
}
void InitState(uint32_t seed) { Scene::Current().Seed(seed); }
} // namespace Random

// Copies go into the current scene; with none live, Scene::Current throws.
SceneObject* Instantiate(const SceneObject& original, Transform* parent)
{
    return Scene::Current().Instantiate(original, parent);
}
SceneObject* Instantiate(const SceneObject& original, Vec3 position, Quat rotation, Transform* parent)
{
    return Scene::Current().Instantiate(original, position, rotation, parent);
}
// Removal goes to the object's own scene, which need not be the current one. Null, or an object in
// no scene, is ignored.
void Destroy(SceneObject* obj)
{
    if (obj && obj->GetScene()) obj->GetScene()->Destroy(obj);
}
void Destroy(Component* c)
{
    if (c && c->IsAlive() && c->Object().GetScene()) c->Object().GetScene()->Destroy(c);
}
void DestroyImmediate(SceneObject* obj)
{
    if (obj && obj->GetScene()) obj->GetScene()->DestroyImmediate(obj);
}
void DestroyImmediate(Component* c)
{
    if (c && c->IsAlive() && c->Object().GetScene()) c->Object().GetScene()->DestroyImmediate(c);
}

} // namespace td
