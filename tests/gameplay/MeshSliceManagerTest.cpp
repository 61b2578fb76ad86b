// The slicing coordinator's blade probes and cutting plane, the sliceable component's no-repeat
// and time rules, and the collider set-up and clean-up helpers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameplay/GameplayRig.h"
#include "gameplay/MeshSliceManager.h"
#include "gameplay/SetupMeshCollider.h"
#include "gameplay/SlicableObject.h"
#include "platform/core/MeshFilter.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "platform/slicer/MeshSlicer.h"
#include "platform/slicer/SliceTarget.h"

using namespace td;

namespace {

// Records the requests it gets and keeps their callbacks, so a test can answer them.
class ProbeTarget : public Component, public IdGuardedSliceTarget {
public:
    struct Request {
        Plane plane;
        int sliceId;
        SliceCallback callback;
    };
    std::vector<Request> requests;
    void Slice(const Plane& plane, int sliceId, SliceCallback callback) override
    {
        requests.push_back({plane, sliceId, std::move(callback)});
    }
};
TD_REGISTER_COMPONENT(ProbeTarget)

struct SliceTestBase : ::testing::Test {
    td::testing::FixtureRoot root;
    Scene scene{td::testing::GameProjectSettings()};
    td::testing::Services services{scene};

    // A static box collider on the Default layer.
    SceneObject* Box(const std::string& name, Vec3 center, Vec3 size, Transform* parent = nullptr)
    {
        SceneObject* o = scene.CreateObject(name, parent);
        o->GetTransform().SetPosition(center);
        o->AddComponent<BoxCollider>()->SetSize(size);
        return o;
    }
    ProbeTarget* ProbeBox(const std::string& name, Vec3 center, Vec3 size)
    {
        return Box(name, center, size)->AddComponent<ProbeTarget>();
    }
    bool Sweep(int id, Vec3 start, Vec3 end, MeshSliceManager::FinishCallback onFinish = {})
    {
        Physics::SyncTransforms();
        // Rays go along +z from the segment, which runs along x at the origin.
        return services.slicer->LineSlice(id, start, end, {0, 0, 1}, 5.0f, std::move(onFinish));
    }
};

using MeshSliceManagerTest = SliceTestBase;

TEST_F(MeshSliceManagerTest, SliceIdsCountUpFromOneAndNeverRepeat)
{
    const int first = MeshSliceManager::SliceID();
    EXPECT_GE(first, 1);
    EXPECT_EQ(MeshSliceManager::SliceID(), first + 1);
    EXPECT_EQ(MeshSliceManager::SliceID(), first + 2);
}

// The segment runs from x = -7 to 7, so the probes stand at x = 0, then ±k * 0.9999 for k = 1..6,
// then +6.9993; -6.9993 is never tried. Thin boxes in front of the segment catch single probes.
TEST_F(MeshSliceManagerTest, ProbesFromTheMiddleOutwardsAndNeverFromTheLastStartSideOrigin)
{
    struct Case {
        const char* name;
        float boxX;
        bool found;
    };
    const Case cases[] = {
        {"middle", 0.0f, true},
        {"first_seventh", 0.9999f, true},
        {"minus_sixth_seventh", -5.9994f, true},
        {"last_end_side", 6.9993f, true},
        {"last_start_side", -6.9993f, false},
        {"between_probes", 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* box = Box("Target", {c.boxX, 0, 2}, {0.02f, 1, 1});
        auto* target = box->AddComponent<ProbeTarget>();
        EXPECT_EQ(Sweep(42, {-7, 0, 0}, {7, 0, 0}), c.found);
        ASSERT_EQ(target->requests.size(), c.found ? 1u : 0u);
        if (c.found) {
            // The plane holds the segment and the ray: normal = ray x segment direction, through M.
            const Plane& plane = target->requests[0].plane;
            EXPECT_TRUE(plane.normal == Vec3(0, 1, 0)) << ToString(plane.normal);
            EXPECT_NEAR(plane.distance, 0.0f, 1e-6f);
            EXPECT_EQ(target->requests[0].sliceId, 42);
        }
        DestroyImmediate(box);
    }
}

TEST_F(MeshSliceManagerTest, StopsAtTheFirstProbeThatFindsATarget)
{
    // -1/7 is tried before +2/7: only the first target hears.
    auto* early = ProbeBox("Early", {-0.9999f, 0, 2}, {0.02f, 1, 1});
    auto* late = ProbeBox("Late", {1.9998f, 0, 2}, {0.02f, 1, 1});
    EXPECT_TRUE(Sweep(3, {-7, 0, 0}, {7, 0, 0}));
    EXPECT_EQ(early->requests.size(), 1u);
    EXPECT_EQ(late->requests.size(), 0u);
}

TEST_F(MeshSliceManagerTest, OneRequestPerObjectAndOneCallbackPerOutcome)
{
    // Two colliders of one object (a body with two child boxes), a plain box in front that belongs
    // to nothing sliceable, and a second sliceable object behind on the same ray.
    SceneObject* body = scene.CreateObject("Body");
    body->GetTransform().SetPosition({0, 0, 3});
    body->AddComponent<Rigidbody>()->SetKinematic(true);
    auto* twoColliders = body->AddComponent<ProbeTarget>();
    Box("Front", {0, 0, -0.25f}, {1, 1, 0.2f}, &body->GetTransform());
    Box("Back", {0, 0, 0.25f}, {1, 1, 0.2f}, &body->GetTransform());
    Box("Plain", {0, 0, 1}, {1, 1, 0.2f});
    auto* behind = ProbeBox("Behind", {0, 0, 4.5f}, {1, 1, 0.2f});

    struct Finished {
        SceneObject* target;
        SceneObject* positive;
        SceneObject* negative;
    };
    std::vector<Finished> finished;
    EXPECT_TRUE(Sweep(9, {-1, 0, 0}, {1, 0, 0},
                      [&](SceneObject* t, SceneObject* a, SceneObject* b) { finished.push_back({t, a, b}); }));
    ASSERT_EQ(twoColliders->requests.size(), 1u);
    ASSERT_EQ(behind->requests.size(), 1u);
    EXPECT_EQ(behind->requests[0].sliceId, 9);
    EXPECT_TRUE(behind->requests[0].plane.normal == twoColliders->requests[0].plane.normal);
    EXPECT_EQ(behind->requests[0].plane.distance, twoColliders->requests[0].plane.distance);

    // Each outcome names the object that was asked, then the positive-side piece; an outcome with
    // no pieces passes none, but still says whose it is.
    SceneObject* lower = scene.CreateObject("Lower");
    SceneObject* upper = scene.CreateObject("Upper");
    SliceOutcome cut;
    cut.sliced = true;
    cut.negative = Ref<SceneObject>(lower);
    cut.positive = Ref<SceneObject>(upper);
    twoColliders->requests[0].callback(cut);
    behind->requests[0].callback(SliceOutcome{});
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].target, body);
    EXPECT_EQ(finished[0].positive, upper);
    EXPECT_EQ(finished[0].negative, lower);
    EXPECT_EQ(finished[1].target, &behind->Object());
    EXPECT_EQ(finished[1].positive, nullptr);
    EXPECT_EQ(finished[1].negative, nullptr);
}

TEST_F(MeshSliceManagerTest, FindsNothingOffTheDefaultLayerOrPastTheBlade)
{
    auto* far = ProbeBox("Far", {0, 0, 6}, {1, 1, 1});  // beyond the length of 5
    SceneObject* other = Box("OtherLayer", {0, 0, 2}, {1, 1, 0.2f});
    other->SetLayer(9);
    auto* offLayer = other->AddComponent<ProbeTarget>();
    EXPECT_FALSE(Sweep(1, {-1, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(far->requests.empty());
    EXPECT_TRUE(offLayer->requests.empty());
}

// SlicableObject's acceptance rules, seen through its callbacks: a plane that misses the mesh
// still answers every accepted request once.
struct SlicableObjectTest : SliceTestBase {
    SlicableObject* slicable = nullptr;
    int answers = 0;
    void SetUp() override
    {
        SceneObject* o = Box("Board", {0, 0, 2}, {1, 1, 1});
        o->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
        o->AddComponent<MeshRenderer>();
        slicable = o->AddComponent<SlicableObject>();
        slicable->m_cutFaceMaterial = "Cut";
    }
    bool Accepted(int id, double now)
    {
        scene.Time().gameTime = now;
        const int before = answers;
        slicable->Slice(Plane::FromNormalAndPoint({0, 1, 0}, {0, 40, 0}), id, [this](const SliceOutcome&) { ++answers; });
        return answers > before;
    }
};

TEST_F(SlicableObjectTest, RefusesARepeatedIdForeverAndIdlessRequestsWithinTheDelay)
{
    EXPECT_TRUE(Accepted(5, 0.0));   // a fresh object passes the time rule at any time
    EXPECT_FALSE(Accepted(5, 0.0));
    EXPECT_FALSE(Accepted(5, 30.0));
    EXPECT_TRUE(Accepted(6, 30.0));  // a new id needs no waiting
    // No id: only the time since the last accepted request, whatever its id, counts.
    EXPECT_FALSE(Accepted(0, 30.5));
    EXPECT_TRUE(Accepted(0, 31.0));
    EXPECT_FALSE(Accepted(0, 31.5));
    EXPECT_TRUE(Accepted(0, 32.0));
    EXPECT_TRUE(Accepted(6, 32.0));  // the idless request cleared the remembered id
}

TEST_F(SlicableObjectTest, RefusesWhileASliceOfItIsStillBeingApplied)
{
    slicable->m_deferredApply = true;
    EXPECT_FALSE(Accepted(5, 0.0));  // accepted, but answered only once applied
    EXPECT_TRUE(slicable->Object().GetComponent<SliceInProgress>());
    EXPECT_FALSE(Accepted(6, 0.0));
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(slicable->Object().GetComponent<SliceInProgress>());
    slicable->m_deferredApply = false;
    EXPECT_TRUE(Accepted(6, 0.0));
}

TEST_F(SlicableObjectTest, CutsTheObjectAndRebuildsItsCollider)
{
    scene.Time().gameTime = 1.0;
    SliceOutcome outcome;
    slicable->Slice(Plane::FromNormalAndPoint({0, 1, 0}, {0, 0.1f, 2}), 3, [&](const SliceOutcome& o) { outcome = o; });
    ASSERT_TRUE(outcome.sliced);
    EXPECT_EQ(outcome.negative.Get(), &slicable->Object());
    ASSERT_TRUE(outcome.positive);
    for (SceneObject* piece : {outcome.negative.Get(), outcome.positive.Get()}) {
        ASSERT_TRUE(piece->GetComponent<SlicableObject>());
        auto* hull = piece->GetComponent<MeshCollider>();
        ASSERT_TRUE(hull);
        EXPECT_TRUE(hull->Convex());
        EXPECT_FALSE(piece->GetComponent<BoxCollider>());
    }
    const MeshData& upper = *outcome.positive->GetComponent<MeshFilter>()->Mesh();
    EXPECT_NEAR(SignedVolume(upper), 0.4, 1e-5);
}

TEST_F(SlicableObjectTest, SetupMeshColliderAddsConvexCollidersOnlyWhereNoneIs)
{
    SceneObject* root = scene.CreateObject("Pillar");
    root->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
    root->AddComponent<MeshRenderer>();
    SceneObject* withCollider = scene.CreateObject("Top", &root->GetTransform());
    withCollider->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
    withCollider->AddComponent<MeshRenderer>();
    auto* existing = withCollider->AddComponent<MeshCollider>();
    SceneObject* hidden = scene.CreateObject("Hidden", &root->GetTransform());
    hidden->AddComponent<MeshRenderer>();
    hidden->SetActive(false);
    root->AddComponent<SetupMeshCollider>();
    scene.Step(1.0f / 60.0f);

    ASSERT_TRUE(root->GetComponent<MeshCollider>());
    EXPECT_TRUE(root->GetComponent<MeshCollider>()->Convex());
    EXPECT_EQ(withCollider->GetComponents<MeshCollider>().size(), 1u);
    EXPECT_EQ(withCollider->GetComponent<MeshCollider>(), existing);
    EXPECT_FALSE(existing->Convex());
    EXPECT_FALSE(hidden->GetComponent<MeshCollider>());
}

TEST_F(MeshSliceManagerTest, ColliderAdjustmentKeepsOneColliderPerRendererAndDropsBareOnes)
{
    SceneObject* root = scene.CreateObject("Piece");
    root->AddComponent<MeshRenderer>();
    auto* first = root->AddComponent<MeshCollider>();
    root->AddComponent<BoxCollider>();
    SceneObject* bare = Box("Bare", {}, {1, 1, 1}, &root->GetTransform());
    SceneObject* child = scene.CreateObject("Child", &root->GetTransform());
    child->AddComponent<MeshRenderer>();
    auto* only = child->AddComponent<BoxCollider>();

    services.slicer->ColliderAdjustment(root);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(root->GetComponents<Collider>(), std::vector<Collider*>{first});
    EXPECT_TRUE(bare->GetComponents<Collider>().empty());
    EXPECT_EQ(child->GetComponents<Collider>(), std::vector<Collider*>{only});
}

} // namespace
