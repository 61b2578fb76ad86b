/*
 * Runs a Scene frame by frame and checks what its objects and components observe. Recorder
 * components append "id:hook" to the shared g_log, so a test compares whole hook sequences and
 * thereby the order between objects as well as the calls themselves. Creating and removing objects
 * may log at once, while Scene::Step drives start, fixed steps, update, late update and the
 * end-of-frame removals. The log outlives a single test, so the fixture empties it before each
 * one. Further tests check activity in the tree, lookups, transforms, the math types, seeded
 * repeatability and the number of fixed steps per frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/resources/Reflect.h"

using namespace td;

namespace {

std::vector<std::string> g_log;

// Logs each hook under its id. The id has to be passed through AddComponent, because the create
// and enable hooks can run before that call returns, and an id assigned afterwards would be too
// late for them.
class Recorder : public Component {
public:
    explicit Recorder(std::string i = "?") : id(std::move(i)) {}
    std::string id;
    // Optional script for the update hook. It runs after "update" has been logged, so whatever it
    // triggers appears later in the log.
    std::function<void(Recorder&)> onUpdate;
    void OnCreate() override { g_log.push_back(id + ":create"); }
    void OnEnable() override { g_log.push_back(id + ":enable"); }
    void OnDisable() override { g_log.push_back(id + ":disable"); }
    void OnStart() override { g_log.push_back(id + ":start"); }
    void OnUpdate() override
    {
        g_log.push_back(id + ":update");
        // Calling an empty std::function throws, and most recorders have no script.
        if (onUpdate) onUpdate(*this);
    }
    void OnLateUpdate() override { g_log.push_back(id + ":late"); }
    void OnRemove() override { g_log.push_back(id + ":remove"); }
};

struct SceneTest : ::testing::Test {
    Scene scene;
    void SetUp() override { g_log.clear(); }

    // Gives the object and its recorder the same id, so log entries can be matched to objects. A
    // null parent makes a root object. With an active parent chain, the create and enable entries
    // are already in the log on return.
    Recorder* Make(const std::string& id, Transform* parent = nullptr)
    {
        return scene.CreateObject(id, parent)->AddComponent<Recorder>(id);
    }
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(SceneTest, HooksRunInFrameOrderAndStartOnlyOnce)
{
    SceneObject* a = scene.CreateObject("a");
    auto* ra = a->AddComponent<Recorder>();  // hooks see the default id: set before adding
    (void)ra;
    // Drops the "?:create" and "?:enable" entries of the first object, so the next check sees x
    // and y alone.
    g_log.clear();
    Make("x");
    Make("y");
    EXPECT_EQ(g_log, (Log{"x:create", "x:enable", "y:create", "y:enable"}));
    g_log.clear();
    // Each phase runs over all components before the next phase begins: three starts, three
    // updates, then three late updates, each in creation order. The second step below has no start
    // entries.
    scene.Step(1.0f / 60);
    EXPECT_EQ(g_log, (Log{"?:start", "x:start", "y:start", "?:update", "x:update", "y:update", "?:late", "x:late", "y:late"}));
    g_log.clear();
    scene.Step(1.0f / 60);
    EXPECT_EQ(g_log, (Log{"?:update", "x:update", "y:update", "?:late", "x:late", "y:late"}));
}

TEST_F(SceneTest, ComponentAddedDuringUpdateStartsNextFrame)
{
    Recorder* x = Make("x");
    x->onUpdate = [&](Recorder& self) {
        // The frame count is already 1 during the first step. Without this test the second step
        // would make another "n" and add its create and enable entries to the expected log.
        if (scene.Time().frameCount == 1) {
            scene.CreateObject("n")->AddComponent<Recorder>("n");
        }
    };
    scene.Step(1.0f / 60);
    // Discards the first frame, including n's creation. If n had started in that frame, "n:start"
    // would be missing from the log checked below.
    g_log.clear();
    scene.Step(1.0f / 60);
    EXPECT_EQ(g_log, (Log{"n:start", "x:update", "n:update", "x:late", "n:late"}));
}

// Stands in for physics: logs each fixed step, and the first one makes a component, as a contact
// handler may.
class StepRecorder : public SceneSystem {
public:
    explicit StepRecorder(Scene& s) : m_scene(s) {}
    void OnFixedStep(float) override
    {
        g_log.push_back("step");
        // The pointer doubles as a flag: it is null only until the first fixed step, so later
        // steps log without making another object.
        if (!m_made) m_made = m_scene.CreateObject("m")->AddComponent<Recorder>("m");
    }

private:
    Scene& m_scene;
    Recorder* m_made = nullptr;
};

TEST_F(SceneTest, StartRunsBeforeTheFixedStepsAndAgainForWhatTheyMade)
{
    // Asking for the system is what creates it and makes the scene call its fixed step; the
    // returned reference is not needed here.
    scene.GetSystem<StepRecorder>();
    Make("x");
    g_log.clear();
    // x starts before the first "step". m is created inside the first one, yet "m:start" comes
    // only after the second: components made in fixed steps wait until all the steps of the frame
    // are done, but still start ahead of that frame's updates.
    scene.Step(2.0f / 60);  // two fixed steps in one frame
    EXPECT_EQ(g_log, (Log{"x:start", "step", "m:create", "m:enable", "step", "m:start", "x:update", "m:update",
                          "x:late", "m:late"}));
}

TEST_F(SceneTest, RemovalAtEndOfFrameVersusAtOnce)
{
    Recorder* x = Make("x");
    Recorder* y = Make("y");
    // A Ref tests false once its target has been removed, so it can be checked after the raw
    // pointer has become unusable.
    Ref<SceneObject> xo(&x->Object());
    Ref<Recorder> xr(x);
    // The object asks for its own removal while its update hook is still running, which works
    // because Destroy only queues it.
    x->onUpdate = [&](Recorder& self) { Destroy(&self.Object()); };
    scene.Step(1.0f / 60);
    // Removed at the end of the frame: still had its after-update hook.
    EXPECT_EQ(g_log.back(), "x:remove");
    EXPECT_FALSE(xo);
    EXPECT_FALSE(xr);

    g_log.clear();
    Ref<Recorder> yr(y);
    // Unlike Destroy, this runs the disable and remove hooks before it returns, without waiting
    // for a step.
    DestroyImmediate(&y->Object());
    EXPECT_EQ(g_log, (Log{"y:disable", "y:remove"}));
    EXPECT_FALSE(yr);
    g_log.clear();
    scene.Step(1.0f / 60);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SceneTest, ComponentQueuedForRemovalThenRemovedAtOnceIsRemovedOnce)
{
    // The end-of-frame queue must not keep a raw pointer to a component that is already gone.
    Recorder* a = Make("a");
    // A second component on the same object, so that it can be removed while the object and the
    // component that removes it live on.
    Recorder* extra = a->Object().AddComponent<Recorder>("extra");
    Ref<Recorder> extraRef(extra);
    a->onUpdate = [&](Recorder&) {
        // The hook runs again in the second step, when extra is already gone. The Ref keeps the
        // stale raw pointer from being used.
        if (!extraRef) return;
        scene.Destroy(extra);
        scene.DestroyImmediate(extra);
    };
    scene.Step(1.0f / 60);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "extra:remove"), 1);
    // A second frame shows that no leftover queue entry removes the component again later.
    scene.Step(1.0f / 60);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "extra:remove"), 1);
}

TEST_F(SceneTest, RemovingAnObjectTakesChildrenAndComponents)
{
    Recorder* p = Make("p");
    Recorder* c = Make("c", &p->GetTransform());
    Recorder* g = Make("g", &c->GetTransform());
    // Child and grandchild are watched separately, because only p is destroyed and the removal has
    // to reach both levels below it.
    Ref<SceneObject> co(&c->Object()), go(&g->Object());
    Ref<Recorder> gr(g);
    Recorder* other = Make("other");
    Ref<Recorder> otherRef(other);
    scene.Destroy(&p->Object());
    EXPECT_TRUE(co);  // not before the end of the frame
    scene.Step(1.0f / 60);
    EXPECT_FALSE(co);
    EXPECT_FALSE(go);
    EXPECT_FALSE(gr);
    EXPECT_TRUE(otherRef);
    // The one remaining root is the object of "other"; the whole tree under p is gone.
    EXPECT_EQ(scene.RootObjects().size(), 1u);

    Ref<Recorder> removedComponent(other);
    scene.Destroy(other);
    scene.Step(1.0f / 60);
    EXPECT_FALSE(removedComponent);
    EXPECT_EQ(scene.RootObjects().size(), 1u);  // the object stays
}

TEST_F(SceneTest, InactiveObjectsAndDisabledComponentsGetNoFrameHooks)
{
    Recorder* p = Make("p");
    Recorder* c = Make("c", &p->GetTransform());
    Recorder* d = Make("d");
    scene.Step(1.0f / 60);
    // Deactivating works at once and reaches down the tree, parent before child: "p:disable", then
    // "c:disable". Disabling d affects that single component. The checks below read the last three
    // entries, counted back from the end of the log.
    p->Object().SetActive(false);
    d->SetEnabled(false);
    EXPECT_EQ(g_log.end()[-3], "p:disable");
    EXPECT_EQ(g_log.end()[-2], "c:disable");
    EXPECT_EQ(g_log.end()[-1], "d:disable");
    g_log.clear();
    scene.Step(1.0f / 60);
    EXPECT_TRUE(g_log.empty());
    // The two questions differ: c's own flag is still on, but an inactive parent makes it inactive
    // in the hierarchy.
    EXPECT_FALSE(c->Object().ActiveInHierarchy());
    EXPECT_TRUE(c->Object().ActiveSelf());

    // A component added to an inactive object is created when the object becomes active.
    c->Object().AddComponent<Recorder>("late");
    EXPECT_TRUE(g_log.empty());
    p->Object().SetActive(true);
    EXPECT_EQ(g_log, (Log{"p:enable", "c:enable", "late:create", "late:enable"}));
    g_log.clear();
    scene.Step(1.0f / 60);
    // p and c started in the first step and do not start again after being re-enabled. Only "late"
    // is new, so it alone gets a start entry.
    EXPECT_EQ(g_log, (Log{"late:start", "p:update", "c:update", "late:update", "p:late", "c:late", "late:late"}));
}

TEST_F(SceneTest, ActivityInTheHierarchyFollowsEveryChangeOfTheTree)
{
    // A small forest changed in every way that moves activity; after each change every object's
    // answer must match a walk up its parents.
    std::vector<SceneObject*> o;
    // All six begin as active roots; the steps below turn them into trees.
    for (int i = 0; i < 6; ++i) o.push_back(scene.CreateObject(std::string("o") + std::to_string(i)));
    // The reference answer, worked out afresh from the own flags of the object and all its
    // ancestors, so it cannot share an error with whatever ActiveInHierarchy relies on.
    auto walked = [](const SceneObject& x) {
        for (const Transform* t = &x.GetTransform(); t; t = t->Parent())
            if (!t->Object().ActiveSelf()) return false;
        return true;
    };
    // The steps build on each other and must keep their order. For example, after the first three
    // o0 > o1 > o2 > o3 is a chain. Turning o0 off and on again leaves o2 off through its own
    // flag, and o3 becomes active once it moves from o2 to o4. The last step also drops o5 from
    // the list, so the check loop never touches a destroyed object.
    const std::function<void()> steps[] = {
        [&] { o[1]->GetTransform().SetParent(&o[0]->GetTransform(), false); },
        [&] { o[2]->GetTransform().SetParent(&o[1]->GetTransform(), false); },
        [&] { o[3]->GetTransform().SetParent(&o[2]->GetTransform(), false); },
        [&] { o[0]->SetActive(false); },                                       // whole chain off
        [&] { o[2]->SetActive(false); },                                       // already off below
        [&] { o[0]->SetActive(true); },                                        // o2 and o3 stay off
        [&] { o[3]->GetTransform().SetParent(&o[4]->GetTransform(), true); },  // out from under o2
        [&] { o[4]->SetActive(false); },
        [&] { o[2]->GetTransform().SetParent(&o[4]->GetTransform(), false); }, // off under off
        [&] { o[4]->GetTransform().SetParent(nullptr, false); },
        [&] { o[4]->SetActive(true); },
        [&] { o[5]->SetActive(false); },
        [&] { o[4]->GetTransform().SetParent(&o[5]->GetTransform(), false); }, // into an off tree
        [&] { o[4]->GetTransform().SetParent(nullptr, false); },               // and back out
        [&] { scene.DestroyImmediate(o[5]); o.pop_back(); },
    };
    for (size_t s = 0; s < std::size(steps); ++s) {
        steps[s]();
        for (SceneObject* x : o) EXPECT_EQ(x->ActiveInHierarchy(), walked(*x)) << "step " << s << ", " << x->Name();
    }
}

TEST_F(SceneTest, FindByClassSkipsRemovedAndInactive)
{
    Recorder* a = Make("a");
    Recorder* b = Make("b");
    Recorder* c = Make("c");
    EXPECT_EQ(scene.FindObjectOfType<Recorder>(), a);
    // The removal is only queued here, yet a must already be skipped by the searches, even by
    // those that include inactive objects. That leaves c alone, or b and c when inactive ones
    // count.
    scene.Destroy(&a->Object());
    b->Object().SetActive(false);
    EXPECT_EQ(scene.FindObjectOfType<Recorder>(), c);
    EXPECT_EQ(scene.FindObjectsOfType<Recorder>().size(), 1u);
    EXPECT_EQ(scene.FindObjectsOfType<Recorder>(true).size(), 2u);
    scene.Step(1.0f / 60);
    EXPECT_EQ(scene.FindObjectsOfType<Recorder>(true).size(), 2u);
}

TEST_F(SceneTest, ComponentLookupsOnAncestorsAndDescendants)
{
    Recorder* root = Make("root");
    // mid has no recorder of its own, so a search from it has to go up to root or down to leaf.
    SceneObject* mid = scene.CreateObject("mid", &root->GetTransform());
    Recorder* leaf = Make("leaf", &mid->GetTransform());
    EXPECT_EQ(mid->GetComponentInParent<Recorder>(), root);
    EXPECT_EQ(mid->GetComponentInChildren<Recorder>(), leaf);
    EXPECT_EQ(root->Object().GetComponentsInChildren<Recorder>().size(), 2u);
    // leaf becomes inactive along with mid, so the plain search below root finds root's own
    // recorder and nothing else.
    mid->SetActive(false);
    EXPECT_EQ(root->Object().GetComponentsInChildren<Recorder>().size(), 1u);
    EXPECT_EQ(root->Object().GetComponentsInChildren<Recorder>(true).size(), 2u);
    EXPECT_EQ(leaf->GetComponentInParent<Recorder>(), root);  // inactive ones are skipped
    // With inactive ones included the search finds leaf itself, so it begins at the object it is
    // called on and not at its parent.
    EXPECT_EQ(leaf->GetComponentInParent<Recorder>(true), leaf);
    // Finds by a path of child names separated by slashes. mid is still inactive here, so activity
    // plays no part in this lookup.
    EXPECT_EQ(root->GetTransform().Find("mid/leaf"), &leaf->GetTransform());
    EXPECT_EQ(root->GetTransform().Find("mid/none"), nullptr);
}

TEST_F(SceneTest, ReparentingKeepsWorldPoseOrLocalPlacement)
{
    SceneObject* a = scene.CreateObject("a");
    a->GetTransform().SetPosition({10, 0, 0});
    a->GetTransform().SetRotation(Quat::Euler(0, 90, 0));
    a->GetTransform().SetLocalScale({2, 2, 2});
    SceneObject* b = scene.CreateObject("b");
    b->GetTransform().SetPosition({0, 0, 5});

    // Passing true keeps the world pose, so the local values are recomputed: under a parent of
    // scale 2, a world scale of 1 needs a local scale of 0.5.
    b->GetTransform().SetParent(&a->GetTransform(), true);
    EXPECT_EQ(b->GetTransform().Position(), Vec3(0, 0, 5));
    EXPECT_EQ(b->GetTransform().LossyScale(), Vec3(1, 1, 1));
    EXPECT_EQ(b->GetTransform().LocalScale(), Vec3(0.5f, 0.5f, 0.5f));

    SceneObject* c = scene.CreateObject("c");
    c->GetTransform().SetLocalPosition({0, 0, 1});
    // Passing false keeps the local values, so the object moves in the world: local (0, 0, 1)
    // doubled and turned gives (2, 0, 0), and a's position adds 10 to x.
    c->GetTransform().SetParent(&a->GetTransform(), false);
    EXPECT_EQ(c->GetTransform().LocalPosition(), Vec3(0, 0, 1));
    // Yaw 90 turns local +Z into world +X, scaled by 2.
    EXPECT_EQ(c->GetTransform().Position(), Vec3(12, 0, 0));

    EXPECT_EQ(a->GetTransform().GetChild(0), &b->GetTransform());
    c->GetTransform().SetAsFirstSibling();
    EXPECT_EQ(a->GetTransform().GetChild(0), &c->GetTransform());
    EXPECT_EQ(scene.RootObjects().size(), 1u);
    // The position check below holds at (12, 0, 0), so leaving out the second argument keeps the
    // world pose.
    c->GetTransform().SetParent(nullptr);
    EXPECT_EQ(scene.RootObjects().size(), 2u);
    EXPECT_EQ(c->GetTransform().Position(), Vec3(12, 0, 0));
}

TEST(MathTest, EulerAnglesRoundTripAndRotateVectors)
{
    struct Case {
        Vec3 euler;
        Vec3 forwardRotated;
    };
    // Angles are in degrees, as pitch, yaw and roll. Positive pitch tips forward downwards and
    // roll leaves forward alone. For {30, 45, 60}, y is -sin 30 = -0.5, while x and z are both cos
    // 30 times 0.7071, about 0.6124.
    const Case cases[] = {
        {{0, 90, 0}, {1, 0, 0}},
        {{0, -90, 0}, {-1, 0, 0}},
        {{90, 0, 0}, {0, -1, 0}},
        {{-45, 0, 0}, {0, 0.70710677f, 0.70710677f}},
        {{0, 0, 90}, {0, 0, 1}},
        {{30, 45, 60}, {0.61237246f, -0.5f, 0.61237246f}},
    };
    for (const Case& c : cases) {
        Quat q = Quat::Euler(c.euler);
        EXPECT_EQ(q * Vec3::Forward(), c.forwardRotated) << ToString(c.euler);
        // Compares rotations and not angles: a yaw of -90 cannot come back as -90, since the
        // returned angles lie from 0 up to but not including 360.
        Quat back = Quat::Euler(q.EulerAngles());
        EXPECT_EQ(back, q) << ToString(c.euler) << " -> " << ToString(q.EulerAngles());
        Vec3 e = q.EulerAngles();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(e[i], 0.0f);
            EXPECT_LT(e[i], 360.0f);
        }
    }
    EXPECT_EQ(Quat::Euler(0, 0, 90) * Vec3::Right(), Vec3(0, 1, 0));
    EXPECT_EQ(Quat::LookRotation({1, 0, 0}) * Vec3::Forward(), Vec3(1, 0, 0));
    EXPECT_NEAR(Quat::Angle(Quat::Identity(), Quat::Euler(0, 30, 0)), 30.0f, 1e-3f);
}

TEST(MathTest, VectorEqualityIsWithinTheEngineTolerance)
{
    EXPECT_TRUE(Vec3(1, 2, 3) == Vec3(1.000005f, 2, 3));
    // Together the cases pin the tolerance from both sides: a difference of 0.000009 still counts
    // as equal and one of 0.00002 does not.
    EXPECT_FALSE(Vec3(1, 2, 3) == Vec3(1.00002f, 2, 3));
    EXPECT_TRUE(Vec2(0, 0) == Vec2(0, 0.000009f));
    // A zero vector has no direction, so normalizing it must give zero and not the result of a
    // division by zero.
    EXPECT_EQ(Vec3(0, 0, 0).Normalized(), Vec3::Zero());
}

namespace {
class Wanderer : public Component {
public:
    // Draws two random numbers per frame, so the path depends on the seed. Values in a braced list
    // are evaluated from left to right, which fixes the order of the draws: x first, then z.
    void OnUpdate() override { GetTransform().Translate({Random::Range(-1.0f, 1.0f), 0, Random::Range(0.0f, 1.0f)}); }
};
} // namespace

TEST(FrameDriverTest, SameSeedGivesTheSameRunBitForBit)
{
    auto run = [](uint32_t seed) {
        // Every run gets its own scene, so the seed is the only input that differs between runs.
        Scene s;
        s.Seed(seed);
        auto* w = s.CreateObject("w")->AddComponent<Wanderer>();
        std::vector<Vec3> path;
        for (int i = 0; i < 120; ++i) {
            s.Step(1.0f / 60);
            path.push_back(w->GetTransform().Position());
        }
        return path;
    };
    auto a = run(7), b = run(7), c = run(8);
    ASSERT_EQ(a.size(), b.size());
    // The normal == would accept small differences, so an exact comparison is needed to prove
    // identical runs.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].Exactly(b[i]));
    EXPECT_FALSE(a.back().Exactly(c.back()));
}

TEST(FrameDriverTest, FixedStepsPerFrameFollowTheFrameTime)
{
    struct Counter : SceneSystem {
        explicit Counter(Scene&) {}
        int steps = 0;
        void OnFixedStep(float) override { ++steps; }
    };
    Scene s;
    auto& c = s.GetSystem<Counter>();
    // Short frames save up time until a fixed step is due: 10 frames of 1/120 s give 5 steps. One
    // frame of a whole second gives 8 and not 60, because the steps per frame are capped.
    const struct {
        float dt;
        int frames;
        int steps;
    } cases[] = {{1.0f / 60, 60, 60}, {1.0f / 30, 10, 20}, {1.0f / 120, 10, 5}, {1.0f, 1, 8}};
    for (auto& k : cases) {
        // Only the counter is reset. The scene runs on through all cases, which is why the frame
        // count at the end is their sum, 81, whatever the number of fixed steps was.
        c.steps = 0;
        s.StepFrames(k.frames, k.dt);
        EXPECT_EQ(c.steps, k.steps) << "dt " << k.dt;
    }
    EXPECT_EQ(s.Time().frameCount, 60 + 10 + 10 + 1);
}
