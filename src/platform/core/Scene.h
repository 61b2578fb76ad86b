#pragma once
// The live scene: its objects, the frame loop, time and the seeded random generator.
//
// One frame (Scene::Step):
//   1. systems' frame begin (input is sampled)
//   2. OnStart of components that have not started
//   3. zero or more fixed steps (physics; contact reports are dispatched inside each step), then
//      OnStart of what those steps made
//   4. OnUpdate of every live enabled component, in creation order
//   5. OnLateUpdate, same order
//   6. end-of-frame removals
//   7. systems' frame end (rendering, when a renderer is attached)

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/ScratchLists.h"

namespace td {

class Template;
struct ClonedTree;
struct ProjectSettings;

// Engine services that live beside the scene and take part in the frame (physics, input, render).
class SceneSystem {
public:
    virtual ~SceneSystem() = default;
    virtual void OnFrameBegin() {}
    virtual void OnFixedStep(float dt) {}
    virtual void OnFrameEnd() {}
    // Called before a component is destroyed, so systems can drop what they hold of it.
    virtual void OnComponentRemoved(Component& c) {}
};

struct TimeState {
    float deltaTime = 1.0f / 60.0f;
    float fixedDeltaTime = 1.0f / 60.0f;
    double gameTime = 0.0;
    double realTime = 0.0;
    int64_t frameCount = 0;
    int targetFrameRate = -1;
    int maxFixedStepsPerFrame = 8;
    bool inFixedStep = false;
};

// Where a frame's time went, for the benchmarks. Time is charged to one part at a time, so a part
// entered inside another (a slice made from a frame update) is taken out of the outer one.
enum class FramePart { Begin, Physics, Start, Update, Slicing, LateUpdate, Removal, Render, Count };

struct FrameProfile {
    double ms[static_cast<int>(FramePart::Count)] = {};
    int slices = 0;  // objects cut in the frame (counted whether or not timing is on)
    double Ms(FramePart p) const { return ms[static_cast<int>(p)]; }
};

class Scene {
public:
    Scene();
    explicit Scene(const ProjectSettings& settings);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene game code talks to (the most recently constructed one still alive).
    static Scene& Current();
    static Scene* CurrentOrNull();

    const ProjectSettings& Settings() const { return *m_settings; }

    SceneObject* CreateObject(const std::string& name = "GameObject", Transform* parent = nullptr);
    // Copies a stored or live object tree into the scene; references inside the copied tree are
    // remapped to the copy, others kept. Creation hooks run once the whole copy exists.
    SceneObject* Instantiate(const SceneObject& original, Transform* parent = nullptr);
    SceneObject* Instantiate(const SceneObject& original, Vec3 position, Quat rotation, Transform* parent = nullptr);
    // The second half of Instantiate, for a copy made ahead (TreeCopier): the tree joins the scene
    // and its creation hooks run, as if it had been copied now. Null for an empty tree.
    SceneObject* Adopt(ClonedTree tree, Transform* parent = nullptr);

    // Room in the scene's own lists for this many objects and components more than it holds now,
    // so the running frames that make them do not grow the lists (a stage build sets it aside).
    void ReserveRoom(size_t objects, size_t components);

    // Removal at the end of the frame (the default) or at once.
    void Destroy(SceneObject* obj);
    void Destroy(Component* c);
    void DestroyImmediate(SceneObject* obj);
    void DestroyImmediate(Component* c);

    const std::vector<SceneObject*>& RootObjects() const { return m_roots; }
    template <class F>
    void ForEachObject(bool includeInactive, F&& f) const
    {
        auto roots = m_objectLists.Borrow();
        roots->assign(m_roots.begin(), m_roots.end());
        for (SceneObject* r : *roots)
            r->VisitTree(includeInactive, [&](const SceneObject& o) {
                f(const_cast<SceneObject&>(o));
                return true;
            });
    }
    // First live component of T on an active object whose component is enabled-or-not (objects
    // waiting for removal are skipped), in object order.
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const
    {
        T* found = nullptr;
        for (SceneObject* r : m_roots) {
            r->VisitTree(includeInactive, [&](const SceneObject& o) {
                if (o.IsMarkedForRemoval()) return true;
                for (auto& c : o.Components())
                    if (auto* t = ComponentCast<T>(c.get()); t && c->IsAlive() && !IsPendingRemoval(*c)) {
                        found = t;
                        return false;
                    }
                return true;
            });
            if (found) break;
        }
        return found;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const
    {
        std::vector<T*> out;
        for (SceneObject* r : m_roots)
            r->VisitTree(includeInactive, [&](const SceneObject& o) {
                if (o.IsMarkedForRemoval()) return true;
                for (auto& c : o.Components())
                    if (auto* t = ComponentCast<T>(c.get()); t && c->IsAlive() && !IsPendingRemoval(*c))
                        out.push_back(t);
                return true;
            });
        return out;
    }
    // Every live component of T in FindObjectsOfType's order, handed to `f` as it is found rather
    // than gathered in a list. `f` must not add, remove or re-parent objects.
    template <class T, class F>
    void ForEachObjectOfType(bool includeInactive, F&& f) const
    {
        for (SceneObject* r : m_roots)
            r->VisitTree(includeInactive, [&](const SceneObject& o) {
                if (o.IsMarkedForRemoval()) return true;
                for (auto& c : o.Components())
                    if (auto* t = ComponentCast<T>(c.get()); t && c->IsAlive() && !IsPendingRemoval(*c)) f(*t);
                return true;
            });
    }
    SceneObject* FindObject(const std::string& name) const;

    // One frame with the given time step (seconds).
    void Step(float dt);
    // Frames at the fixed step 1/60 s (or the given one), for tests and tools.
    void StepFrames(int frames, float dt = 1.0f / 60.0f);

    TimeState& Time() { return m_time; }
    const TimeState& Time() const { return m_time; }
    // Where real time comes from; headless runs leave it at game time so runs are reproducible.
    void SetRealTimeSource(std::function<double()> source) { m_realTimeSource = std::move(source); }

    // Timing of each part of the frame is off unless asked for; the last frame's figures stay
    // readable until the next Step.
    void SetProfiling(bool on) { m_profiling = on; }
    const FrameProfile& LastProfile() const { return m_profile; }
    // Charges the time since the last switch to the running part and makes `part` the running one;
    // returns the part that was running. ScopedFramePart is the usual way in.
    FramePart SwitchPart(FramePart part);
    void CountSlice() { ++m_profile.slices; }

    std::mt19937& Rng() { return m_rng; }
    void Seed(uint32_t seed) { m_rng.seed(seed); }

    template <class T>
    T& GetSystem()
    {
        auto it = m_systems.find(std::type_index(typeid(T)));
        if (it != m_systems.end()) return static_cast<T&>(*it->second);
        auto sys = std::make_unique<T>(*this);
        T& ref = *sys;
        m_systemOrder.push_back(sys.get());
        m_systems.emplace(std::type_index(typeid(T)), std::move(sys));
        return ref;
    }
    template <class T>
    T* FindSystem() const
    {
        auto it = m_systems.find(std::type_index(typeid(T)));
        return it == m_systems.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Hooks the objects' own code uses.
    void RegisterComponent(Component& c);
    void ObjectActivationChanged(SceneObject& obj, bool wasActive);
    void ComponentEnabledChanged(Component& c);
    bool InFrameUpdate() const { return m_phase != Phase::Idle; }

    static bool IsPendingRemoval(const Component& c);

private:
    enum class Phase { Idle, FrameBegin, Fixed, Start, Update, LateUpdate, Removal, FrameEnd };

    void Adopt(SceneObject* obj);
    void RunCreationHooks(SceneObject& root);
    void RunPendingStarts();
    void Activate(Component& c);
    void Deactivate(Component& c);
    void RemoveTree(SceneObject* obj);
    void RemoveComponentNow(Component* c);
    void FlushRemovals();
    void CompactComponents();

    std::unique_ptr<ProjectSettings> m_settings;
    std::vector<std::unique_ptr<SceneObject>> m_owned;
    std::vector<SceneObject*> m_roots;
    std::vector<Component*> m_components;  // creation order; null where removed
    std::vector<SceneObject*> m_pendingObjects;
    std::vector<Ref<Component>> m_pendingComponents;  // refs: an immediate removal may take them first
    static constexpr size_t PENDING_ROOM = 64;  // reserved for both lists, so frames do not grow them
    // Working lists of the passes over objects and components (kept, see ScratchLists).
    mutable ScratchLists<SceneObject*> m_objectLists;
    ScratchLists<Ref<SceneObject>> m_objectRefLists;
    ScratchLists<Ref<Component>> m_componentRefLists;
    std::unordered_map<std::type_index, std::unique_ptr<SceneSystem>> m_systems;
    std::vector<SceneSystem*> m_systemOrder;
    TimeState m_time;
    double m_fixedAccumulator = 0.0;
    std::function<double()> m_realTimeSource;
    std::mt19937 m_rng{12345u};
    Phase m_phase = Phase::Idle;
    Scene* m_previous = nullptr;
    bool m_compactNeeded = false;
    bool m_profiling = false;
    FrameProfile m_profile;
    FramePart m_part = FramePart::Begin;
    std::chrono::steady_clock::time_point m_partSince;

    friend class SceneObject;
    friend class Transform;
};

// Charges the time of a scope to one part of the frame (nothing when the scene is not profiling).
class ScopedFramePart {
public:
    ScopedFramePart(Scene* scene, FramePart part) : m_scene(scene)
    {
        if (m_scene) m_previous = m_scene->SwitchPart(part);
    }
    ~ScopedFramePart()
    {
        if (m_scene) m_scene->SwitchPart(m_previous);
    }
    ScopedFramePart(const ScopedFramePart&) = delete;
    ScopedFramePart& operator=(const ScopedFramePart&) = delete;

private:
    Scene* m_scene;
    FramePart m_previous = FramePart::Begin;
};

// Static façades over the current scene, in the engine's usual spellings.
namespace Time {
inline float DeltaTime() { return Scene::Current().Time().deltaTime; }
inline float FixedDeltaTime() { return Scene::Current().Time().fixedDeltaTime; }
inline double GameTime() { return Scene::Current().Time().gameTime; }
inline double RealTimeSinceStartup() { return Scene::Current().Time().realTime; }
inline int64_t FrameCount() { return Scene::Current().Time().frameCount; }
inline int TargetFrameRate() { return Scene::Current().Time().targetFrameRate; }
inline void SetTargetFrameRate(int fps) { Scene::Current().Time().targetFrameRate = fps; }
} // namespace Time

namespace Random {
// Uniform float in [min, max] from the scene's seeded generator (same on every platform).
float Range(float min, float max);
// Uniform integer in [min, max); min when max <= min.
int Range(int min, int max);
float Value();
void InitState(uint32_t seed);
} // namespace Random

SceneObject* Instantiate(const SceneObject& original, Transform* parent = nullptr);
SceneObject* Instantiate(const SceneObject& original, Vec3 position, Quat rotation, Transform* parent = nullptr);
void Destroy(SceneObject* obj);
void Destroy(Component* c);
void DestroyImmediate(SceneObject* obj);
void DestroyImmediate(Component* c);
template <class T>
T* FindObjectOfType(bool includeInactive = false)
{
    return Scene::Current().FindObjectOfType<T>(includeInactive);
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false)
{
    return Scene::Current().FindObjectsOfType<T>(includeInactive);
}

} // namespace td
