#include "platform/slicer/SliceTarget.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

#include "platform/core/MeshFilter.h"
#include "platform/core/ObjectPool.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/render/Renderer.h"
#include "platform/slicer/MeshSlicer.h"

namespace td {

TD_REGISTER_COMPONENT(SliceTargetBase)
TD_REGISTER_COMPONENT(SliceInProgress)

void SliceTargetBase::Reflect(TypeBuilder<SliceTargetBase>& t)
{
    t.Field("m_cutFaceMaterial", &SliceTargetBase::m_cutFaceMaterial);
    t.Field("m_useWorkerThread", &SliceTargetBase::m_useWorkerThread);
    t.Field("m_deferredApply", &SliceTargetBase::m_deferredApply);
}

namespace {

// The plane in an object's local space: n·(M l + t) + d = 0  ⇔  (Mᵀn)·l + (n·t + d) = 0.
SlicePlane LocalPlane(const Transform& t, const Plane& world)
{
    Mat4 m = t.LocalToWorld();
    Vec3 n = world.normal;
    Vec3 ln{m.At(0, 0) * n.x + m.At(1, 0) * n.y + m.At(2, 0) * n.z, m.At(0, 1) * n.x + m.At(1, 1) * n.y + m.At(2, 1) * n.z,
            m.At(0, 2) * n.x + m.At(1, 2) * n.y + m.At(2, 2) * n.z};
    Vec3 worldPoint = n * (-world.distance / std::max(Vec3::Dot(n, n), 1e-20f));
    return {t.InverseTransformPoint(worldPoint), ln};
}

// Objects of a tree in a fixed order, so an original and its copy line up item by item.
template <class T>
std::vector<T*> InTreeOrder(SceneObject& root)
{
    return root.GetComponentsInChildren<T>(true);
}

struct MeshJob {
    std::shared_ptr<const MeshData> input;
    SlicePlane plane;
    int capSubMesh = 0;
    MeshData negative, positive;
    bool crossed = false;
};

// Runs the division of every mesh; pure data, safe on a worker thread.
void Divide(std::vector<MeshJob>& jobs, MeshSlicer& slicer)
{
    for (MeshJob& j : jobs) j.crossed = j.input && slicer.Slice(*j.input, j.plane, j.capSubMesh, j.negative, j.positive);
}

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool WORKER_THREADS = false;
#else
constexpr bool WORKER_THREADS = true;
#endif

// One slicer for the main thread and one shared by the workers, so every cut reuses the scratch
// of the ones before it; workers take turns on theirs.
MeshSlicer& MainSlicer()
{
    static MeshSlicer slicer;
    return slicer;
}
void DivideOnWorker(std::vector<MeshJob>& jobs)
{
    static std::mutex busy;
    static MeshSlicer slicer;
    std::lock_guard<std::mutex> lock(busy);
    Divide(jobs, slicer);
}

// For a mesh the plane does not cross: whether it lies on the negative side. The vertex farthest
// from the plane decides (those next to it may sit a rounding either way); a mesh with none off
// the plane stays with the cut object.
bool WhollyNegative(const MeshJob& j)
{
    if (!j.input) return true;
    float farthest = 0.0f;
    for (const Vec3& p : j.input->positions) {
        const float d = Vec3::Dot(p - j.plane.point, j.plane.normal);
        if (std::isfinite(d) && std::fabs(d) > std::fabs(farthest)) farthest = d;
    }
    return farthest <= 0.0f;
}

struct PendingSlice {
    Ref<SliceTargetBase> target;
    std::unique_ptr<SliceRequest> request;
    SliceCallback callback;
    std::vector<MeshJob> jobs;
    std::future<void> work;
};

} // namespace

// Finishes slices on the main thread: worker results when they are ready, deferred ones at the
// start of the next frame.
class SliceSystem : public SceneSystem {
public:
    explicit SliceSystem(Scene&) {}
    ~SliceSystem() override
    {
        for (auto& p : m_pending)
            if (p->work.valid()) p->work.wait();
    }

    void Add(std::unique_ptr<PendingSlice> p) { m_pending.push_back(std::move(p)); }

    void OnFrameBegin() override
    {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& p : pending) {
            if (p->work.valid() && p->work.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                m_pending.push_back(std::move(p));
                continue;
            }
            if (p->work.valid()) p->work.get();
            ScopedFramePart part(p->target ? p->target->Object().GetScene() : nullptr, FramePart::Slicing);
            Finish(*p);
        }
    }

    static void Finish(PendingSlice& p);

private:
    std::vector<std::unique_ptr<PendingSlice>> m_pending;
};

void SliceSystem::Finish(PendingSlice& p)
{
    SliceOutcome outcome;
    outcome.userData = p.request ? p.request->userData : std::any();
    SliceTargetBase* target = p.target.Get();
    if (!target) {
        // The object went away while its slice was worked on; the caller still hears once.
        if (p.callback) p.callback(outcome);
        return;
    }
    SceneObject& obj = target->Object();
    if (auto* marker = obj.GetComponent<SliceInProgress>()) DestroyImmediate(marker);

    bool crossed = std::any_of(p.jobs.begin(), p.jobs.end(), [](const MeshJob& j) { return j.crossed; });
    if (crossed && obj.GetScene()) {
        Scene& scene = *obj.GetScene();
        Transform* parent = obj.GetTransform().Parent();
        SceneObject* copy = scene.Instantiate(obj, parent);
        if (auto* marker = copy->GetComponent<SliceInProgress>()) DestroyImmediate(marker);

        auto origFilters = InTreeOrder<MeshFilter>(obj);
        auto copyFilters = InTreeOrder<MeshFilter>(*copy);
        std::vector<std::shared_ptr<const MeshData>> before;
        for (MeshFilter* mf : origFilters) before.push_back(mf->Mesh());
        for (size_t i = 0; i < p.jobs.size() && i < origFilters.size() && i < copyFilters.size(); ++i) {
            MeshJob& j = p.jobs[i];
            if (!j.crossed) {
                // Wholly on one side: that side keeps it, the other piece gets nothing.
                (WhollyNegative(j) ? copyFilters[i] : origFilters[i])->SetMesh(std::make_shared<const MeshData>());
                continue;
            }
            origFilters[i]->SetMesh(std::make_shared<const MeshData>(std::move(j.negative)));
            copyFilters[i]->SetMesh(std::make_shared<const MeshData>(std::move(j.positive)));
        }
        const bool collidersCut = !p.request || !p.request->handler || p.request->handler->Apply(obj, *copy);
        if (collidersCut) {
            outcome.sliced = true;
            scene.CountSlice();
            outcome.negative = Ref<SceneObject>(&obj);
            outcome.positive = Ref<SceneObject>(copy);
        } else {
            // Not cut after all: the object gets its whole meshes back and the copy goes.
            for (size_t i = 0; i < origFilters.size(); ++i) origFilters[i]->SetMesh(before[i]);
            DestroyImmediate(copy);
        }
    }
    target->OnSliceFinished(outcome);
    if (p.callback) p.callback(outcome);
    // The pieces took their memory from what the stage set aside for its running frames; a frame
    // that cuts takes from the heap anyway, so this one gives it back.
    if (outcome.sliced) pool::Replenish();
}

void SliceTargetBase::Slice(const Plane& plane, SliceCallback callback)
{
    ScopedFramePart part(Object().GetScene(), FramePart::Slicing);
    auto pending = std::make_unique<PendingSlice>();
    pending->target = Ref<SliceTargetBase>(this);
    pending->callback = std::move(callback);
    pending->request = PrepareData(plane);
    if (!pending->request || Object().GetComponent<SliceInProgress>()) {
        SliceOutcome none;
        if (pending->request) none.userData = pending->request->userData;
        OnSliceFinished(none);
        if (pending->callback) pending->callback(none);
        return;
    }

    for (MeshFilter* mf : InTreeOrder<MeshFilter>(Object())) {
        MeshJob j;
        j.input = mf->Mesh();
        j.plane = LocalPlane(mf->GetTransform(), pending->request->plane);
        j.capSubMesh = j.input ? static_cast<int>(j.input->subMeshes.size()) : 0;
        if (auto* r = mf->GetComponent<MeshRenderer>()) j.capSubMesh = r->CutFaceSubMesh(m_cutFaceMaterial, j.capSubMesh);
        pending->jobs.push_back(std::move(j));
    }

    Scene* scene = Object().GetScene();
    if (!scene || (!m_useWorkerThread && !m_deferredApply)) {
        Divide(pending->jobs, MainSlicer());
        SliceSystem::Finish(*pending);
        return;
    }
    Object().AddComponent<SliceInProgress>();
    // A page without cross-origin isolation has no threads: the division is done here instead,
    // and the result still waits for the next frame, as a worker's would at the earliest.
    if (m_useWorkerThread && WORKER_THREADS) {
        // The worker reads only the job list (meshes are immutable once shared), so no locking.
        PendingSlice* raw = pending.get();
        pending->work = std::async(std::launch::async, [raw] { DivideOnWorker(raw->jobs); });
    } else {
        Divide(pending->jobs, MainSlicer());
    }
    scene->GetSystem<SliceSystem>().Add(std::move(pending));
}

std::unique_ptr<SliceRequest> SliceTargetBase::PrepareData(const Plane& plane)
{
    auto r = std::make_unique<SliceRequest>();
    r->plane = plane;
    r->handler = std::make_shared<StaticPieceHandler>(Object(), plane, Object().GetComponentsInChildren<Collider>(true));
    return r;
}

} // namespace td

namespace td {

StaticPieceHandler::StaticPieceHandler(SceneObject& obj, const Plane& plane, std::vector<Collider*> colliders)
    : m_object(&obj), m_plane(plane)
{
    for (Collider* c : colliders) m_colliders.emplace_back(c);
}

namespace {

// A collider's shape as a mesh in its object's local space.
std::shared_ptr<const MeshData> ShapeMesh(const Collider& c)
{
    auto scaled = [&](PrimitiveType type, Vec3 size) {
        auto m = std::make_shared<MeshData>(*MakePrimitive(type));
        for (Vec3& p : m->positions) p = Vec3::Scale(p, size) + c.m_center;
        return std::shared_ptr<const MeshData>(m);
    };
    if (auto* mc = dynamic_cast<const MeshCollider*>(&c)) return mc->Mesh();
    if (auto* b = dynamic_cast<const BoxCollider*>(&c)) return scaled(PrimitiveType::Box, b->m_size);
    if (auto* s = dynamic_cast<const SphereCollider*>(&c)) return scaled(PrimitiveType::Sphere, Vec3::One() * (2.0f * s->m_radius));
    if (auto* k = dynamic_cast<const CapsuleCollider*>(&c)) {
        // The unit capsule stands along Y, 1 wide and 2 tall.
        Vec3 size{2.0f * k->m_radius, k->m_height * 0.5f, 2.0f * k->m_radius};
        auto m = std::make_shared<MeshData>(*MakePrimitive(PrimitiveType::Capsule));
        for (Vec3& p : m->positions) {
            Vec3 q = Vec3::Scale(p, size);
            if (k->m_direction == 0) q = {q.y, q.x, q.z};
            if (k->m_direction == 2) q = {q.x, q.z, q.y};
            p = q + c.m_center;
        }
        return m;
    }
    return nullptr;
}

// The piece's shape is hulled in the frame that cuts it, as its other memory is taken there, rather
// than when physics or a ray first meets it in the next frame.
void BuildShapeNow(const MeshCollider& mc) { mc.Geometry(mc.GetTransform().LossyScale()); }

// Puts a convex mesh collider shaped as `hull` where `old` was (or takes `old` away when empty).
void ReplaceCollider(Collider* old, const MeshData& piece)
{
    MeshData hull;
    if (piece.positions.size() < 4 || !ComputePieceHull(piece, hull)) {
        DestroyImmediate(old);
        return;
    }
    auto mesh = std::make_shared<const MeshData>(std::move(hull));
    if (auto* mc = dynamic_cast<MeshCollider*>(old)) {
        mc->SetMesh(mesh);
        mc->SetConvex(true);
        BuildShapeNow(*mc);
        return;
    }
    SceneObject& o = old->Object();
    bool trigger = old->IsTrigger(), enabled = old->Enabled();
    DestroyImmediate(old);
    auto* mc = o.AddComponent<MeshCollider>();
    mc->SetTrigger(trigger);
    mc->SetConvex(true);
    mc->SetMesh(mesh);
    mc->SetEnabled(enabled);
    BuildShapeNow(*mc);
}

// Path of child indices from root to obj, so the same object can be found in a copy.
std::vector<int> IndexPath(const SceneObject& root, const SceneObject& obj)
{
    std::vector<int> path;
    for (const Transform* t = &obj.GetTransform(); t && t != &root.GetTransform(); t = t->Parent())
        path.insert(path.begin(), t->SiblingIndex());
    return path;
}

SceneObject* FollowPath(SceneObject& root, const std::vector<int>& path)
{
    Transform* t = &root.GetTransform();
    for (int i : path) {
        if (i < 0 || i >= t->ChildCount()) return nullptr;
        t = t->GetChild(i);
    }
    return &t->Object();
}

} // namespace

bool StaticPieceHandler::Apply(SceneObject& negative, SceneObject& positive)
{
    // Everything is worked out before anything changes, so a collider that cannot be matched
    // leaves both pieces as they were.
    struct Step {
        Collider* mine;
        Collider* twin;
        std::shared_ptr<const MeshData> neg, pos;  // the meshes the hulls are made of
        bool whole;       // the plane misses the shape: it stays on one side only
        bool onNegative;  // for a whole one, which side
    };
    MeshSlicer& slicer = MainSlicer();
    std::vector<Step> steps;
    for (auto& ref : m_colliders) {
        Collider* c = ref.Get();
        if (!c) continue;
        SceneObject& owner = c->Object();
        if (!owner.GetTransform().IsChildOf(negative.GetTransform())) continue;
        // The collider's counterpart on the copy: same object path, same index among its colliders.
        SceneObject* twinObj = FollowPath(positive, IndexPath(negative, owner));
        if (!twinObj) return false;
        auto mine = owner.GetComponents<Collider>();
        auto theirs = twinObj->GetComponents<Collider>();
        size_t idx = static_cast<size_t>(std::find(mine.begin(), mine.end(), c) - mine.begin());
        if (idx >= theirs.size()) return false;
        Step step{c, theirs[idx], nullptr, nullptr, false, false};

        // A mesh on the same object is already cut: its pieces are what is drawn, so the hull
        // follows them (read where they are, not copied).
        auto* mf = owner.GetComponent<MeshFilter>();
        auto* twinMf = twinObj->GetComponent<MeshFilter>();
        if (mf && twinMf && mf->Mesh() && twinMf->Mesh()) {
            step.neg = mf->Mesh();
            step.pos = twinMf->Mesh();
        } else {
            auto shape = ShapeMesh(*c);
            if (!shape) return false;
            auto neg = std::make_shared<MeshData>(), pos = std::make_shared<MeshData>();
            step.neg = neg;
            step.pos = pos;
            if (!slicer.Slice(*shape, LocalPlane(owner.GetTransform(), m_plane), 0, *neg, *pos)) {
                step.whole = true;
                step.onNegative = !shape->positions.empty() &&
                                  m_plane.GetDistanceToPoint(owner.GetTransform().TransformPoint(shape->positions[0])) < 0.0f;
            }
        }
        steps.push_back(std::move(step));
    }
    for (Step& step : steps) {
        if (step.whole) {
            DestroyImmediate(step.onNegative ? step.twin : step.mine);
            continue;
        }
        ReplaceCollider(step.mine, *step.neg);
        ReplaceCollider(step.twin, *step.pos);
    }
    return true;
}

} // namespace td
