// The helpers of UtilityFunc that work on scene objects: recursive changes, lookups, the panel
// mesh, placement at the edge of an orthographic view and the shake and scale routines.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/MeshData.h"
#include "platform/core/Scene.h"
#include "platform/device/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "platform/core/Routine.h"
#include "util/UtilityFunc.h"
#include "util/VisualizeCollider.h"

namespace td {
namespace {

using U = UtilityFunc;
// One frame at 60 frames per second. The routine tests count in these frames.
constexpr float DT = 1.0f / 60.0f;

// root (renderer) ─┬─ a ── a1 (renderer)
//                  └─ b (renderer, inactive)
struct TreeTest : ::testing::Test {
    // Members are initialised in the order written, so the scene must come before its objects and
    // a parent before its children.
    Scene scene;
    SceneObject* root = scene.CreateObject("root");
    SceneObject* a = scene.CreateObject("a", &root->GetTransform());
    SceneObject* a1 = scene.CreateObject("a1", &a->GetTransform());
    SceneObject* b = scene.CreateObject("b", &root->GetTransform());
    std::vector<SceneObject*> all{root, a, a1, b};
    // Filled in the order root, a1, b, so index 0, 1 and 2 mean those objects in the tests below.
    // Object a has no renderer and so no index.
    std::vector<Renderer*> renderers;

    TreeTest()
    {
        for (SceneObject* o : {root, a1, b}) {
            auto* r = o->AddComponent<MeshRenderer>();
            // The same name for all three gives them one shared material, which the colour test
            // relies on.
            r->SetMaterialName("UtilityFuncShared");
            renderers.push_back(r);
        }
        b->SetActive(false);
    }
};

TEST_F(TreeTest, LayerAndVisibilityReachEveryDescendantInactiveOnesIncluded)
{
    U::SetLayerRecursively(a, 5);
    EXPECT_EQ(root->Layer(), 0);
    EXPECT_EQ(a->Layer(), 5);
    EXPECT_EQ(a1->Layer(), 5);
    U::SetLayerRecursively(root, 8);
    for (SceneObject* o : all) EXPECT_EQ(o->Layer(), 8) << o->Name();

    U::SetVisibleRecursively(root, false);
    for (Renderer* r : renderers) EXPECT_FALSE(r->Enabled()) << r->Name();
    // Starts at a, which has no renderer itself, so the call must go on to its child a1. The root
    // above stays hidden.
    U::SetVisibleRecursively(a, true);
    EXPECT_FALSE(renderers[0]->Enabled());
    EXPECT_TRUE(renderers[1]->Enabled());

    // A missing object is no error.
    U::SetLayerRecursively(nullptr, 1);
    U::SetVisibleRecursively(nullptr, true);
    U::SetObjectColorRecursively(nullptr, Rgba::Black());
    U::SetObjectAlphaRecursively(nullptr, 0.0f);
    U::DestroyMaterialRecursively(nullptr);
    EXPECT_EQ(U::FindChildRecursively(nullptr, "a"), nullptr);
}

TEST_F(TreeTest, ColoursChangeOwnMaterialCopiesAndLeaveTheSharedOneAlone)
{
    // The library keeps this material beyond the fixture, hence a name of its own. Holding it here
    // allows a check at the end that the changes went to copies.
    const std::shared_ptr<Material> shared = MaterialLibrary::Get("UtilityFuncShared");
    shared->SetColor({0.2f, 0.4f, 0.6f, 1.0f});

    U::SetObjectColor(a, Rgba::Black());  // no renderer there: nothing happens
    U::SetObjectColor(root, {1.0f, 0.0f, 0.0f, 1.0f});
    // SharedMaterial returns the renderer's own copy once a colour change has made one, and the
    // common material until then.
    EXPECT_EQ(renderers[0]->SharedMaterial()->Color(), Rgba(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(renderers[1]->SharedMaterial(), shared) << "not recursive";

    // Alpha alone changes and each renderer keeps its RGB: the root stays red from the call
    // before, while a1 and b take the colour of the shared material into their new copies.
    U::SetObjectAlphaRecursively(root, 0.25f);
    EXPECT_EQ(renderers[0]->SharedMaterial()->Color(), Rgba(1.0f, 0.0f, 0.0f, 0.25f));
    EXPECT_EQ(renderers[1]->SharedMaterial()->Color(), Rgba(0.2f, 0.4f, 0.6f, 0.25f));
    EXPECT_EQ(renderers[2]->SharedMaterial()->Color(), Rgba(0.2f, 0.4f, 0.6f, 0.25f));
    EXPECT_EQ(shared->Color(), Rgba(0.2f, 0.4f, 0.6f, 1.0f));

    U::SetObjectColorRecursively(a, {0.0f, 1.0f, 0.0f, 0.5f});
    EXPECT_EQ(renderers[1]->SharedMaterial()->Color(), Rgba(0.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(renderers[0]->SharedMaterial()->Color(), Rgba(1.0f, 0.0f, 0.0f, 0.25f));

    // A weak pointer, so that the test itself doesn't keep the copy alive and expired() shows
    // whether it was freed.
    std::weak_ptr<Material> copy = renderers[1]->SharedMaterial();
    // Drops the copies and puts the renderers back on the shared material, so they never end up
    // without one.
    U::DestroyMaterialRecursively(root);
    EXPECT_TRUE(copy.expired()) << "the copy is freed";
    for (Renderer* r : renderers) EXPECT_EQ(r->SharedMaterial(), shared) << r->Name();
}

TEST_F(TreeTest, FindChildRecursivelySearchesDepthFirstFromTheTransformItself)
{
    // The deep twin sits three levels below the root and the shallow one two, so a breadth-first
    // search would find the other one.
    SceneObject* deepTwin = scene.CreateObject("twin", &a1->GetTransform());
    SceneObject* shallowTwin = scene.CreateObject("twin", &b->GetTransform());
    const struct {
        SceneObject* from;
        const char* name;
        SceneObject* expected;
    } cases[] = {
        {a, "a", a},                    // itself first
        {root, "twin", deepTwin},       // a's subtree comes before b's, however deep
        {b, "twin", shallowTwin},       // inactive objects are searched too
        {root, "A1", nullptr},          // exact case
        {root, "a1 ", nullptr},
        {a, "b", nullptr},              // only below the start
    };
    for (const auto& c : cases) {
        Transform* found = U::FindChildRecursively(&c.from->GetTransform(), c.name);
        // Compares transforms, since that is what the search returns; a null expectation must not
        // be dereferenced to get one.
        EXPECT_EQ(found, c.expected ? &c.expected->GetTransform() : nullptr) << c.from->Name() << " / " << c.name;
    }
}

TEST(UtilityFuncMesh, CreateMeshIsTheUnitPanel)
{
    auto mesh = U::CreateMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->name, "Panel");
    const std::vector<Vec3> positions{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
    const std::vector<Vec2> uvs{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(mesh->positions, positions);
    EXPECT_EQ(mesh->uvs, uvs);
    // Both triangles run the same way round: with x to the right and y up, 0-2-1 and 2-3-1 are
    // clockwise seen from negative z, in line with the normals. Swapping two indices would turn
    // one half to face away.
    EXPECT_EQ(mesh->subMeshes, (std::vector<std::vector<uint32_t>>{{0, 2, 1, 2, 3, 1}}));
    ASSERT_EQ(mesh->normals.size(), 4u);
    // Both faces look toward a default camera, like the engine's own quad.
    for (Vec3 n : mesh->normals) EXPECT_EQ(n, Vec3(0, 0, -1));
    // The first mesh is still alive, so a different pointer proves a different object.
    EXPECT_NE(U::CreateMesh(), mesh) << "a new mesh every call";
}

TEST(UtilityFuncCameraFrame, PlacesAtTheEdgesOfTheOrthographicView)
{
    Scene scene;
    auto* cam = scene.CreateObject("cam")->AddComponent<Camera>();
    cam->m_orthographic = true;
    // This size is half the view's height, so the top edge lies at 5 and the right edge at 5 *
    // 0.5625 = 2.8125. These values are exact in binary floating point.
    cam->SetOrthographicSize(5.0f);
    cam->SetAspect(0.5625f);
    cam->GetTransform().SetPosition({100, 100, -10});  // measured from the origin, not the camera

    SceneObject* parent = scene.CreateObject("parent");
    parent->GetTransform().SetPosition({1, 2, 3});
    Transform& t = scene.CreateObject("t", &parent->GetTransform())->GetTransform();
    t.SetLocalPosition({0, 0, 7});

    // Without local the edge is a world position and the parent's (1, 2, 3) comes off: right and
    // top give 2.8125 - 1 = 1.8125 and 5 - 2 = 3. With local the edge is the local position and
    // the parent's offset is added on top. The local z of 7 is kept either way. The cases run on
    // one transform, and the check after the loop expects what the last one left.
    const struct {
        U::H_POS h;
        U::V_POS v;
        bool local;
        Vec3 local_, world;
    } cases[] = {
        {U::H_POS::RIGHT, U::V_POS::TOP, false, {1.8125f, 3, 7}, {2.8125f, 5, 10}},
        {U::H_POS::LEFT, U::V_POS::BUTTOM, false, {-3.8125f, -7, 7}, {-2.8125f, -5, 10}},
        {U::H_POS::CENTER, U::V_POS::CENTER, true, {0, 0, 7}, {1, 2, 10}},
        {U::H_POS::RIGHT, U::V_POS::BUTTOM, true, {2.8125f, -5, 7}, {3.8125f, -3, 10}},
    };
    for (const auto& c : cases) {
        U::SetTransformToCameraFrame(*cam, t, c.h, c.v, c.local);
        EXPECT_EQ(t.LocalPosition(), c.local_) << static_cast<int>(c.h) << "," << static_cast<int>(c.v) << " local " << c.local;
        EXPECT_EQ(t.Position(), c.world) << static_cast<int>(c.h) << "," << static_cast<int>(c.v) << " local " << c.local;
    }

    // By tag: nothing without a tagged object; an error when it carries no camera.
    U::SetTransformToCameraFrame("MainCamera", t, U::H_POS::LEFT, U::V_POS::TOP, true);
    EXPECT_EQ(t.LocalPosition(), Vec3(2.8125f, -5, 7));
    cam->Object().SetTag("MainCamera");
    U::SetTransformToCameraFrame("MainCamera", t, U::H_POS::LEFT, U::V_POS::TOP, true);
    EXPECT_EQ(t.LocalPosition(), Vec3(-2.8125f, 5, 7));
    parent->SetTag("NoCamera");
    EXPECT_THROW(U::SetTransformToCameraFrame("NoCamera", t, U::H_POS::LEFT, U::V_POS::TOP), std::invalid_argument);
}

TEST(UtilityFuncVisualizeCollider, DefaultsToDisplayedInOpaqueRed)
{
    VisualizeCollider v;
    EXPECT_TRUE(v.display);
    EXPECT_EQ(v.color, Rgba(1, 0, 0, 1));
    // The registry finds component types by name, so this fails if the type isn't registered.
    ASSERT_NE(ComponentRegistry::Get().Find("VisualizeCollider"), nullptr) << "templates can carry it";
}

// The owner is a bare component that the routines run for; the target is a separate object, so
// either can be destroyed without the other. The counter shows whether the end callback ran, and
// how often.
struct RoutineTest : ::testing::Test {
    Scene scene;
    SceneObject* host = scene.CreateObject("host");
    Component* owner = host->AddComponent<Component>();
    SceneObject* target = scene.CreateObject("target");
    Transform& t = target->GetTransform();
    int ended = 0;
    std::function<void()> onEnd = [this] { ++ended; };
};

TEST_F(RoutineTest, ShakerWithTimeZeroRestoresAndCallsBackInItsFirstStep)
{
    t.SetLocalPosition({9, 9, 9});
    // Start runs the first step at once. A routine that finishes in it leaves nothing to resume,
    // so Start returns null and no RoutineRunner stays on the host. A negative time, used below,
    // behaves like zero.
    EXPECT_EQ(RoutineRunner::Start(*owner, U::Shaker2D(t, 0.0f, {1, 2, 3}, 0.5f, onEnd)), nullptr);
    EXPECT_EQ(t.LocalPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(host->GetComponent<RoutineRunner>(), nullptr);

    EXPECT_EQ(RoutineRunner::Start(*owner, U::Scale2D(t, -1.0f, {2, 2, 2}, 3.0f, onEnd)), nullptr);
    EXPECT_EQ(t.LocalScale(), Vec3(2, 2, 2));
    EXPECT_EQ(ended, 2);
}

TEST_F(RoutineTest, ShakerStepsEveryWaitAndOutlastsItsTimeAtShortFrames)
{
    const Vec3 base{1, 2, 3};
    ASSERT_NE(RoutineRunner::Start(*owner, U::Shaker2D(t, 0.09f, base, 0.5f, onEnd)), nullptr);
    std::vector<int> moved;
    Vec3 last = t.LocalPosition();
    // The first offset is applied inside Start, before any frame has passed.
    EXPECT_NE(last, base);
    for (int frame = 1; frame <= 14; ++frame) {
        scene.Step(DT);
        const Vec3 p = t.LocalPosition();
        EXPECT_EQ(p.z, base.z);
        // The strength limits the length of the offset, not each axis. The small margin allows for
        // float rounding.
        EXPECT_LE((p - base).Magnitude(), 0.5f + 1e-6f);
        if (!(p == last)) moved.push_back(frame);
        last = p;
        // 0.025 s waits at 1/60 s frames: a step every second frame, each taking off one frame's
        // time, so 0.09 s of shaking takes six steps after the first and ends in frame 12.
        EXPECT_EQ(ended, frame >= 12 ? 1 : 0) << "frame " << frame;
    }
    // Frame 12 is in the list because going back to the base position is a move as well. The 0.09
    // s shake therefore lasts 0.2 s of frame time.
    EXPECT_EQ(moved, (std::vector<int>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(t.LocalPosition(), base);
    EXPECT_EQ(host->GetComponent<RoutineRunner>(), nullptr);
}

TEST_F(RoutineTest, ShakerOverSeveralTransformsSharesOneOffset)
{
    Transform& u = scene.CreateObject("u")->GetTransform();
    const std::vector<Vec3> bases{{0, 0, 0}, {10, 20, 30}};
    // At one frame's time per step, 0.055 s takes four steps after the first and ends in frame 8.
    // The loop looks at frames 0, 2 and 4, while the shake is still on, and the frames after it
    // run to 10.
    RoutineRunner::Start(*owner, U::Shaker2D({&t, &u}, 0.055f, bases, 2.0f, onEnd));
    for (int frame = 0; frame < 3; ++frame) {
        const Vec3 offT = t.LocalPosition() - bases[0];
        const Vec3 offU = u.LocalPosition() - bases[1];
        EXPECT_EQ(offT, offU);
        EXPECT_NE(offT, Vec3::Zero());
        scene.StepFrames(2, DT);
    }
    scene.StepFrames(4, DT);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(t.LocalPosition(), bases[0]);
    EXPECT_EQ(u.LocalPosition(), bases[1]);

    // Each transform needs its own base position; two transforms with one base are refused.
    EXPECT_THROW(RoutineRunner::Start(*owner, U::Shaker2D({&t, &u}, 1.0f, {bases[0]}, 2.0f, onEnd)),
                 std::invalid_argument);
}

TEST_F(RoutineTest, ScaleHoldsTheScaledSizeUntilTheTimeIsUp)
{
    RoutineRunner::Start(*owner, U::Scale2D(t, 0.03f, {1, 2, 1}, 1.5f, onEnd));
    EXPECT_EQ(t.LocalScale(), Vec3(1.5f, 3, 1.5f));
    // Two frames are 0.033 s, already past the 0.03 s asked for, and the scaled size still holds.
    // It must be back by the fourth frame.
    scene.StepFrames(2, DT);
    EXPECT_EQ(t.LocalScale(), Vec3(1.5f, 3, 1.5f));
    EXPECT_EQ(ended, 0);
    scene.StepFrames(2, DT);
    EXPECT_EQ(t.LocalScale(), Vec3(1, 2, 1));
    EXPECT_EQ(ended, 1);
}

TEST_F(RoutineTest, WithoutAnEndCallbackTheRoutineRestoresAndThenFails)
{
    t.SetLocalPosition({5, 5, 5});
    // Calling an empty std::function throws. In the first step that exception reaches the caller
    // of Start, and the base position is already restored because the callback comes last.
    EXPECT_THROW(RoutineRunner::Start(*owner, U::Shaker2D(t, 0.0f, {1, 1, 1}, 1.0f, nullptr)), std::bad_function_call);
    EXPECT_EQ(t.LocalPosition(), Vec3(1, 1, 1));

    // Resumed by the engine, the failure goes to the engine's log and the frame goes on.
    RoutineRunner::Start(*owner, U::Scale2D(t, 0.01f, {2, 2, 2}, 3.0f, nullptr));
    EngineLog::StartCapture();
    scene.StepFrames(2, DT);
    const std::vector<std::string> log = EngineLog::Captured();
    EngineLog::StopCapture();
    // Stops the test here if the log is empty, since the next line reads its first entry.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("routine on 'host' failed"), std::string::npos) << log[0];
    EXPECT_EQ(t.LocalScale(), Vec3(2, 2, 2));
    EXPECT_EQ(host->GetComponent<RoutineRunner>(), nullptr) << "a failed routine does not run again";
}

TEST_F(RoutineTest, RemovedOwnerOrTargetStopsTheRoutineWithoutCallingBack)
{
    RoutineRunner::Start(*owner, U::Shaker2D(t, 1.0f, {}, 1.0f, onEnd));
    DestroyImmediate(owner);
    // At two frames per step, 120 frames are about what a shake of 1 s takes, long enough for a
    // routine still running to show itself.
    scene.StepFrames(120, DT);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(host->GetComponent<RoutineRunner>(), nullptr);

    // The first owner is gone, so the second half needs a new one on the same host.
    Component* other = host->AddComponent<Component>();
    RoutineRunner::Start(*other, U::Shaker2D(t, 1.0f, {}, 1.0f, onEnd));
    // From here on the fixture's t refers to a destroyed transform and must not be used.
    DestroyImmediate(target);
    scene.StepFrames(120, DT);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(host->GetComponent<RoutineRunner>(), nullptr);
}

} // namespace
} // namespace td
