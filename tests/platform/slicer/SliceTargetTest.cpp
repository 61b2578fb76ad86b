// Slicing scene objects: which object keeps which side, what the copy carries, the colliders
// rebuilt from the pieces, and when the callback comes with a worker thread or a deferred apply.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/MeshFilter.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Renderer.h"
#include "platform/slicer/MeshSlicer.h"
#include "platform/slicer/SliceTarget.h"
#include "platform/slicer/TestMeshes.h"

using namespace td;

namespace {

// A handler that cannot cut its colliders.
class FailingHandler : public ComponentHandler {
public:
    bool Apply(SceneObject&, SceneObject&) override { return false; }
};

// Counts what the slicer tells it, and lets a test refuse to prepare a request or fail its cut.
class Target : public SliceTargetBase {
public:
    static void Reflect(TypeBuilder<Target>& t) { t.Base<SliceTargetBase>(); t.Field("m_marker", &Target::m_marker); }
    int m_marker = 0;  // copied with the object: tells the copy's components apart from new ones
    int finished = 0;
    bool refuse = false;
    bool failColliders = false;
    SliceOutcome last;

protected:
    std::unique_ptr<SliceRequest> PrepareData(const Plane& plane) override
    {
        if (refuse) return nullptr;
        auto r = SliceTargetBase::PrepareData(plane);
        if (failColliders) r->handler = std::make_shared<FailingHandler>();
        r->userData = std::string("mine");
        return r;
    }
    void OnSliceFinished(const SliceOutcome& o) override
    {
        ++finished;
        last = o;
    }
};
TD_REGISTER_COMPONENT(Target)

struct Calls {
    int count = 0;
    SliceOutcome outcome;
    SliceCallback Callback()
    {
        return [this](const SliceOutcome& o) {
            ++count;
            outcome = o;
        };
    }
};

// World-space signed distances of every vertex of an object's mesh.
std::vector<float> Distances(SceneObject& o, const Plane& plane)
{
    std::vector<float> d;
    auto mesh = o.GetComponent<MeshFilter>()->Mesh();
    for (Vec3 p : mesh->positions) d.push_back(plane.GetDistanceToPoint(o.GetTransform().TransformPoint(p)));
    return d;
}

struct SliceTargetTest : ::testing::Test {
    Scene scene;
    SceneObject* parent = nullptr;
    SceneObject* board = nullptr;
    Target* target = nullptr;

    // A 2 x 1 x 0.5 board (mesh with a renderer and a box collider) under a turned and scaled
    // parent, with a collider-only child on it that the cut passes through and a small mesh on
    // its front that the cut misses.
    void SetUp() override
    {
        parent = scene.CreateObject("Parent");
        parent->GetTransform().SetPosition({3, 0, 5});
        parent->GetTransform().SetRotation(Quat::Euler(0, 90, 0));
        parent->GetTransform().SetLocalScale({2, 2, 2});
        board = scene.CreateObject("Board", &parent->GetTransform());
        board->GetTransform().SetLocalPosition({0, 1, 0});
        auto mesh = std::make_shared<const MeshData>(TestMeshes::Box({-1, -0.5f, -0.25f}, {1, 0.5f, 0.25f}, 2));
        board->AddComponent<MeshFilter>()->SetMesh(mesh);
        board->AddComponent<MeshRenderer>()->m_materialName = "Wood";
        board->AddComponent<BoxCollider>()->SetSize({2, 1, 0.5f});
        SceneObject* knob = scene.CreateObject("Knob", &board->GetTransform());
        knob->GetTransform().SetLocalPosition({0.2f, 0.75f, 0});
        knob->AddComponent<SphereCollider>()->SetRadius(0.25f);
        SceneObject* tag = scene.CreateObject("Tag", &board->GetTransform());
        tag->GetTransform().SetLocalPosition({0.8f, 0, 0.3f});
        tag->AddComponent<MeshFilter>()->SetMesh(
            std::make_shared<const MeshData>(TestMeshes::Box({-0.1f, -0.1f, -0.05f}, {0.1f, 0.1f, 0.05f})));
        target = board->AddComponent<Target>();
        target->m_marker = 7;
        target->m_cutFaceMaterial = "Cut";
    }

    // Vertical world plane across the board's long side, a little off its middle.
    Plane Cut() const
    {
        const Vec3 along = board->GetTransform().TransformDirection({1, 0, 0}).Normalized();
        return Plane::FromNormalAndPoint(along, board->GetTransform().TransformPoint({0.3f, 0, 0}));
    }
};

TEST_F(SliceTargetTest, KeepsTheNegativeSideAndCopiesThePositiveSideUnderTheSameParent)
{
    const Plane plane = Cut();
    const int before = parent->GetTransform().ChildCount();
    Calls calls;
    target->Slice(plane, calls.Callback());

    ASSERT_EQ(calls.count, 1);
    ASSERT_TRUE(calls.outcome.sliced);
    EXPECT_EQ(std::any_cast<std::string>(calls.outcome.userData), "mine");
    EXPECT_EQ(target->finished, 1);
    SceneObject* neg = calls.outcome.negative.Get();
    SceneObject* pos = calls.outcome.positive.Get();
    ASSERT_EQ(neg, board);
    ASSERT_TRUE(pos && pos != board);
    EXPECT_EQ(pos->GetTransform().Parent(), &parent->GetTransform());
    EXPECT_EQ(parent->GetTransform().ChildCount(), before + 1);
    EXPECT_TRUE(pos->GetTransform().Position() == board->GetTransform().Position());
    ASSERT_TRUE(pos->GetComponent<Target>());
    EXPECT_EQ(pos->GetComponent<Target>()->m_marker, 7);
    EXPECT_EQ(pos->GetComponent<Target>()->finished, 0);  // only the cut object hears
    EXPECT_FALSE(board->GetComponent<SliceInProgress>());
    EXPECT_FALSE(pos->GetComponent<SliceInProgress>());

    // Each piece holds its side only, closed, with the cut face drawn in the cut material.
    for (float d : Distances(*neg, plane)) EXPECT_LE(d, 1e-4f);
    for (float d : Distances(*pos, plane)) EXPECT_GE(d, -1e-4f);
    const MeshData& n = *neg->GetComponent<MeshFilter>()->Mesh();
    const MeshData& p = *pos->GetComponent<MeshFilter>()->Mesh();
    EXPECT_NEAR(SignedVolume(n) + SignedVolume(p), 1.0, 1e-5);
    EXPECT_NEAR(SignedVolume(n), 1.3 * 0.5, 1e-5);
    EXPECT_TRUE(IsClosedManifold(n) && IsClosedManifold(p));
    ASSERT_EQ(n.subMeshes.size(), 2u);
    EXPECT_FALSE(n.subMeshes[1].empty());
    EXPECT_EQ(neg->GetComponent<MeshRenderer>()->SubMeshMaterialName(1), "Cut");
    EXPECT_EQ(pos->GetComponent<MeshRenderer>()->SubMeshMaterialName(1), "Cut");

    // The tag lies wholly on the positive side: the copy has it whole, the cut object none of it.
    auto tagMesh = [](SceneObject* piece) { return piece->GetTransform().GetChild(1)->Object().GetComponent<MeshFilter>()->Mesh(); };
    EXPECT_TRUE(tagMesh(neg)->Empty());
    EXPECT_EQ(tagMesh(pos)->TriangleCount(), 12u);
}

TEST_F(SliceTargetTest, RebuildsEveryColliderAsTheHullOfItsPiece)
{
    const Plane plane = Cut();
    Calls calls;
    target->Slice(plane, calls.Callback());
    ASSERT_TRUE(calls.outcome.sliced);
    SceneObject* pieces[2] = {calls.outcome.negative.Get(), calls.outcome.positive.Get()};

    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "negative" : "positive");
        SceneObject& piece = *pieces[side];
        // The board's box is now a convex hull of exactly the drawn piece.
        auto colliders = piece.GetComponents<Collider>();
        ASSERT_EQ(colliders.size(), 1u);
        auto* hull = dynamic_cast<MeshCollider*>(colliders[0]);
        ASSERT_TRUE(hull);
        EXPECT_TRUE(hull->Convex());
        EXPECT_NEAR(SignedVolume(*hull->Mesh()), SignedVolume(*piece.GetComponent<MeshFilter>()->Mesh()), 1e-5);
        // The knob has no mesh: its sphere is cut as a shape.
        SceneObject* knob = &piece.GetTransform().GetChild(0)->Object();
        auto knobColliders = knob->GetComponents<Collider>();
        ASSERT_EQ(knobColliders.size(), 1u);
        auto* knobHull = dynamic_cast<MeshCollider*>(knobColliders[0]);
        ASSERT_TRUE(knobHull);
        for (Vec3 v : knobHull->Mesh()->positions) {
            const float d = plane.GetDistanceToPoint(knob->GetTransform().TransformPoint(v));
            EXPECT_LE(side == 0 ? d : -d, 1e-4f);
        }
    }

    // Ray casts see the pieces where they are drawn: down through the positive piece hits the copy.
    Physics::SyncTransforms();
    const Vec3 top = board->GetTransform().TransformPoint({0.8f, 2, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(top, {0, -1, 0}, hit, 20.0f));
    EXPECT_EQ(&hit.collider->Object(), pieces[1]);
    const Vec3 otherTop = board->GetTransform().TransformPoint({-0.8f, 2, 0});
    ASSERT_TRUE(Physics::Raycast(otherTop, {0, -1, 0}, hit, 20.0f));
    EXPECT_EQ(&hit.collider->Object(), pieces[0]);
}

TEST_F(SliceTargetTest, APlaneThatMissesReportsNotSlicedAndChangesNothing)
{
    const auto mesh = board->GetComponent<MeshFilter>()->Mesh();
    const int before = parent->GetTransform().ChildCount();
    Calls calls;
    target->Slice(Plane::FromNormalAndPoint({0, 1, 0}, {0, 50, 0}), calls.Callback());
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(calls.outcome.sliced);
    EXPECT_FALSE(calls.outcome.negative || calls.outcome.positive);
    EXPECT_EQ(target->finished, 1);
    EXPECT_EQ(parent->GetTransform().ChildCount(), before);
    EXPECT_EQ(board->GetComponent<MeshFilter>()->Mesh(), mesh);
    EXPECT_TRUE(board->GetComponent<BoxCollider>());
}

TEST_F(SliceTargetTest, ARequestThatCannotBePreparedOrCutStillCallsBackOnceAndChangesNothing)
{
    for (bool prepare : {false, true}) {
        SCOPED_TRACE(prepare ? "colliders fail" : "no request");
        target->refuse = !prepare;
        target->failColliders = prepare;
        const auto mesh = board->GetComponent<MeshFilter>()->Mesh();
        const int before = parent->GetTransform().ChildCount();
        Calls calls;
        target->Slice(Cut(), calls.Callback());
        EXPECT_EQ(calls.count, 1);
        EXPECT_FALSE(calls.outcome.sliced);
        EXPECT_FALSE(calls.outcome.negative || calls.outcome.positive);
        EXPECT_EQ(parent->GetTransform().ChildCount(), before);
        EXPECT_EQ(board->GetComponent<MeshFilter>()->Mesh(), mesh);
        EXPECT_TRUE(board->GetComponent<BoxCollider>());
    }
}

// With a worker or a deferred apply, the marker sits on the object until the main thread applies
// the result in a later frame; only then does the callback run.
TEST_F(SliceTargetTest, WorkerAndDeferredSlicesApplyOnTheMainThreadInALaterFrame)
{
    struct Mode {
        const char* name;
        bool worker, deferred;
    };
    for (Mode mode : {Mode{"worker", true, false}, Mode{"deferred", false, true}, Mode{"both", true, true}}) {
        SCOPED_TRACE(mode.name);
        TearDown();
        SetUp();
        target->m_useWorkerThread = mode.worker;
        target->m_deferredApply = mode.deferred;
        const std::thread::id mainThread = std::this_thread::get_id();
        int calls = 0;
        bool onMain = false, piecesThere = false;
        target->Slice(Cut(), [&](const SliceOutcome& o) {
            ++calls;
            onMain = std::this_thread::get_id() == mainThread;
            piecesThere = o.sliced && o.negative && o.positive;
        });
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(board->GetComponent<SliceInProgress>());

        // A second request while the first is being applied is refused at once.
        Calls second;
        target->Slice(Cut(), second.Callback());
        EXPECT_EQ(second.count, 1);
        EXPECT_FALSE(second.outcome.sliced);

        for (int frame = 0; frame < 600 && calls == 0; ++frame) {
            scene.Step(1.0f / 60.0f);
            if (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(piecesThere);
        EXPECT_FALSE(board->GetComponent<SliceInProgress>());
        scene.StepFrames(3);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(SliceTargetTest, AnObjectRemovedBeforeItsSliceIsAppliedStillGetsOneCallback)
{
    target->m_deferredApply = true;
    Calls calls;
    target->Slice(Cut(), calls.Callback());
    DestroyImmediate(board);
    scene.StepFrames(2);
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(calls.outcome.sliced);
    EXPECT_FALSE(calls.outcome.negative || calls.outcome.positive);
}

} // namespace
