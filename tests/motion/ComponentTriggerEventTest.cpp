/*
 * Checks components that gather trigger and collision contacts, grouped by the touched object's
 * tag, and hand them to callbacks when the scene's frame is stepped. A child component sits beside
 * a collider and fills its own maps, and it also reports to a root component above it once the
 * root has wired it on the first frame. Child lists keep repeats, root lists drop them, and the
 * maps are emptied on delivery. The tests therefore step the scene once for the wiring, cause
 * contacts through physics or by direct calls, then step again and compare what the callbacks
 * recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motion/ComponentCollisionEvent.h"
#include "motion/ComponentTriggerEvent.h"
#include "motion/ComponentTriggerEvents.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

using Log = std::vector<std::string>;

// "<phase> <source object>: <tag>=[names]; ..." for one delivery.
std::string Describe(const std::string& phase, Collider& source, const TriggerTagMap& map)
{
    // Every name is followed by a comma, so two colliders under one tag read "Ground=[G1,G2,]",
    // and groups appear in the order the map yields them.
    std::string s = phase + " " + source.Object().Name() + ":";
    for (auto& [tag, list] : map) {
        s += " " + tag + "=[";
        // A collider destroyed between its contact and the delivery is still an entry in the list,
        // so each pointer is checked before its name is read.
        for (Collider* c : list) s += (c ? c->Object().Name() : std::string("null")) + ",";
        s += "]";
    }
    return s;
}

// Works for child and root aggregators alike because both call back with the source collider and
// the tag map. The log is captured by reference and must outlive the aggregator's last delivery;
// the prefix is captured by value.
template <class Aggregator>
void Subscribe(Aggregator& a, Log& log, const std::string& who)
{
    a.onEnter.push_back([&log, who](Collider& s, TriggerTagMap& m) { log.push_back(who + " " + Describe("enter", s, m)); });
    a.onStay.push_back([&log, who](Collider& s, TriggerTagMap& m) { log.push_back(who + " " + Describe("stay", s, m)); });
    a.onExit.push_back([&log, who](Collider& s, TriggerTagMap& m) { log.push_back(who + " " + Describe("exit", s, m)); });
}

struct TriggerEventTest : ::testing::Test {
    Scene scene;
    Log log;

    // Has a collider but no rigid body, so it stays where it is put and the tests decide what
    // touches it.
    SceneObject* Solid(const std::string& name, const std::string& tag, Vec3 pos, Vec3 size = {1, 1, 1})
    {
        SceneObject* o = scene.CreateObject(name);
        o->SetTag(tag);
        o->GetTransform().SetPosition(pos);
        o->AddComponent<BoxCollider>()->m_size = size;
        return o;
    }
    // A trigger on a child object with its aggregator.
    ComponentTriggerEvent* Child(const std::string& name, Transform* parent, Vec3 pos)
    {
        SceneObject* o = scene.CreateObject(name, parent);
        // This is a world position, so pos is not an offset from the parent.
        o->GetTransform().SetPosition(pos);
        o->AddComponent<BoxCollider>()->SetTrigger(true);
        return o->AddComponent<ComponentTriggerEvent>();
    }
};

// A kinematic foot over two ground segments, seen by its own aggregator and a root above it.
TEST_F(TriggerEventTest, GroupsByTagAndCountsEveryPhysicsStepInChildButOnceInRoot)
{
    // The segments meet at x = 0 with their tops at y = 0. The foot spans x -0.6 to 0.6 and y -0.1
    // to 0.1, so it overlaps both at once but not the wall, which starts at x = 2.5.
    Solid("G1", "Ground", {-0.5f, -0.5f, 0});
    Solid("G2", "Ground", {0.5f, -0.5f, 0});
    Solid("Wall", "Untagged", {3, 0, 0});
    SceneObject* runner = scene.CreateObject("Runner");
    runner->AddComponent<Rigidbody>()->SetKinematic(true);
    auto* root = runner->AddComponent<ComponentTriggerEvents>();
    ComponentTriggerEvent* foot = Child("Foot", &runner->GetTransform(), {0, 0, 0});
    SceneObject* footObj = &foot->Object();
    footObj->GetComponent<BoxCollider>()->m_size = {1.2f, 0.2f, 0.2f};
    Subscribe(*foot, log, "child");
    Subscribe(*root, log, "root");

    // First frame: the root wires its children before this frame's physics step, so it hears the
    // contacts the runner was made with.
    scene.Step(1.0f / 60.0f);
    // Whether the child or the root delivers first is not part of what is checked, so the lines
    // are sorted before comparing.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Log{"child enter Foot: Ground=[G1,G2,]", "root enter Foot: Ground=[G1,G2,]"}));
    log.clear();
    EXPECT_EQ(foot->myCollider.Get(), footObj->GetComponent<Collider>());
    EXPECT_EQ(foot->m_eventRoot.Get(), root);
    ASSERT_EQ(root->GetChildList().size(), 1u);

    // Two physics steps before one frame.
    scene.Step(1.0f / 30.0f);
    // Two steps over two segments give the child four entries, while the root lists each collider
    // once for the frame.
    Log expected{"child stay Foot: Ground=[G1,G2,G1,G2,]", "root stay Foot: Ground=[G1,G2,]"};
    std::sort(log.begin(), log.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(log, expected);
    log.clear();

    // Maps were emptied: a frame without a physics step delivers nothing, not even stays.
    scene.Time().fixedDeltaTime = 1.0f;
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(log.empty());
    scene.Time().fixedDeltaTime = 1.0f / 60.0f;
    scene.Step(1.0f / 60.0f);  // the accumulator now holds more than a step
    // Discards the stays of the catch-up frame so that the next comparison sees just the move to
    // the wall.
    log.clear();

    // Leaving the ground and touching an untagged wall in the same step.
    runner->GetTransform().SetPosition({3, 0, 0});
    scene.Step(1.0f / 60.0f);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Log{"child enter Foot: Untagged=[Wall,]", "child exit Foot: Ground=[G1,G2,]",
                        "root enter Foot: Untagged=[Wall,]", "root exit Foot: Ground=[G1,G2,]"}));
}

// The contacts are reported by hand in the order exit, enter, stay, yet the delivery runs enter,
// stay, exit: the phase fixes the order, not the arrival. The other object is 10 units away, so
// physics adds nothing to the log.
TEST_F(TriggerEventTest, BeganAndEndedInOneFrameDeliversEnterThenExit)
{
    ComponentTriggerEvent* child = Child("Probe", nullptr, {0, 0, 0});
    SceneObject* other = Solid("Other", "Pillar", {10, 0, 0});
    Subscribe(*child, log, "child");
    scene.Step(1.0f / 60.0f);
    Collider& c = *other->GetComponent<Collider>();
    child->OnTriggerExit(c);
    child->OnTriggerEnter(c);
    child->OnTriggerStay(c);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(log, (Log{"child enter Probe: Pillar=[Other,]", "child stay Probe: Pillar=[Other,]",
                        "child exit Probe: Pillar=[Other,]"}));
}

// The maps are emptied each frame even when nobody listens, so a subscriber added later doesn't
// receive contacts from before it joined.
TEST_F(TriggerEventTest, WithoutSubscribersContactsAreDroppedNotKept)
{
    ComponentTriggerEvent* child = Child("Probe", nullptr, {0, 0, 0});
    SceneObject* other = Solid("Other", "Pillar", {10, 0, 0});
    scene.Step(1.0f / 60.0f);
    child->OnTriggerEnter(*other->GetComponent<Collider>());
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(child->m_onEnterCollisions.empty());
    Subscribe(*child, log, "child");
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(log.empty());
}

// C reports before A, so C's delivery comes first although A is the earlier child. Tags within one
// source follow first report too: Sword comes before Board, which an alphabetical order would
// reverse.
TEST_F(TriggerEventTest, RootDeliversPerSourceInFirstReportOrderAndSkipsLateChildren)
{
    SceneObject* blade = scene.CreateObject("Blade");
    auto* root = blade->AddComponent<ComponentTriggerEvents>();
    ComponentTriggerEvent* a = Child("A", &blade->GetTransform(), {0, 0, 0});
    ComponentTriggerEvent* b = Child("B", &blade->GetTransform(), {0, 5, 0});
    ComponentTriggerEvent* c = Child("C", &blade->GetTransform(), {0, 10, 0});
    (void)b;
    SceneObject* sword = Solid("Sword", "Sword", {50, 0, 0});
    SceneObject* board = Solid("Board", "Board", {60, 0, 0});
    Subscribe(*root, log, "root");
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(root->GetChildList().size(), 3u);

    Collider& s = *sword->GetComponent<Collider>();
    Collider& w = *board->GetComponent<Collider>();
    c->OnTriggerEnter(s);
    a->OnTriggerEnter(w);
    c->OnTriggerEnter(s);  // the root lists a collider once
    c->OnTriggerEnter(w);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(log, (Log{"root enter C: Sword=[Sword,] Board=[Board,]", "root enter A: Board=[Board,]"}));
    log.clear();

    // Wiring took place on the first frame, so a child added afterwards has no root and its
    // contact doesn't reach the root's subscribers.
    ComponentTriggerEvent* late = Child("Late", &blade->GetTransform(), {0, 20, 0});
    late->OnTriggerEnter(s);
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(late->m_eventRoot);
    EXPECT_EQ(root->GetChildList().size(), 3u);
}

TEST_F(TriggerEventTest, ChildOutlivesItsRootAndListsRemovedCollidersAsNull)
{
    SceneObject* top = scene.CreateObject("Top");
    top->AddComponent<ComponentTriggerEvents>();
    ComponentTriggerEvent* child = Child("Probe", nullptr, {0, 0, 0});
    // The parent is set before the first step, so the root still finds this child when it wires
    // the hierarchy.
    child->Object().GetTransform().SetParent(&top->GetTransform());
    SceneObject* other = Solid("Other", "Pillar", {10, 0, 0});
    SceneObject* gone = Solid("Gone", "Pillar", {20, 0, 0});
    Subscribe(*child, log, "child");
    scene.Step(1.0f / 60.0f);
    ASSERT_TRUE(child->m_eventRoot);

    // Just the root component is destroyed, not its object, so the child lives on and must keep
    // delivering to its own subscribers.
    scene.DestroyImmediate(top->GetComponent<ComponentTriggerEvents>());
    child->OnTriggerEnter(*other->GetComponent<Collider>());
    child->OnTriggerEnter(*gone->GetComponent<Collider>());
    // Destroyed after its contact but before delivery: the entry stays under "Pillar", the tag it
    // had when it was reported, and reads as null.
    scene.DestroyImmediate(gone);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(log, (Log{"child enter Probe: Pillar=[Other,null,]"}));
}

TEST(TriggerEventTemplateTest, TemplatesWireRootToChildrenOnFirstFrame)
{
    auto tpl = Resources::ParseTemplate(R"({"name": "Saw", "components": [{"type": "ComponentTriggerEvents"}],
        "children": [{"name": "Tip", "components": [{"type": "BoxCollider", "m_isTrigger": true},
                                                    {"type": "ComponentTriggerEvent"}]},
                     {"name": "Off", "active": false, "components": [{"type": "SphereCollider"},
                                                                     {"type": "ComponentTriggerEvent"}]}]})",
                                        "Saw.json");
    Scene scene;
    SceneObject* saw = scene.Instantiate(*tpl->Root());
    auto* root = saw->GetComponent<ComponentTriggerEvents>();
    ASSERT_NE(root, nullptr);
    auto* tip = saw->GetTransform().Find("Tip")->Object().GetComponent<ComponentTriggerEvent>();
    // The child has its collider as soon as the template is instantiated, before any frame; the
    // link to the root needs the first step.
    EXPECT_EQ(tip->myCollider.Get(), saw->GetTransform().Find("Tip")->Object().GetComponent<Collider>());
    scene.Step(1.0f / 60.0f);
    ASSERT_EQ(root->GetChildList().size(), 2u);  // the inactive child is wired too
    EXPECT_EQ(root->GetChildList()[0].Get(), tip);
    EXPECT_EQ(tip->m_eventRoot.Get(), root);
}

// Covers the solid-contact versions: a real landing checks the child's grouping, then records
// added by hand check the root's handling of duplicates.
TEST(CollisionEventTest, SolidAggregatorsGroupByTagAndRootListsRecordsOnce)
{
    Scene scene;
    SceneObject* top = scene.CreateObject("Top");
    auto* root = top->AddComponent<ComponentCollisionEvents>();
    SceneObject* crate = scene.CreateObject("Crate", &top->GetTransform());
    // The crate's underside starts at y = 0.5 and the ground's top is at y = 0, so the first frame
    // passes without contact and the loop below gives the fall up to 60 more frames.
    crate->GetTransform().SetPosition({0, 1, 0});
    crate->AddComponent<BoxCollider>();
    crate->AddComponent<Rigidbody>();
    auto* child = crate->AddComponent<ComponentCollisionEvent>();
    SceneObject* ground = scene.CreateObject("Ground");
    ground->SetTag("Ground");
    ground->GetTransform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->m_size = {10, 1, 10};

    std::vector<std::string> seen;
    child->onEnter.push_back([&](CollisionTagMap& m) {
        for (auto& [tag, list] : m)
            for (const Collision& c : list) seen.push_back(tag + ":" + c.gameObject->Name());
    });
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(child->m_eventRoot.Get(), root);
    EXPECT_EQ(child->myCollider.Get(), crate->GetComponent<Collider>());
    for (int i = 0; i < 60 && seen.empty(); ++i) scene.Step(1.0f / 60.0f);
    EXPECT_EQ(seen, (std::vector<std::string>{"Ground:Ground"}));

    Collision rec;
    rec.gameObject = Ref<SceneObject>(ground);
    // The same record added twice leaves one tag group holding one entry.
    root->AddOnCollisionEnter(rec);
    root->AddOnCollisionEnter(rec);
    ASSERT_EQ(root->m_onEnterCollisions.size(), 1u);
    EXPECT_EQ(root->m_onEnterCollisions.begin()->second.size(), 1u);
    int calls = 0;
    root->onEnter.push_back([&](CollisionTagMap&) { ++calls; });
    scene.Step(1.0f / 60.0f);
    // The root calls its subscriber once for the whole map, not once per record, and empties the
    // map afterwards.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(root->m_onEnterCollisions.empty());
}

// Unlike the root above, this aggregator keeps both copies of a repeated record. A record without
// an object is accepted as well and counts as "Untagged".
TEST(CollisionEventTest, TwoDimensionalAggregatorKeepsDuplicatesAndListsTags)
{
    Scene scene;
    SceneObject* o = scene.CreateObject("Sprite");
    auto* agg = o->AddComponent<ComponentCollision2DEvent>();
    SceneObject* other = scene.CreateObject("Other");
    other->SetTag("Enemy");
    Collision2D rec;
    rec.gameObject = Ref<SceneObject>(other);
    Collision2D untagged;
    scene.Step(1.0f / 60.0f);
    agg->OnCollisionEnter2D(rec);
    agg->OnCollisionEnter2D(rec);
    agg->OnCollisionEnter2D(untagged);
    size_t enemies = 0;
    // Subscribing after the contacts but before the frame is enough, since callbacks are looked up
    // at delivery.
    agg->onEnter.push_back([&](Collision2DTagMap& m) { enemies = m["Enemy"].size(); });
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(enemies, 2u);

    // The old entry shows that the output list is replaced, not appended to. The result has one
    // tag per record in input order, repeats included.
    std::vector<std::string> tags{"stale"};
    ComponentCollision2DEvent::GetCollisionsTagList({rec, untagged, rec}, tags);
    EXPECT_EQ(tags, (std::vector<std::string>{"Enemy", "Untagged", "Enemy"}));
}

} // namespace
