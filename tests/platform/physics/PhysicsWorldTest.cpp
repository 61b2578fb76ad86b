/*
 * Builds small scenes of colliders and bodies, advances them a fixed number of frames and checks
 * the poses, velocities, contact reports and query answers that come out. Cases in the fixture
 * share its scene and its text log: listeners on the objects append to the log while a step runs,
 * and the test reads or empties it between steps. Cases that need other settings, or a clean start
 * for each table row, make a local Scene instead. The static Physics queries take no scene
 * argument, and the tests count on them answering for the scene made last. Later cases count
 * collision shapes through counters on Collider that outlive a scene, so they compare differences.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/MeshFilter.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

// Logs every contact report it hears as "<listener>:<kind>:<other object>".
class Listener : public Component {
public:
    // Stays null until set, and a null log drops the text. Listeners on several objects point at
    // the same vector, so it also records the order of reports across objects.
    std::vector<std::string>* log = nullptr;
    // Copies of the enter reports alone, kept so that a test can look at contacts and velocities
    // after the step is over.
    std::vector<Collision> collisions;
    // Optional hook for tests that change the scene from inside a report; left empty it is
    // skipped.
    std::function<void(Collider&)> onTriggerEnter;

    // Prefixes the listener's own object name, so one contact heard on both sides gives two
    // different lines, such as "Probe:TE:Wall" and "Wall:TE:Probe".
    void Add(const std::string& what, const std::string& other)
    {
        if (log) log->push_back(Object().Name() + ":" + what + ":" + other);
    }
    void OnTriggerEnter(Collider& o) override
    {
        // Logged before the hook runs, because the hook may destroy the other object and its name
        // could not be read afterwards.
        Add("TE", o.Object().Name());
        if (onTriggerEnter) onTriggerEnter(o);
    }
    void OnTriggerStay(Collider& o) override { Add("TS", o.Object().Name()); }
    void OnTriggerExit(Collider& o) override { Add("TX", o.Object().Name()); }
    void OnCollisionEnter(const Collision& c) override
    {
        // Collisions are logged under the object named in the report, while the trigger lines use
        // the object that holds the other collider.
        Add("CE", c.gameObject->Name());
        collisions.push_back(c);
    }
    void OnCollisionStay(const Collision& c) override { Add("CS", c.gameObject->Name()); }
    void OnCollisionExit(const Collision& c) override { Add("CX", c.gameObject->Name()); }
};

// The test framework constructs a new fixture for each test, so scene and log start empty. The
// helpers build on each other: Box makes an object with a collider, Body turns it into a moving
// one and Listen attaches it to the log.
struct PhysicsTest : ::testing::Test {
    Scene scene;
    std::vector<std::string> log;

    // The position is set after the object is parented and is a world position: a child made at y
    // 0.49 under a parent at 0.6 stands at 0.49, not at 1.09. Without a Body on it or above it the
    // collider is static.
    SceneObject* Box(const std::string& name, Vec3 pos, Vec3 size, bool trigger = false, Transform* parent = nullptr)
    {
        SceneObject* o = scene.CreateObject(name, parent);
        o->GetTransform().SetPosition(pos);
        auto* c = o->AddComponent<BoxCollider>();
        c->m_size = size;
        c->SetTrigger(trigger);
        return o;
    }
    Rigidbody* Body(SceneObject* o, bool kinematic = false)
    {
        auto* rb = o->AddComponent<Rigidbody>();
        rb->SetKinematic(kinematic);
        return rb;
    }
    // Adds a further listener on each call, even on an object that has one already, and returns it
    // so the caller can set its hook or switch it off.
    Listener* Listen(SceneObject* o)
    {
        auto* l = o->AddComponent<Listener>();
        l->log = &log;
        return l;
    }
    // Hands over the lines so far and empties the log, so the next comparison sees just the steps
    // made since.
    std::vector<std::string> Take()
    {
        auto out = log;
        log.clear();
        return out;
    }
};

using Log = std::vector<std::string>;

// Follows one crate from free fall through landing, rest and sleep to being woken. Its 240 steps
// are 4 s, of which the fall takes about one, leaving some 3 s to settle and fall asleep.
TEST_F(PhysicsTest, FallingBoxLandsOnGroundAndRests)
{
    Box("Ground", {0, -0.5f, 0}, {10, 1, 10});
    SceneObject* crate = Box("Crate", {0, 5, 0}, {1, 1, 1});
    Body(crate);
    Listener* l = Listen(crate);

    // Minus one marks "not landed yet", so later steps cannot overwrite the first landing.
    int landedAt = -1;
    for (int f = 0; f < 240; ++f) {
        scene.Step(1.0f / 60.0f);
        // The step with index f is the (f + 1)th made, so the stored value is a number of steps
        // and can be held against the fall time.
        if (landedAt < 0 && !l->collisions.empty()) landedAt = f + 1;
    }
    // Free fall over 4.5 m takes sqrt(2 * 4.5 / 9.81) = 0.958 s, about 57.5 steps.
    EXPECT_NEAR(landedAt, 58, 2);
    // The ground is centred at -0.5 and 1 high, so its top is at 0 and the crate's centre rests
    // half its own height above that.
    EXPECT_NEAR(crate->GetTransform().Position().y, 0.5f, 0.02f);
    EXPECT_NEAR(crate->GetComponent<Rigidbody>()->Velocity().Magnitude(), 0.0f, 0.05f);

    // One landing: the resting contact neither flickers out nor re-enters.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Crate:CE:Ground"), 1);
    // An exit here would mean that the solver's small corrections at rest are taken for the crate
    // leaving the ground.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Crate:CX:Ground"), 0);
    ASSERT_FALSE(l->collisions.empty());
    const Collision& c = l->collisions.front();
    EXPECT_EQ(c.gameObject->Name(), "Ground");
    EXPECT_FALSE(c.rigidbody);  // the ground is static
    EXPECT_EQ(c.thisCollider.Get(), crate->GetComponent<Collider>());
    ASSERT_FALSE(c.contacts.empty());
    EXPECT_NEAR(c.contacts[0].normal.y, 1.0f, 1e-3f);  // from the ground toward the crate
    EXPECT_NEAR(c.contacts[0].point.y, 0.0f, 0.05f);
    // After 0.958 s at 9.81 m/s² the crate falls at about 9.4 m/s; 0 minus -9.4 gives the positive
    // sign.
    EXPECT_NEAR(c.relativeVelocity.y, 9.4f, 0.3f);  // the ground's velocity minus the crate's falling one

    // At rest the body falls asleep and the contact goes on reporting as continuing.
    EXPECT_TRUE(crate->GetComponent<Rigidbody>()->IsSleeping());
    // Drops the lines of the 240 steps before, so the comparison is with exactly one step's
    // reports.
    log.clear();
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(log, (Log{"Crate:CS:Ground"}));

    // Taking the ground away wakes the sleeper, which falls.
    scene.FindObject("Ground")->GetComponent<Collider>()->SetEnabled(false);
    // Half a second of free fall is about 1.27 m, which takes the centre from 0.5 to about -0.77,
    // below the limit. A body still asleep would stay at 0.5.
    scene.StepFrames(30);
    EXPECT_LT(crate->GetTransform().Position().y, -0.5f);
}

// Moving a dynamic body this way is a jump carried out by the next step, not a travel that would
// give it speed.
TEST_F(PhysicsTest, MovePositionPutsDynamicBodyThereAndKeepsVelocity)
{
    SceneObject* o = Box("Mover", {0, 0, 0}, {1, 1, 1});
    Rigidbody* rb = Body(o);
    // With gravity off, y can change through MovePosition alone, so it must still read 3 after ten
    // steps.
    rb->SetUseGravity(false);
    rb->SetVelocity({2, 0, 0});
    rb->MovePosition({0, 3, 0});
    EXPECT_TRUE(o->GetTransform().Position().Exactly(Vec3::Zero()));  // nothing moves before the step
    const float dt = 1.0f / 60.0f;
    scene.StepFrames(10, dt);
    Vec3 p = o->GetTransform().Position();
    // Ten steps at 2 m/s make 0.333 m. The step that carries out the jump must also apply the
    // velocity, or one tenth of this would be missing.
    EXPECT_NEAR(p.x, 10 * 2.0f * dt, 1e-4f);
    EXPECT_NEAR(p.y, 3.0f, 1e-5f);
    EXPECT_NEAR(rb->Velocity().x, 2.0f, 1e-5f);
}

// A kinematic body is sent to a new target before each step and must sweep the crate along instead
// of appearing inside it.
TEST_F(PhysicsTest, KinematicMovePositionTravelsAndPushes)
{
    Box("Ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject* pusher = Box("Pusher", {-2, 0.5f, 0}, {1, 1, 1});
    Rigidbody* kin = Body(pusher, true);
    SceneObject* crate = Box("Crate", {0, 0.5f, 0}, {1, 1, 1});
    Body(crate);
    for (int f = 1; f <= 90; ++f) {
        // Targets advance 0.05 m a step, which is 3 m/s. The facing sides start 1 m apart, so
        // contact comes after about 20 steps, and the last target is -2 + 90 * 0.05 = 2.5.
        kin->MovePosition({-2 + f * 0.05f, 0.5f, 0});
        scene.Step(1.0f / 60.0f);
    }
    EXPECT_NEAR(pusher->GetTransform().Position().x, 2.5f, 1e-4f);
    // Two half widths put the crate's centre 1 m ahead of the pusher when they touch; 0.9 leaves
    // 0.1 m for overlap.
    EXPECT_GT(crate->GetTransform().Position().x, 2.5f + 0.9f);  // pushed ahead, not passed through
}

// Checks position freezes together with the gravity flag in a table, then frozen rotation with a
// torque. Each row has its own Scene, so a body from one row cannot touch the next one's.
TEST_F(PhysicsTest, FreezesAndGravityFlag)
{
    struct Case {
        RigidbodyConstraints constraints;
        bool gravity;
        bool fallsY;
        bool movesX;
    };
    // Rows give constraint, gravity flag, and whether the body is expected to fall and to move
    // along x. The FreezePositionY row looks the same as gravity off, but reaches it with gravity
    // on.
    const Case cases[] = {
        {RigidbodyConstraints::None, true, true, true},
        {RigidbodyConstraints::None, false, false, true},
        {RigidbodyConstraints::FreezePositionY, true, false, true},
        {RigidbodyConstraints::FreezePositionX, true, true, false},
        {RigidbodyConstraints::FreezePosition, true, false, false},
    };
    for (const Case& c : cases) {
        Scene s;
        SceneObject* o = s.CreateObject("Body");
        o->AddComponent<BoxCollider>();
        auto* rb = o->AddComponent<Rigidbody>();
        rb->SetConstraints(c.constraints);
        rb->SetUseGravity(c.gravity);
        rb->SetVelocity({1, 0, 0});
        // In half a second a free body drops about 1.27 m and covers about 0.5 m at 1 m/s, so the
        // 0.1 limits below tell moving from held without being tight.
        s.StepFrames(30);
        Vec3 p = o->GetTransform().Position();
        EXPECT_EQ(p.y < -0.1f, c.fallsY) << static_cast<int>(c.constraints) << " gravity " << c.gravity;
        EXPECT_EQ(p.x > 0.1f, c.movesX) << static_cast<int>(c.constraints);
        if (!c.movesX) {
            // The frozen axis must also lose the speed set above: a leftover velocity would show
            // in reports and come into effect once the freeze is lifted.
            EXPECT_EQ(rb->Velocity().x, 0.0f);
        }
    }

    // Frozen rotation: a torque turns nothing.
    SceneObject* o = scene.CreateObject("Spinner");
    o->AddComponent<BoxCollider>();
    Rigidbody* rb = Body(o);
    rb->SetUseGravity(false);
    rb->SetConstraints(RigidbodyConstraints::FreezeRotation);
    for (int i = 0; i < 20; ++i) {
        // The torque is given again before each step, since a push in the default mode acts over
        // one step.
        rb->AddTorque({0, 5, 0});
        scene.Step(1.0f / 60.0f);
    }
    EXPECT_LT(Quat::Angle(o->GetTransform().Rotation(), Quat::Identity()), 1e-3f);
    // The same twenty pushes with the freeze lifted are the control: they show that the torque was
    // strong enough to turn the box in the first place.
    rb->SetConstraints(RigidbodyConstraints::None);
    for (int i = 0; i < 20; ++i) {
        rb->AddTorque({0, 5, 0});
        scene.Step(1.0f / 60.0f);
    }
    EXPECT_GT(Quat::Angle(o->GetTransform().Rotation(), Quat::Identity()), 1.0f);
}

// Mass 2 and a step of 1/60 s make the four modes give four different speeds for the same push of
// 4: about 0.033, 0.067, 2 and 4. Mixing up any two of them fails a row.
TEST_F(PhysicsTest, ForceModesScaleByMassAndStep)
{
    struct Case {
        ForceMode mode;
        float expectedSpeed;  // after one step, mass 2, push 4 along x
    };
    const float dt = 1.0f / 60.0f;
    const Case cases[] = {
        {ForceMode::Force, 4.0f / 2.0f * dt},
        {ForceMode::Acceleration, 4.0f * dt},
        {ForceMode::Impulse, 4.0f / 2.0f},
        {ForceMode::VelocityChange, 4.0f},
    };
    for (const Case& c : cases) {
        Scene s;
        SceneObject* o = s.CreateObject("Body");
        o->AddComponent<SphereCollider>();
        auto* rb = o->AddComponent<Rigidbody>();
        rb->SetMass(2.0f);
        rb->SetUseGravity(false);
        rb->AddForce({4, 0, 0}, c.mode);
        s.Step(dt);
        EXPECT_NEAR(rb->Velocity().x, c.expectedSpeed, 1e-4f) << static_cast<int>(c.mode);
    }
}

// With its colliders off a body has no shape to take a moment of inertia from, yet an impulse must
// still give it a usable spin. The run with colliders on is the reference.
TEST_F(PhysicsTest, TorqueTurnsABodyWhoseCollidersAreAllOff)
{
    for (bool collidersOn : {true, false}) {
        Scene s;
        SceneObject* o = s.CreateObject("Piece");
        o->AddComponent<BoxCollider>()->SetEnabled(collidersOn);
        auto* rb = o->AddComponent<Rigidbody>();
        rb->SetUseGravity(false);
        rb->AddTorque({0, 0, 5}, ForceMode::Impulse);
        s.Step(1.0f / 60);
        EXPECT_GT(rb->AngularVelocity().z, 0.5f) << "colliders on: " << collidersOn;
        // An infinite spin would pass the comparison above, so finiteness is checked on its own.
        EXPECT_TRUE(std::isfinite(rb->AngularVelocity().z));
    }
}

// A kinematic trigger box slides along x through a static box; frames of different lengths give
// zero, one or two physics steps each.
TEST_F(PhysicsTest, TriggerEnterStayExitFollowsPhysicsSteps)
{
    // Steps are counted over two frames because a frame of 1/120 s is half a physics step: a
    // single frame gives zero or one, a pair gives one.
    struct Case {
        float frameDt;
        int stepsPerTwoFrames;
    };
    for (Case c : {Case{1.0f / 60.0f, 2}, Case{1.0f / 120.0f, 1}, Case{1.0f / 30.0f, 4}}) {
        Scene s;
        Log events;
        SceneObject* wall = s.CreateObject("Wall");
        wall->AddComponent<BoxCollider>();
        SceneObject* probe = s.CreateObject("Probe");
        probe->GetTransform().SetPosition({-3, 0, 0});
        probe->AddComponent<BoxCollider>()->SetTrigger(true);
        probe->AddComponent<Rigidbody>()->SetKinematic(true);
        auto* lp = probe->AddComponent<Listener>();
        lp->log = &events;
        auto* lw = wall->AddComponent<Listener>();
        lw->log = &events;

        // Move by 0.5 per physics step, set from code before each frame.
        std::vector<int> perFrameSteps;
        // The world's step count at the end of the previous frame; the difference after a frame is
        // the number of steps that frame made.
        int64_t steps = 0;
        auto& world = s.GetSystem<PhysicsWorld>();
        std::vector<Log> frames;
        for (int f = 0; f < 40; ++f) {
            s.Step(c.frameDt);
            perFrameSteps.push_back(static_cast<int>(world.StepCount() - steps));
            steps = world.StepCount();
            // Lines are kept frame by frame, so they can later be matched with the number of steps
            // in that same frame.
            frames.push_back(events);
            events.clear();
            // The place follows from steps done, 0.25 m for each, not from frames, so the probe
            // crosses the wall at the same pace per step whatever the frame length. At two steps a
            // frame it jumps 0.5 m between frames.
            probe->GetTransform().SetPosition({-3 + 0.25f * static_cast<float>(steps), 0, 0});
        }
        int total = 0;
        for (int n : perFrameSteps) total += n;
        // Forty frames are twenty pairs: 40, 20 and 80 steps for the three frame lengths. The
        // smallest, 20 steps, still takes the probe from -3 to 2 and so clear of the wall.
        EXPECT_EQ(total, 20 * c.stepsPerTwoFrames);

        Log all;
        for (auto& fr : frames) all.insert(all.end(), fr.begin(), fr.end());
        // Overlap while |x| < 1: one enter, stays, one exit, heard on both sides.
        auto count = [&](const std::string& e) { return std::count(all.begin(), all.end(), e); };
        EXPECT_EQ(count("Probe:TE:Wall"), 1);
        EXPECT_EQ(count("Wall:TE:Probe"), 1);
        EXPECT_EQ(count("Probe:TX:Wall"), 1);
        EXPECT_EQ(count("Wall:TX:Probe"), 1);
        // At one step a frame the centre is inside from -0.75 to 0.75, seven places: one enter and
        // about six stays. Three is a loose lower bound that also holds at the other frame
        // lengths.
        EXPECT_GE(count("Probe:TS:Wall"), 3);
        // Both sides must hear the same number of stays, even though just one of them has a body.
        EXPECT_EQ(count("Probe:TS:Wall"), count("Wall:TS:Probe"));
        // A frame without a physics step hears nothing; with two steps it hears both.
        for (size_t f = 0; f < frames.size(); ++f)
            if (perFrameSteps[f] == 0) {
                EXPECT_TRUE(frames[f].empty()) << f;
            }
        if (c.stepsPerTwoFrames == 4) {
            bool twoStays = false;
            for (auto& fr : frames)
                twoStays |= std::count(fr.begin(), fr.end(), "Probe:TS:Wall") == 2;
            // At 1/30 s a frame holds two steps, so some frame inside the wall has to bring two
            // stays. Reports sent once a frame would never give that.
            EXPECT_TRUE(twoStays);
        }
        // Enter precedes stays, stays precede exit.
        auto at = [&](const std::string& e) { return std::find(all.begin(), all.end(), e) - all.begin(); };
        // The helper gives the index of the first match, or the length of the log if there is
        // none. The counts checked above make sure that each of these lines exists.
        EXPECT_LT(at("Probe:TE:Wall"), at("Probe:TS:Wall"));
        EXPECT_LT(at("Probe:TS:Wall"), at("Probe:TX:Wall"));
    }
}

// A contact of a child collider is reported on the child's object and on the object of the body
// above it. One step is enough, because the overlaps exist from the start.
TEST_F(PhysicsTest, ReportsReachColliderObjectAndBodyObject)
{
    Box("Ground", {0, -0.5f, 0}, {10, 1, 10});
    SceneObject* root = scene.CreateObject("Root");
    root->GetTransform().SetPosition({0, 0.6f, 0});
    Body(root);
    // World y 0.49 puts the box's underside at -0.01, already just inside the ground, while the
    // sensor's underside at 0.1 stays clear of it.
    SceneObject* child = Box("Child", {0, 0.49f, 0}, {1, 1, 1}, false, &root->GetTransform());
    SceneObject* sensor = Box("Sensor", {3, 0.6f, 0}, {1, 1, 1}, true, &root->GetTransform());
    SceneObject* zone = Box("Zone", {3, 0.6f, 0}, {2, 2, 2}, true);
    Listen(root);
    Listen(child);
    Listen(sensor);
    Listen(zone);
    Listen(zone)->SetEnabled(false);  // switched off: hears nothing, so Zone is logged once
    scene.Step(1.0f / 60.0f);
    Log l = Take();
    auto has = [&](const std::string& e) { return std::find(l.begin(), l.end(), e) != l.end(); };
    EXPECT_TRUE(has("Child:CE:Ground"));
    EXPECT_TRUE(has("Root:CE:Ground"));
    EXPECT_TRUE(has("Sensor:TE:Zone"));
    EXPECT_TRUE(has("Root:TE:Zone"));
    // One line means two things: the switched-off listener stayed silent, and the zone was told of
    // the sensor's own object, not of the root that carries the body.
    EXPECT_EQ(std::count(l.begin(), l.end(), "Zone:TE:Sensor"), 1);
    // The ground has no listener; the sensor and the body's own collider never meet.
    EXPECT_FALSE(has("Sensor:TE:Child"));
    EXPECT_FALSE(has("Child:TE:Sensor"));
}

// Places overlapping pairs that must not report next to one that must. A and B are both static, K1
// and K2 both kinematic, and K3 is a kinematic solid inside the static solid A.
TEST_F(PhysicsTest, PairsWithoutBodyOrBetweenKinematicsStaySilent)
{
    SceneObject* a = Box("A", {0, 0, 0}, {2, 2, 2});
    SceneObject* b = Box("B", {0.5f, 0, 0}, {2, 2, 2}, true);
    SceneObject* k1 = Box("K1", {10, 0, 0}, {2, 2, 2});
    SceneObject* k2 = Box("K2", {10.5f, 0, 0}, {2, 2, 2});
    SceneObject* k3 = Box("K3", {0.2f, 0, 0}, {1, 1, 1});  // kinematic solid in a static solid
    Body(k1, true);
    Body(k2, true);
    Body(k3, true);
    for (SceneObject* o : {a, b, k1, k2, k3}) Listen(o);
    scene.StepFrames(3);
    Log l = Take();
    // Only the kinematic K3 inside the trigger B reports.
    for (const std::string& e : l) EXPECT_TRUE(e == "B:TE:K3" || e == "K3:TE:B" || e == "B:TS:K3" || e == "K3:TS:B") << e;
    // The loop above passes on an empty log, so this makes sure that K3 and B did report.
    EXPECT_FALSE(l.empty());
}

// A switched-off layer pair must neither collide nor set off triggers. The settings are filled in
// first, because the Scene takes them when it is constructed.
TEST_F(PhysicsTest, LayerMatrixFiltersContacts)
{
    ProjectSettings settings = ProjectSettings::Default();
    settings.layers[8] = "Ghost";
    // Ground and Zone are left on the layer they are created with, the ghost goes to layer 8, and
    // this one pair covers both meetings.
    settings.SetLayersCollide(0, 8, false);
    Scene s(settings);
    SceneObject* ground = s.CreateObject("Ground");
    ground->GetTransform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->m_size = {10, 1, 10};
    SceneObject* ghost = s.CreateObject("Ghost");
    ghost->SetLayer(8);
    ghost->GetTransform().SetPosition({0, 1, 0});
    ghost->AddComponent<BoxCollider>();
    ghost->AddComponent<Rigidbody>();
    SceneObject* zone = s.CreateObject("Zone");
    // Stands at the origin on the ghost's way down, so the empty log also proves that triggers
    // obey the matrix.
    zone->AddComponent<BoxCollider>()->SetTrigger(true);
    auto* l = ghost->AddComponent<Listener>();
    l->log = &log;
    s.StepFrames(60);
    // One second of free fall is about 5 m, taking the ghost from 1 to about -4; stopped by the
    // ground it would rest at 0.5.
    EXPECT_LT(ghost->GetTransform().Position().y, -2.0f);  // fell through the ground
    EXPECT_TRUE(log.empty());
}

// A collider that is switched off or destroyed drops its contacts silently; listeners that count
// enters against exits cannot rely on an exit in these cases.
TEST_F(PhysicsTest, DisablingOrRemovingColliderEndsContactsWithoutExit)
{
    SceneObject* zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
    SceneObject* probe = Box("Probe", {0, 0, 0}, {1, 1, 1});
    Body(probe, true);
    Listen(zone);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Take(), (Log{"Zone:TE:Probe"}));
    probe->GetComponent<Collider>()->SetEnabled(false);
    scene.Step(1.0f / 60.0f);
    // Neither a stay nor an exit: the pair is simply forgotten.
    EXPECT_TRUE(Take().empty());
    probe->GetComponent<Collider>()->SetEnabled(true);
    scene.Step(1.0f / 60.0f);
    // Switched on again in the same place, the collider starts a new contact, so an enter comes
    // and not a stay.
    EXPECT_EQ(Take(), (Log{"Zone:TE:Probe"}));
    scene.DestroyImmediate(probe);
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(Take().empty());
    // The zone alone is left; the destroyed probe must be gone from the world's count too.
    EXPECT_EQ(scene.GetSystem<PhysicsWorld>().ColliderCount(), 1);
}

// Destroying objects from a handler happens while reports of the same step are still being handed
// out, so the sender must cope with the other collider vanishing under it.
TEST_F(PhysicsTest, ListenerMayRemoveObjectsMidReport)
{
    SceneObject* zone = Box("Zone", {0, 0, 0}, {4, 4, 4}, true);
    SceneObject* p1 = Box("P1", {0, 0, 0}, {1, 1, 1});
    SceneObject* p2 = Box("P2", {1, 0, 0}, {1, 1, 1});
    Body(p1, true);
    Body(p2, true);
    Listener* lz = Listen(zone);
    // The reference is to the probe's collider, so destroying its object here ends the life of
    // what the handler was given.
    lz->onTriggerEnter = [&](Collider& other) { scene.DestroyImmediate(&other.Object()); };
    scene.Step(1.0f / 60.0f);
    Log l = Take();
    // Each probe is removed by the zone's handler before it hears its own enter.
    EXPECT_EQ(l, (Log{"Zone:TE:P1", "Zone:TE:P2"}));
    // Later steps must not bring stays or exits for pairs whose probe is gone.
    scene.StepFrames(2);
    EXPECT_TRUE(Take().empty());
}

// A hit list the caller keeps is given room for every collider the world has room for at its first
// cast, hit or miss, so a later cast through all of them does not grow it; a list can take that
// room ahead of its first cast too.
TEST_F(PhysicsTest, AKeptHitListHasRoomForEveryColliderFromItsFirstCast)
{
    constexpr int BOXES = 40;
    for (int i = 0; i < BOXES; ++i) Box("Box", {2.0f * static_cast<float>(i), 0, 0}, {1, 1, 1});
    std::vector<RaycastHit> kept;
    // The ray runs at y 10, far above the row of boxes, so this first cast is a miss that still
    // has to set the capacity.
    EXPECT_EQ(Physics::RaycastAll({0, 10, 0}, {1, 0, 0}, kept), 0u);
    ASSERT_GE(kept.capacity(), static_cast<size_t>(BOXES)) << "a miss still gives the list its room";
    // An unchanged data pointer after the full cast shows that the vector was not reallocated,
    // which the result alone would not reveal.
    const RaycastHit* storage = kept.data();
    // The boxes stand 2 m apart along x, from 0 to 78, and the ray runs through the middle of the
    // row, so it meets the lot.
    EXPECT_EQ(Physics::RaycastAll({-5, 0, 0}, {1, 0, 0}, kept), static_cast<size_t>(BOXES));
    EXPECT_EQ(kept.data(), storage) << "the list grew in a cast";

    std::vector<RaycastHit> ahead;
    // Gives an empty list its room without a cast, so even its first cast need not allocate for
    // hits.
    Physics::ReserveRaycastHits(ahead);
    EXPECT_GE(ahead.capacity(), static_cast<size_t>(BOXES));
    storage = ahead.data();
    EXPECT_EQ(Physics::RaycastAll({-5, 0, 0}, {1, 0, 0}, ahead), static_cast<size_t>(BOXES));
    EXPECT_EQ(ahead.data(), storage);
}

// Runs one table of casts through the three forms of the query, returned list, caller's list and
// nearest hit, which must agree with each other.
TEST_F(PhysicsTest, RaycastAllSortsByDistanceWithMaskAndTriggers)
{
    ProjectSettings settings = ProjectSettings::Default();
    settings.layers[9] = "Far";
    Scene s(settings);
    auto make = [&](const std::string& name, float x, bool trigger, int layer) {
        SceneObject* o = s.CreateObject(name);
        o->GetTransform().SetPosition({x, 0, 0});
        o->SetLayer(layer);
        o->AddComponent<BoxCollider>()->SetTrigger(trigger);
        return o;
    };
    // Made out of distance order on purpose: if hits came back in order of creation, C would stand
    // before A.
    make("C", 6, false, 0);
    make("A", 2, false, 0);
    make("T", 4, true, 0);
    make("F", 8, false, 9);
    make("I", 10, false, Physics::IGNORE_RAYCAST_LAYER);
    SceneObject* body = s.CreateObject("Body");
    body->GetTransform().SetPosition({12, 0, 0});
    // A child without a place of its own sits on its parent at x 12, so the collider is on Part
    // and the body on the object above.
    SceneObject* part = s.CreateObject("Part", &body->GetTransform());
    part->AddComponent<BoxCollider>();
    body->AddComponent<Rigidbody>()->SetUseGravity(false);

    auto names = [](const std::vector<RaycastHit>& hits) {
        std::vector<std::string> out;
        for (auto& h : hits) out.push_back(h.collider->Object().Name());
        return out;
    };
    using N = std::vector<std::string>;
    Vec3 o{-5, 0, 0}, d{3, 0, 0};  // direction need not be unit length
    auto hits = Physics::RaycastAll(o, d);
    EXPECT_EQ(names(hits), (N{"A", "T", "C", "F", "Part"}));
    ASSERT_EQ(hits.size(), 5u);
    // A's near face is at 1.5, which is 6.5 from -5. The direction has length 3, so an answer
    // measured in units of it would be 2.17.
    EXPECT_NEAR(hits[0].distance, 6.5f, 1e-5f);
    EXPECT_NEAR(hits[0].point.x, 1.5f, 1e-5f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-6f);
    EXPECT_EQ(hits[4].rigidbody, body->GetComponent<Rigidbody>());
    // For a collider that belongs to a body the hit names the body's transform, not that of the
    // collider's object; the collider field still leads to Part.
    EXPECT_EQ(hits[4].transform, &body->GetTransform());
    EXPECT_EQ(hits[0].rigidbody, nullptr);

    struct Case {
        Vec3 origin, direction;
        float maxDistance;
        int mask;
        QueryTriggerInteraction triggers;
        // Names in order of distance; an empty list stands for a cast that must find nothing.
        N expected;
    };
    const auto G = QueryTriggerInteraction::UseGlobal;
    const int D = Physics::DEFAULT_RAYCAST_LAYERS;
    // The near face of A lies exactly 6.5 away, so a limit of 6.4 finds nothing while 6.5 still
    // counts as a hit. A zero direction finds nothing instead of failing, and a ray that starts
    // inside a box does not report that box.
    const Case cases[] = {
        {o, d, 100, D, QueryTriggerInteraction::Ignore, {"A", "C", "F", "Part"}},
        {o, d, 100, LayerMask::GetMask("Default"), G, {"A", "T", "C", "Part"}},
        {o, d, 100, LayerMask::GetMask("Far", "Ignore Raycast"), G, {"F", "I"}},
        {o, d, Physics::INFINITE_DISTANCE, Physics::ALL_LAYERS, G, {"A", "T", "C", "F", "I", "Part"}},
        {o, d, 6.4f, D, G, {}},
        {o, d, 6.5f, D, G, {"A"}},
        {o, Vec3::Zero(), 100, D, G, {}},
        {{2, 0, 0}, d, 100, D, G, {"T", "C", "F", "Part"}},  // starts inside A
    };
    // One buffer for every case, as a caller that casts each frame keeps it: each cast starts it over.
    std::vector<RaycastHit> buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        EXPECT_EQ(names(Physics::RaycastAll(c.origin, c.direction, c.maxDistance, c.mask, c.triggers)), c.expected);
        // The count returned is that of this cast alone, so hits left in the buffer by the row
        // before must have been cleared.
        EXPECT_EQ(Physics::RaycastAll(c.origin, c.direction, buffer, c.maxDistance, c.mask, c.triggers),
                  c.expected.size());
        EXPECT_EQ(names(buffer), c.expected);
        RaycastHit nearest;
        EXPECT_EQ(Physics::Raycast(c.origin, c.direction, nearest, c.maxDistance, c.mask, c.triggers), !c.expected.empty());
        if (!c.expected.empty()) {
            EXPECT_EQ(nearest.collider, buffer.front().collider);
            // Compared exactly, not nearly: both forms have to arrive at the very same number for
            // the nearest hit.
            EXPECT_EQ(nearest.distance, buffer.front().distance);
        }
    }

    ProjectSettings noTriggers = settings;
    noTriggers.queriesHitTriggers = false;
    // From here on the queries answer for this newer scene. Were they still answering for the one
    // before, the ray would meet box A and the first check below would fail.
    Scene s2(noTriggers);
    SceneObject* t = s2.CreateObject("T");
    t->AddComponent<BoxCollider>()->SetTrigger(true);
    // With no trigger argument the scene's setting decides, and it says to pass over triggers; the
    // next cast asks for them explicitly and overrides it.
    EXPECT_FALSE(Physics::Raycast({-5, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(Physics::Raycast({-5, 0, 0}, {1, 0, 0}, 100, Physics::DEFAULT_RAYCAST_LAYERS,
                                 QueryTriggerInteraction::Collide));
}

// Queries are made right after a transform changes, with no step in between, so the world has to
// take in moves, new parents and new scales before it answers.
TEST_F(PhysicsTest, QueriesSeeObjectsMovedByCodeAndReparented)
{
    SceneObject* holder = scene.CreateObject("Holder");
    SceneObject* a = Box("A", {0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}));
    a->GetTransform().SetPosition({3, 0, 0});
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}));
    EXPECT_TRUE(Physics::Raycast({3, 5, 0}, {0, -1, 0}));
    // False keeps the local position, so the box stays at {3, 0, 0} relative to the holder and
    // moving the holder to z 7 brings it to {3, 0, 7}.
    a->GetTransform().SetParent(&holder->GetTransform(), false);
    holder->GetTransform().SetPosition({0, 0, 7});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({3, 5, 7}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 0.5f, 1e-5f);
    // Scaling the parent stretches the unit box to a height of 4, so its top rises from 0.5 to 2.
    holder->GetTransform().SetLocalScale({1, 4, 1});
    ASSERT_TRUE(Physics::Raycast({3, 5, 7}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-5f);

    // A dynamic body moved in code is put there and keeps falling from there.
    SceneObject* b = Box("B", {20, 0, 0}, {1, 1, 1});
    Rigidbody* rb = Body(b);
    scene.StepFrames(10);
    // The speed just before the move, needed because the step after it carries on from here: about
    // -1.635 m/s after ten steps.
    float vy = rb->Velocity().y;
    b->GetTransform().SetPosition({20, 100, 0});
    scene.Step(1.0f / 60.0f);
    // A step first adds gravity to the speed and then moves by the new speed: (-1.635 - 0.1635) /
    // 60 = -0.030, so the body ends near 99.97.
    EXPECT_NEAR(b->GetTransform().Position().y, 100 + (vy - 9.81f / 60.0f) / 60.0f, 1e-3f);
}

// Checks the nearest point for each collider kind against places worked out by hand, then the box
// that encloses a turned collider.
TEST_F(PhysicsTest, ClosestPointsAndBounds)
{
    SceneObject* box = Box("Box", {1, 0, 0}, {2, 2, 2});
    box->GetTransform().SetRotation(Quat::Euler({0, 45, 0}));
    SceneObject* sphere = scene.CreateObject("Sphere");
    sphere->GetTransform().SetPosition({0, 10, 0});
    sphere->GetTransform().SetLocalScale({2, 2, 2});
    sphere->AddComponent<SphereCollider>()->SetRadius(1.0f);
    SceneObject* capsule = scene.CreateObject("Capsule");
    capsule->GetTransform().SetPosition({0, 20, 0});
    capsule->AddComponent<CapsuleCollider>();  // radius 0.5, height 2 along y
    SceneObject* hull = scene.CreateObject("Hull");
    hull->GetTransform().SetPosition({0, 30, 0});
    // The convex hull is made from the unit box mesh, so its faces lie 0.5 from the centre at y
    // 30.
    hull->AddComponent<MeshFilter>()->SetMesh(MakePrimitive(PrimitiveType::Box));
    hull->AddComponent<MeshCollider>()->SetConvex(true);

    struct Case {
        SceneObject* obj;
        Vec3 query;
        Vec3 expected;
    };
    const float r2 = std::sqrt(2.0f);
    // The first query lies 10 units out along the box's own x axis after the 45 degree turn. The
    // face is 1 unit out on that axis, which is r2 / 2 = 0.707 on world x and z.
    const Case cases[] = {
        {box, {1 + 5 * r2, 0, -5 * r2}, {1 + r2 / 2, 0, -r2 / 2}},  // along the turned box's x axis: a face centre
        {box, {1, 0.5f, 0}, {1, 0.5f, 0}},                  // inside: itself
        {sphere, {0, 10, 5}, {0, 10, 2}},                   // radius scaled by 2
        {capsule, {3, 20.2f, 0}, {0.5f, 20.2f, 0}},         // the side
        {capsule, {0, 25, 0}, {0, 21, 0}},                  // the cap
        {hull, {0, 30, 3}, {0, 30, 0.5f}},
        {hull, {2, 32, 0}, {0.5f, 30.5f, 0}},               // an edge
    };
    for (const Case& c : cases) {
        Vec3 p = c.obj->GetComponent<Collider>()->ClosestPoint(c.query);
        EXPECT_LT((p - c.expected).Magnitude(), 2e-3f) << c.obj->Name() << " " << c.query.x << "," << c.query.y << ","
                                                       << c.query.z << " got " << p.x << "," << p.y << "," << p.z;
    }

    Bounds b = box->GetComponent<Collider>()->Bounds();
    // Turned by 45 degrees, a half width of 1 reaches 0.707 + 0.707 = 1.414 along world x, while
    // the height is unchanged.
    EXPECT_NEAR(b.extents.x, r2, 1e-4f);
    EXPECT_NEAR(b.extents.y, 1.0f, 1e-4f);
    EXPECT_TRUE(b.ClosestPoint({1, 0, 0}).Exactly(Vec3{1, 0, 0}));
    EXPECT_NEAR(b.ClosestPoint({10, 0, 0}).x, 1 + r2, 1e-4f);
}

// Covers the four uses of a mesh collider: convex on a dynamic body, non-convex on a dynamic body,
// non-convex and static, and non-convex on a kinematic body.
TEST_F(PhysicsTest, ConvexMeshBodyFallsAndNonConvexStaysOutOfDynamicBody)
{
    Box("Ground", {0, -0.5f, 0}, {10, 1, 10});
    SceneObject* hull = scene.CreateObject("Hull");
    hull->GetTransform().SetPosition({0, 2, 0});
    hull->AddComponent<MeshFilter>()->SetMesh(MakePrimitive(PrimitiveType::Box));
    hull->AddComponent<MeshCollider>()->SetConvex(true);
    Body(hull);
    SceneObject* soup = scene.CreateObject("Soup");
    soup->GetTransform().SetPosition({4, 2, 0});
    soup->AddComponent<MeshFilter>()->SetMesh(MakePrimitive(PrimitiveType::Box));
    soup->AddComponent<MeshCollider>();  // not convex: a dynamic body leaves it out
    Body(soup);
    scene.StepFrames(120);
    EXPECT_NEAR(hull->GetTransform().Position().y, 0.5f, 0.03f);
    // The object starts above the ground, so passing -5 shows that its mesh took no part. Two
    // seconds of free fall would bring it to about -18.
    EXPECT_LT(soup->GetTransform().Position().y, -5.0f);

    // A static non-convex mesh is solid for bodies and rays.
    SceneObject* floor = scene.CreateObject("Floor");
    floor->GetTransform().SetPosition({20, -0.5f, 0});
    floor->GetTransform().SetLocalScale({10, 1, 10});
    floor->AddComponent<MeshFilter>()->SetMesh(MakePrimitive(PrimitiveType::Box));
    floor->AddComponent<MeshCollider>();
    SceneObject* ball = scene.CreateObject("Ball");
    ball->GetTransform().SetPosition({20, 2, 0});
    ball->AddComponent<SphereCollider>();
    Body(ball);
    scene.StepFrames(120);
    EXPECT_NEAR(ball->GetTransform().Position().y, 0.5f, 0.03f);
    RaycastHit hit;
    // Cast 2 m to the side of the ball, so that the ray meets the floor mesh and not the ball
    // lying on it.
    ASSERT_TRUE(Physics::Raycast({22, 5, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);

    // On a kinematic body a non-convex mesh stays solid and reports under its own collider.
    SceneObject* lift = scene.CreateObject("Lift");
    lift->GetTransform().SetPosition({40, -0.5f, 0});
    lift->AddComponent<Rigidbody>()->SetKinematic(true);
    SceneObject* deck = scene.CreateObject("Deck", &lift->GetTransform());
    deck->GetTransform().SetLocalScale({10, 1, 10});
    deck->AddComponent<MeshFilter>()->SetMesh(MakePrimitive(PrimitiveType::Box));
    deck->AddComponent<MeshCollider>();
    SceneObject* rider = scene.CreateObject("Rider");
    rider->GetTransform().SetPosition({40, 1, 0});
    rider->AddComponent<SphereCollider>();
    Body(rider);
    Listener* l = Listen(rider);
    scene.StepFrames(90);
    EXPECT_NEAR(rider->GetTransform().Position().y, 0.5f, 0.03f);
    ASSERT_FALSE(l->collisions.empty());
    // The report tells the two apart: the collider is the mesh on the child, the body is the one
    // on the parent.
    EXPECT_EQ(l->collisions[0].collider.Get(), deck->GetComponent<Collider>());
    EXPECT_EQ(l->collisions[0].rigidbody.Get(), lift->GetComponent<Rigidbody>());
}

// A collider that has been static for some steps must start to move once a body appears above it,
// and stop when that body is switched off.
TEST_F(PhysicsTest, AddingBodyAboveCollidersMakesThemMove)
{
    SceneObject* root = scene.CreateObject("Root");
    Box("Part", {0, 0, 0}, {1, 1, 1}, false, &root->GetTransform());
    scene.StepFrames(5);
    EXPECT_EQ(root->GetTransform().Position().y, 0.0f);
    root->AddComponent<Rigidbody>();
    scene.StepFrames(30);
    EXPECT_LT(root->GetTransform().Position().y, -1.0f);
    // The body moves the root's transform and the part merely follows, so its local position must
    // not change by a single bit.
    EXPECT_TRUE(scene.FindObject("Part")->GetTransform().LocalPosition().Exactly(Vec3::Zero()));
    root->GetComponent<Rigidbody>()->SetEnabled(false);
    float y = root->GetTransform().Position().y;
    scene.StepFrames(10);
    // Compared exactly: with the body off nothing may write to the transform any more.
    EXPECT_EQ(root->GetTransform().Position().y, y);
}

// A body joining or leaving hands over only the colliders at and below it: each goes to its nearest
// body, or is static with none; a body turning kinematic takes in its triangle meshes.
TEST_F(PhysicsTest, CollidersGoToTheirNearestBodyAsBodiesComeGoAndChange)
{
    // The top is at -4.5, the level the resting heights further down are measured from.
    Box("Floor", {0, -5, 0}, {40, 1, 40});
    SceneObject* outer = scene.CreateObject("Outer");
    Body(outer, true);
    SceneObject* mid = scene.CreateObject("Mid", &outer->GetTransform());
    Box("Part", {0, 0, 0}, {2, 1, 2}, false, &mid->GetTransform());
    scene.StepFrames(2);

    // Mid's own body takes Part along: it lands on the floor.
    Body(mid);
    scene.StepFrames(90);
    // Part is 1 high, so its centre, which is also Mid's, rests at -4.5 + 0.5. The 4 m fall takes
    // about 54 of the 90 steps.
    EXPECT_NEAR(mid->GetTransform().Position().y, -4.0f, 0.05f);

    // Gone again: Part is the kinematic outer body's, and a ball dropped on it rests on it.
    mid->GetComponent<Rigidbody>()->SetEnabled(false);
    SceneObject* ball = scene.CreateObject("Ball");
    ball->GetTransform().SetPosition({0, -1, 0});
    ball->AddComponent<SphereCollider>()->SetRadius(0.25f);
    Body(ball);
    scene.StepFrames(60);
    // Part's top is at -3.5 and the ball's radius 0.25. The same height is expected again after
    // the outer body goes, as the collider must not drop out when it changes hands.
    EXPECT_NEAR(ball->GetTransform().Position().y, -3.25f, 0.05f);
    // The outer body gone too: Part is static and still holds the ball.
    outer->GetComponent<Rigidbody>()->SetEnabled(false);
    scene.StepFrames(30);
    EXPECT_NEAR(ball->GetTransform().Position().y, -3.25f, 0.05f);

    // A body that never moves still takes its colliders at once: a static trigger hears one of them
    // from the body's first step.
    Listen(Box("Zone", {20, 0, 0}, {2, 2, 2}, true));
    SceneObject* holder = scene.CreateObject("Holder");
    holder->GetTransform().SetPosition({20, 0, 0});
    Box("Held", {20, 0, 0}, {1, 1, 1}, false, &holder->GetTransform());
    scene.StepFrames(2);
    EXPECT_EQ(Take(), Log{}) << "static against static is silent";
    Body(holder, true);
    // A single step has to do: the held collider must belong to the new body before contacts are
    // looked for in that step.
    scene.StepFrames(1);
    EXPECT_EQ(Take(), (Log{"Zone:TE:Held"}));

    // A triangle mesh on a dynamic body is left out until the body turns kinematic.
    SceneObject* lift = scene.CreateObject("Lift");
    lift->GetTransform().SetPosition({10, -2, 0});
    Rigidbody* liftBody = Body(lift);
    // Without gravity the lift stays at y -2 although nothing holds it, so the deck is still in
    // the ball's way when the body turns kinematic.
    liftBody->SetUseGravity(false);
    SceneObject* deck = scene.CreateObject("Deck", &lift->GetTransform());
    deck->GetTransform().SetLocalScale({4, 1, 4});
    deck->AddComponent<MeshFilter>()->SetMesh(MakePrimitive(PrimitiveType::Box));
    deck->AddComponent<MeshCollider>();
    // Drops a small ball from y 0 at the given x, all of it above the deck, whose top is at -1.5.
    auto drop = [&](float x) {
        SceneObject* b = scene.CreateObject("Drop");
        b->GetTransform().SetPosition({x, 0, 0});
        b->AddComponent<SphereCollider>()->SetRadius(0.25f);
        Body(b);
        return b;
    };
    SceneObject* through = drop(10);
    scene.StepFrames(60);
    // Floor top -4.5 plus radius 0.25. Falling those 4.25 m takes about 56 of the 60 steps.
    EXPECT_NEAR(through->GetTransform().Position().y, -4.25f, 0.05f) << "through the deck onto the floor";
    liftBody->SetKinematic(true);
    SceneObject* held = drop(10.5f);
    scene.StepFrames(60);
    // Deck top -1.5 plus radius 0.25: the same mesh now stops a ball.
    EXPECT_NEAR(held->GetTransform().Position().y, -1.25f, 0.05f) << "on the deck";
}

// Reads fields by their member names from JSON, copies the template into the scene and checks the
// values, then that each collider found its body.
TEST_F(PhysicsTest, TemplatesCarryBodyAndColliderFields)
{
    auto tpl = Resources::ParseTemplate(R"({"name": "Runner", "components": [
        {"type": "Rigidbody", "m_mass": 3, "m_drag": 0.5, "m_useGravity": false, "m_constraints": "FreezeRotation"},
        {"type": "CapsuleCollider", "m_radius": 0.25, "m_height": 1.5, "m_direction": 2, "m_center": [0, 0.5, 0]}],
      "children": [
        {"name": "Sensor", "components": [{"type": "BoxCollider", "m_isTrigger": true, "m_size": [0.5, 0.8, 0.5]}]},
        {"name": "Ball", "components": [{"type": "SphereCollider", "m_radius": 2}]},
        {"name": "Hull", "components": [{"type": "MeshCollider", "m_convex": true},
                                        {"type": "Rigidbody", "m_isKinematic": true}]}]})",
                                        "Runner.json");
    SceneObject* o = scene.Instantiate(*tpl->Root());
    auto* rb = o->GetComponent<Rigidbody>();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->Mass(), 3.0f);
    EXPECT_EQ(rb->Drag(), 0.5f);
    EXPECT_FALSE(rb->UseGravity());
    EXPECT_EQ(rb->Constraints(), RigidbodyConstraints::FreezeRotation);
    auto* cap = o->GetComponent<CapsuleCollider>();
    EXPECT_EQ(cap->m_radius, 0.25f);
    EXPECT_EQ(cap->m_height, 1.5f);
    EXPECT_EQ(cap->m_direction, 2);
    EXPECT_TRUE(cap->m_center.Exactly(Vec3{0, 0.5f, 0}));
    auto* sensor = o->GetTransform().Find("Sensor")->Object().GetComponent<BoxCollider>();
    EXPECT_TRUE(sensor->IsTrigger());
    EXPECT_TRUE(sensor->Size().Exactly(Vec3{0.5f, 0.8f, 0.5f}));
    EXPECT_EQ(o->GetTransform().Find("Ball")->Object().GetComponent<SphereCollider>()->Radius(), 2.0f);
    auto* hull = o->GetTransform().Find("Hull")->Object().GetComponent<MeshCollider>();
    EXPECT_TRUE(hull->Convex());
    EXPECT_TRUE(o->GetTransform().Find("Hull")->Object().GetComponent<Rigidbody>()->IsKinematic());
    EXPECT_EQ(hull->AttachedRigidbody(), o->GetTransform().Find("Hull")->Object().GetComponent<Rigidbody>());
    // Sensor has no body of its own and so goes to the one on the root, while Hull's collider goes
    // to the body on the same object.
    EXPECT_EQ(sensor->AttachedRigidbody(), rb);
    scene.StepFrames(2);
    EXPECT_EQ(scene.GetSystem<PhysicsWorld>().BodyCount(), 2);
    // Capsule, box, sphere and mesh collider. The last counts even though the template gives it no
    // mesh.
    EXPECT_EQ(scene.GetSystem<PhysicsWorld>().ColliderCount(), 4);
}

// A child collider off the pivot of a turned and enlarged body must land where its transform says,
// and the transforms must still fit together afterwards.
TEST_F(PhysicsTest, CompoundChildrenKeepTheirPlaceUnderTurnedScaledBody)
{
    Box("Ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject* root = scene.CreateObject("Root");
    root->GetTransform().SetPosition({0, 3, 0});
    root->GetTransform().SetRotation(Quat::Euler({0, 90, 0}));
    root->GetTransform().SetLocalScale({2, 2, 2});
    SceneObject* child = scene.CreateObject("Child", &root->GetTransform());
    // Scale 2 and the quarter turn place this child 2 m from the pivot along world z, so ignoring
    // either of them shows up as a wrong place.
    child->GetTransform().SetLocalPosition({1, 0, 0});
    child->AddComponent<BoxCollider>();
    // With turning frozen the landing cannot tip the off-centre box, so x and z must stay as they
    // were.
    Body(root)->SetConstraints(RigidbodyConstraints::FreezeRotation);
    Vec3 start = child->GetTransform().Position();
    scene.StepFrames(120);
    Vec3 p = child->GetTransform().Position();
    // The 2 m box lands on its face; it sits off the body's pivot, which rests at the same height.
    EXPECT_NEAR(p.y, 1.0f, 0.03f);
    EXPECT_NEAR(p.x, start.x, 1e-3f);
    EXPECT_NEAR(p.z, start.z, 1e-3f);
    EXPECT_NEAR(root->GetTransform().Position().y, 1.0f, 0.03f);
    EXPECT_TRUE(child->GetTransform().LocalPosition().Exactly(Vec3{1, 0, 0}));
}

// Drops eight pieces, spheres and boxes in turn, onto a ground in a scene of its own and returns
// their poses after 3 s. Seven floats a piece, position then rotation, in the order the pieces
// were made.
std::vector<float> RunStack()
{
    Scene s;
    SceneObject* ground = s.CreateObject("Ground");
    ground->GetTransform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->m_size = {20, 1, 20};
    std::vector<SceneObject*> pieces;
    for (int i = 0; i < 8; ++i) {
        SceneObject* o = s.CreateObject("Piece");
        // The offsets and tilts grow with the index, so the pieces strike each other off centre
        // and the run goes through many contacts instead of a tidy stack.
        o->GetTransform().SetPosition({0.13f * static_cast<float>(i % 3), 0.6f + 1.05f * static_cast<float>(i), 0.07f * static_cast<float>(i)});
        o->GetTransform().SetRotation(Quat::Euler({3.0f * static_cast<float>(i), 7.0f * static_cast<float>(i), 0}));
        if (i % 2)
            o->AddComponent<BoxCollider>();
        else
            o->AddComponent<SphereCollider>();
        auto* rb = o->AddComponent<Rigidbody>();
        rb->SetVelocity({0.3f, 0, -0.2f * static_cast<float>(i)});
        pieces.push_back(o);
    }
    s.StepFrames(180);
    std::vector<float> out;
    for (SceneObject* o : pieces) {
        Vec3 p = o->GetTransform().Position();
        Quat q = o->GetTransform().Rotation();
        out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    return out;
}

TEST(PhysicsDeterminism, SameSceneTwiceGivesBitIdenticalPoses)
{
    std::vector<float> a = RunStack();
    std::vector<float> b = RunStack();
    // Must come first and end the test on a mismatch, because the byte comparison reads the length
    // of the first run from both.
    ASSERT_EQ(a.size(), b.size());
    // Bytes are compared, not values: an equality test would let 0 and -0 pass as the same.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // The run did something worth comparing.
    bool moved = false;
    // Element i + 1 is a piece's y and i / 7 its index. Piece 7, for one, starts at 7.95 and
    // counts as moved once it ends below 7.45.
    for (size_t i = 0; i < a.size(); i += 7) moved |= a[i + 1] < 0.6f + 1.05f * static_cast<float>(i / 7) - 0.5f;
    EXPECT_TRUE(moved);
}

} // namespace

// Runs the same capsule at the same wall in both modes. The discrete run is the control: it must
// get through, or the continuous one would prove nothing.
TEST_F(PhysicsTest, AContinuousBodyStopsAtAThinWallADiscreteOneCrosses)
{
    // 0.53 m a step against a 0.3 m wall: a discrete body steps over it between two steps.
    for (const auto mode : {CollisionDetectionMode::Discrete, CollisionDetectionMode::Continuous}) {
        Scene s;
        SceneObject* wall = s.CreateObject("Wall");
        // With a thickness of 0.3 the wall reaches from 3.0 to 3.3.
        wall->GetTransform().SetPosition({3.15f, 0.6f, 0});
        wall->AddComponent<BoxCollider>()->m_size = {0.3f, 1.2f, 4};
        SceneObject* o = s.CreateObject("Runner");
        // Two steps put its centre past the middle of the wall: pushed out on the far side.
        o->GetTransform().SetPosition({2.17f, 0.6f, 0});
        // From 2.17 the centre goes to about 2.70 and then 3.24. After the first step the front,
        // 0.25 ahead, is at 2.95 and not yet touching; after the second the centre is beyond the
        // middle at 3.15.
        auto* cap = o->AddComponent<CapsuleCollider>();
        cap->m_radius = 0.25f;
        cap->m_height = 1.2f;
        auto* rb = o->AddComponent<Rigidbody>();
        rb->m_useGravity = false;
        rb->m_collisionDetectionMode = mode;
        rb->SetConstraints(RigidbodyConstraints::FreezeRotation);
        float widest = 0.0f;
        for (int f = 0; f < 20; ++f) {
            // Set again before each step, so speed lost in a contact does not keep the capsule
            // from pressing on.
            rb->SetVelocity({32, 0, 0});
            s.Step(1.0f / 60.0f);
            // Keeps the farthest place reached, so a brief trip into the wall counts even if the
            // capsule is pushed back later.
            widest = std::max(widest, rb->Position().x);
        }
        if (mode == CollisionDetectionMode::Discrete) EXPECT_GT(widest, 3.3f) << "the wall is not thin enough to show it";
        else EXPECT_LT(widest, 3.0f) << "went into or through the wall";
    }
}

namespace {

// Course pieces as a stage template holds them: three convex pillars, each an object of its own,
// and a solid board. The scale is odd so that no other test holds the same shapes.
std::shared_ptr<Template> PiecesTemplate()
{
    // The pillars agree in mesh, convex flag and scale and differ in position alone, which is what
    // lets them share a shape. The board is the one collider of another kind.
    return Resources::ParseTemplate(R"({"name": "Pieces", "children": [
        {"name": "Pillar_0", "position": [0, 0, 0], "scale": [0.61, 1.37, 0.59], "components": [
            {"type": "MeshFilter", "m_primitive": "Cylinder"}, {"type": "MeshCollider", "m_convex": true}]},
        {"name": "Pillar_1", "position": [0, 0, 4], "scale": [0.61, 1.37, 0.59], "components": [
            {"type": "MeshFilter", "m_primitive": "Cylinder"}, {"type": "MeshCollider", "m_convex": true}]},
        {"name": "Pillar_2", "position": [0, 0, 8], "scale": [0.61, 1.37, 0.59], "components": [
            {"type": "MeshFilter", "m_primitive": "Cylinder"}, {"type": "MeshCollider", "m_convex": true}]},
        {"name": "Board", "position": [3, 0, 0], "components": [{"type": "BoxCollider", "m_size": [1.9, 0.7, 0.13]}]}]})",
                                    "Pieces.json");
}

// The name has to be that of a part in the copy, since the result of the search is used straight
// away.
Collider* PartOf(SceneObject& root, const char* name) { return root.GetTransform().Find(name)->Object().GetComponent<Collider>(); }

} // namespace

// Sharing must not show from outside: colliders with one common shape still answer rays at their
// own place, and changing one of them leaves the others alone.
TEST_F(PhysicsTest, PiecesOfOneKindAndScaleShareOneShapeYetEachStandsWhereItIs)
{
    auto tpl = PiecesTemplate();
    // The counter runs on across tests, so the number taken here is subtracted later.
    const uint64_t before = Collider::ShapesBuilt();
    SceneObject* copy = scene.Instantiate(*tpl->Root(), {0, 0, 10}, Quat::Identity());
    scene.StepFrames(1);
    EXPECT_EQ(Collider::ShapesBuilt() - before, 2u) << "one hull for the three pillars, one box";
    EXPECT_EQ(scene.GetSystem<PhysicsWorld>().ColliderCount(), 4);
    std::vector<Collider*> pillars;
    for (const char* name : {"Pillar_0", "Pillar_1", "Pillar_2"}) pillars.push_back(PartOf(*copy, name));
    // Geometry is asked for at the collider's world scale; the same shape coming back for each
    // pillar is the direct proof of sharing.
    const auto shape = pillars[0]->Geometry(pillars[0]->GetTransform().LossyScale());
    for (Collider* p : pillars) {
        EXPECT_EQ(p->Geometry(p->GetTransform().LossyScale()), shape);
        // A ray down onto each pillar meets the top of that one: 2 units tall, scaled by 1.37.
        RaycastHit hit;
        const Vec3 above = p->GetTransform().Position() + Vec3{0, 5, 0};
        // Asks this one collider, not the world, so a neighbour cannot answer for it.
        ASSERT_TRUE(p->Raycast(above, Vec3::Down(), 10.0f, hit));
        EXPECT_NEAR(hit.point.y, 1.37f, 2e-3f);
        EXPECT_NEAR(hit.point.z, above.z, 1e-5f);
    }

    // A pillar scaled on its own, or given another mesh, gets a shape of its own that fits it.
    pillars[1]->GetTransform().SetLocalScale({0.61f, 2.0f, 0.59f});
    EXPECT_NE(pillars[1]->Geometry(pillars[1]->GetTransform().LossyScale()), shape);
    // The cylinder mesh is 2 high, so a scale of 2 on y gives 4.
    EXPECT_NEAR(pillars[1]->Bounds().Size().y, 4.0f, 2e-3f);
    pillars[2]->GetComponent<MeshFilter>()->SetMesh(MakePrimitive(PrimitiveType::Box));
    EXPECT_NE(pillars[2]->Geometry(pillars[2]->GetTransform().LossyScale()), shape);
    // The box mesh is 1 high, so at the unchanged scale the height equals the scale factor, 1.37.
    EXPECT_NEAR(pillars[2]->Bounds().Size().y, 1.37f, 2e-3f);
    // The first pillar still has 2 * 1.37 = 2.74: changing the other two did not touch the shape
    // they had shared.
    EXPECT_NEAR(pillars[0]->Bounds().Size().y, 2.74f, 2e-3f);
}

// For the count to stay the same, the shapes have to remain available after the last collider
// using them has gone.
TEST_F(PhysicsTest, ACopyMadeAgainAfterTheFirstIsGoneBuildsNoShape)
{
    // A restart: the old copy goes at once, then the same template is copied again.
    auto tpl = PiecesTemplate();
    scene.Instantiate(*tpl->Root());
    scene.StepFrames(1);
    scene.DestroyImmediate(scene.FindObject("Pieces"));
    // A step between removal and the new copy lets the world run once without any of the old
    // colliders.
    scene.StepFrames(1);
    const uint64_t before = Collider::ShapesBuilt();
    SceneObject* again = scene.Instantiate(*tpl->Root());
    scene.StepFrames(1);
    EXPECT_EQ(Collider::ShapesBuilt(), before);
    EXPECT_EQ(scene.GetSystem<PhysicsWorld>().ColliderCount(), 4);
    RaycastHit hit;
    EXPECT_TRUE(PartOf(*again, "Board")->Raycast({3, 5, 0}, Vec3::Down(), 10.0f, hit));
    // The board is 0.7 high and centred at 0, so the reused shape must put its top at 0.35.
    EXPECT_NEAR(hit.point.y, 0.35f, 1e-4f);
}

// Makes and destroys 600 boxes one after the other and checks that entries for dead shapes are
// cleared out along the way.
TEST_F(PhysicsTest, TheTableOfSharedShapesDoesNotGrowWithShapesThatAreGone)
{
    // Every sliced piece brings a new mesh: shapes come and go for as long as the game runs.
    for (int i = 0; i < 600; ++i) {
        // Widths run from 1.000 to 1.599 and none repeats, so no box can reuse the shape of an
        // earlier one.
        SceneObject* o = Box("Piece", {0, 0, 0}, {1.0f + 0.001f * static_cast<float>(i), 1, 1});
        scene.StepFrames(1);
        scene.DestroyImmediate(o);
    }
    // Without clearing, the table would hold some 600 entries. The limit is half that, so dead
    // entries may linger for a while.
    EXPECT_LT(Collider::SharedShapeEntries(), 300u);
}

TEST_F(PhysicsTest, WithSharingOffEveryColliderBuildsItsOwnShape)
{
    // The benchmark's "before": it is only honest if nothing is shared.
    auto tpl = PiecesTemplate();
    // The switch is static and so applies to later tests as well. It is turned back on before the
    // check, and nothing in between can end the test early.
    Collider::SetShapeSharing(false);
    const uint64_t before = Collider::ShapesBuilt();
    scene.Instantiate(*tpl->Root());
    scene.StepFrames(1);
    Collider::SetShapeSharing(true);
    // Three pillars and a board, one shape each, where the sharing case builds two for the same
    // template.
    EXPECT_EQ(Collider::ShapesBuilt() - before, 4u);
}
