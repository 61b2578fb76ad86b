/*
 * Checks the animator that turns named parameters into bone rotations through layers of states and
 * transitions. Small builders assemble the graph data, a fixture attaches it to a body with an arm
 * and a leg, and the tests set parameters, step the scene and measure the bones' angles.
 * Parameters decide which transitions fire, a transition fades between two states' poses, and a
 * higher layer replaces the lower one's result on the bones its state lists. Rest rotations must
 * be in place before the animator is attached. The final test loads a whole graph from template
 * JSON and walks it through a run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/anim/Animator.h"
#include "platform/core/Scene.h"
#include "platform/device/Log.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 64.0f;  // exact in binary, so frame sums hit blend ends exactly

// The rotation is a fixed offset from the bone's rest, in degrees. The swing is an amplitude added
// over the state's cycle, so a zero swing gives a still pose.
AnimatorBonePose Pose(const std::string& bone, Vec3 rotation, Vec3 swing = {}, float phase = 0.0f)
{
    AnimatorBonePose p;
    p.m_bone = bone;
    p.m_rotation = rotation;
    p.m_swing = swing;
    p.m_phase = phase;
    return p;
}

// A state without bones means rest on the bottom layer and "leave the layer below alone" on a
// higher one. The cycle time is the length of one swing in seconds at speed 1.
AnimatorState State(const std::string& name, std::vector<AnimatorBonePose> bones = {}, float cycle = 0.0f,
                    const std::string& speed = "")
{
    AnimatorState s;
    s.m_name = name;
    s.m_bones = std::move(bones);
    s.m_cycleTime = cycle;
    s.m_speedParameter = speed;
    return s;
}

// All conditions must hold before the transition fires, and an exit time also makes it wait that
// long in the source state. A negative duration falls back to the layer's blend time.
AnimatorTransition Go(const std::string& from, const std::string& to, std::vector<AnimatorCondition> conditions,
                      float exitTime = 0.0f, float duration = -1.0f)
{
    AnimatorTransition t;
    t.m_from = from;
    t.m_to = to;
    t.m_conditions = std::move(conditions);
    t.m_exitTime = exitTime;
    t.m_duration = duration;
    return t;
}

// The threshold matters to comparing modes such as Greater and Less; If and IfNot just test a
// flag.
AnimatorCondition When(const std::string& parameter, AnimatorConditionMode mode, float threshold = 0.0f)
{
    AnimatorCondition c;
    c.m_parameter = parameter;
    c.m_mode = mode;
    c.m_threshold = threshold;
    return c;
}

// The default is a float whatever the type: 1 makes a Bool true, and 3 gives an Int of 3.
AnimatorParameter Param(const std::string& name, AnimatorParameterType type, float def = 0.0f)
{
    AnimatorParameter p;
    p.m_name = name;
    p.m_type = type;
    p.m_default = def;
    return p;
}

// Angle in degrees of the bone's local rotation away from `expected`.
float Off(SceneObject* bone, Quat expected) { return Quat::Angle(bone->GetTransform().LocalRotation(), expected); }

// A body with two limbs; the arm rests turned 90° about Y so poses must be offsets from rest.
struct RigTest : ::testing::Test {
    Scene scene;
    SceneObject* root = scene.CreateObject("Runner");
    SceneObject* arm = scene.CreateObject("Arm", &root->GetTransform());
    SceneObject* leg = scene.CreateObject("Leg", &root->GetTransform());
    Quat armRest = Quat::Euler(0, 90, 0);

    // Has to happen before Build(), because the animator takes the rotation it finds when attached
    // as the rest pose.
    RigTest() { arm->GetTransform().SetLocalRotation(armRest); }

    // Components attach live, so the animator binds its rig when added: fields go in first.
    Animator* Build(std::vector<AnimatorParameter> params, std::vector<AnimatorLayer> layers)
    {
        auto owned = std::make_unique<Animator>();
        owned->m_parameters = std::move(params);
        AnimatorBone a, l;
        // The two bones are located in different ways, the arm by direct reference and the leg by
        // path from the animator's object, so both ways are exercised.
        a.m_name = "Arm";
        a.m_target = Ref<SceneObject>(arm);
        l.m_name = "Leg";
        l.m_path = "Leg";
        owned->m_bones = {a, l};
        owned->m_layers = std::move(layers);
        return static_cast<Animator*>(root->AttachComponent(std::move(owned)));
    }
};

// The default blend of 0.125 s is 8 frames of 1/64 s.
AnimatorLayer Layer(const std::string& name, std::vector<AnimatorState> states, std::vector<AnimatorTransition> tr,
                    float blend = 0.125f)
{
    AnimatorLayer l;
    l.m_name = name;
    l.m_states = std::move(states);
    l.m_transitions = std::move(tr);
    l.m_blendTime = blend;
    return l;
}

} // namespace

TEST_F(RigTest, ParametersKeepTheirDeclaredTypeAndIgnoreUnknownNames)
{
    // No layers are given: parameters work without any states to drive.
    Animator* a = Build({Param("MoveSpeed", AnimatorParameterType::Float, 0.5f), Param("Grounded", AnimatorParameterType::Bool, 1),
                         Param("Level", AnimatorParameterType::Int, 3), Param("Damage", AnimatorParameterType::Trigger)},
                        {});
    EXPECT_FLOAT_EQ(a->GetFloat("MoveSpeed"), 0.5f);
    EXPECT_TRUE(a->GetBool("Grounded"));
    EXPECT_EQ(a->GetInteger("Level"), 3);
    EXPECT_FALSE(a->GetBool("Damage"));

    a->SetFloat("MoveSpeed", 1.0f);
    a->SetBool("Grounded", false);
    a->SetInteger("Level", 7);
    a->SetTrigger("Damage");
    EXPECT_FLOAT_EQ(a->GetFloat("MoveSpeed"), 1.0f);
    EXPECT_FALSE(a->GetBool("Grounded"));
    EXPECT_EQ(a->GetInteger("Level"), 7);
    // A trigger reads as true through GetBool() until it is reset or a transition uses it up.
    EXPECT_TRUE(a->GetBool("Damage"));
    a->ResetTrigger("Damage");
    EXPECT_FALSE(a->GetBool("Damage"));

    // Unknown names and wrong types change nothing and create nothing.
    a->SetFloat("Speed", 3.0f);
    a->SetBool("Cutting", true);
    // Grounded is false at this point, so a write through the wrong setter would show as true
    // below. In the same way, 9 would replace the 7 held in Level.
    a->SetTrigger("Grounded");
    a->SetBool("MoveSpeed", true);
    a->SetFloat("Level", 9.0f);
    EXPECT_FALSE(a->HasParameter("Speed"));
    EXPECT_FALSE(a->HasParameter("Cutting"));
    // Reading an unknown name gives 0 or false instead of failing.
    EXPECT_FLOAT_EQ(a->GetFloat("Speed"), 0.0f);
    EXPECT_FALSE(a->GetBool("Cutting"));
    EXPECT_FALSE(a->GetBool("Grounded"));
    EXPECT_FLOAT_EQ(a->GetFloat("MoveSpeed"), 1.0f);
    EXPECT_EQ(a->GetInteger("Level"), 7);
}

TEST_F(RigTest, PoseCrossFadesOverTheBlendTimeAndLandsExactlyOnTarget)
{
    Animator* a = Build({Param("Up", AnimatorParameterType::Bool)},
                        {Layer("Base", {State("Down"), State("Raised", {Pose("Arm", {90, 0, 0})})},
                               {Go("Down", "Raised", {When("Up", AnimatorConditionMode::If)}),
                                Go("Raised", "Down", {When("Up", AnimatorConditionMode::IfNot)})},
                               8 * DT)});
    // With Up still false the graph stays in its first state, which lists no bones and so holds
    // the arm at its 90° rest.
    scene.StepFrames(3, DT);
    EXPECT_LT(Off(arm, armRest), 1e-3f);
    EXPECT_TRUE(a->IsInState("Down"));

    // The offset multiplies on the right of the rest rotation, so it turns the arm about its own
    // rested axes, not its parent's.
    Quat target = armRest * Quat::Euler(90, 0, 0);
    a->SetBool("Up", true);
    // The arm starts 90° from the target. Seven of the eight blend frames must each bring it
    // closer yet leave more than 1°, and the eighth lands on it. The frame that takes the
    // transition already counts as the first blend frame.
    float last = Off(arm, target);
    for (int i = 0; i < 7; ++i) {
        scene.Step(DT);
        float now = Off(arm, target);
        EXPECT_LT(now, last) << "frame " << i;
        EXPECT_GT(now, 1.0f) << "frame " << i;
        last = now;
    }
    EXPECT_TRUE(a->IsInTransition());
    scene.Step(DT);
    EXPECT_LT(Off(arm, target), 1e-2f);
    EXPECT_FALSE(a->IsInTransition());
    EXPECT_TRUE(a->IsInState("Raised"));
    // The other limb is at rest: the bottom layer owns every bone.
    EXPECT_LT(Off(leg, Quat::Identity()), 1e-3f);

    // Turning back half way through fades from where the arm is, without a jump.
    a->SetBool("Up", false);
    scene.StepFrames(4, DT);
    a->SetBool("Up", true);
    float before = Off(arm, target);
    scene.Step(DT);
    // A snap back to either end pose would move the arm much further than one frame's share of the
    // 90° between them.
    EXPECT_LT(std::fabs(Off(arm, target) - before), 12.0f);
    scene.StepFrames(8, DT);
    EXPECT_LT(Off(arm, target), 1e-2f);
}

TEST_F(RigTest, RunCycleSpeedFollowsTheSpeedParameter)
{
    // One cycle per second at speed 1; the leg swings ±30° about X.
    Animator* a = Build({Param("MoveSpeed", AnimatorParameterType::Float)},
                        {Layer("Base", {State("Run", {Pose("Leg", {0, 0, 0}, {30, 0, 0})}, 1.0f, "MoveSpeed")}, {})});
    // Off() gives an unsigned angle, which cannot tell the two ends of the swing apart. A turn by
    // t about X takes up to (0, cos t, sin t), so atan2 of z and y gives t with its sign.
    auto legX = [&] {
        // Signed angle about X from the leg's local up vector.
        Vec3 up = leg->GetTransform().LocalRotation() * Vec3::Up();
        return std::atan2(up.z, up.y) * Mathf::Rad2Deg;
    };
    a->SetFloat("MoveSpeed", 1.0f);
    scene.StepFrames(16, DT);  // a quarter cycle: the top of the swing
    EXPECT_NEAR(legX(), 30.0f, 1e-2f);

    a->SetFloat("MoveSpeed", 2.0f);
    // 16 frames at double speed add 0.5 to the 0.25 cycle already done, reaching 0.75. The phase
    // must be accumulated: total time multiplied by the new speed would give a full cycle and an
    // angle of 0°.
    scene.StepFrames(16, DT);  // half a cycle more at double speed: the bottom
    EXPECT_NEAR(legX(), -30.0f, 1e-2f);

    // At speed 0 the phase stands still, so the leg freezes where it is and does not return to
    // rest.
    a->SetFloat("MoveSpeed", 0.0f);
    scene.StepFrames(10, DT);
    EXPECT_NEAR(legX(), -30.0f, 1e-2f);
}

TEST_F(RigTest, UpperLayerOnlyTouchesTheBonesItsStateLists)
{
    Animator* a = Build({Param("Cutting", AnimatorParameterType::Bool)},
                        {Layer("Base", {State("Stand", {Pose("Arm", {0, 0, 20}), Pose("Leg", {10, 0, 0})})}, {}),
                         Layer("Arms", {State("Free"), State("Cut", {Pose("Arm", {-80, 0, 0})})},
                               {Go("Free", "Cut", {When("Cutting", AnimatorConditionMode::If)}),
                                Go("Cut", "Free", {When("Cutting", AnimatorConditionMode::IfNot)})},
                               4 * DT)});
    Quat armBase = armRest * Quat::Euler(0, 0, 20), legBase = Quat::Euler(10, 0, 0);
    scene.StepFrames(2, DT);
    // "Free" lists no bones, so the arm shows the base layer's 20° although the upper layer is
    // present.
    EXPECT_LT(Off(arm, armBase), 1e-2f);

    a->SetBool("Cutting", true);
    scene.StepFrames(2, DT);
    // Two of the four blend frames have passed, so the arm has visibly left the base pose.
    EXPECT_GT(Off(arm, armBase), 5.0f);
    scene.StepFrames(2, DT);
    // The upper pose is measured from rest and replaces the base layer's 20°; the two are not
    // added together.
    EXPECT_LT(Off(arm, armRest * Quat::Euler(-80, 0, 0)), 1e-2f);
    EXPECT_LT(Off(leg, legBase), 1e-2f);

    a->SetBool("Cutting", false);
    scene.StepFrames(4, DT);
    // Releasing the arm fades it back to the base layer's pose, not to rest.
    EXPECT_LT(Off(arm, armBase), 1e-2f);
    EXPECT_LT(Off(leg, legBase), 1e-2f);
}

TEST_F(RigTest, TriggerIsUsedUpByItsTransitionAndRestartsTheFlinch)
{
    // "Any" matches whichever state the layer is in, including Flinch itself. The way out of
    // Flinch has no conditions, so its exit time of 16 frames fires it alone, and its own fade of
    // 4 frames overrides the layer's 2.
    Animator* a = Build({Param("Damage", AnimatorParameterType::Trigger)},
                        {Layer("Base", {State("Stand")}, {}),
                         Layer("Hit", {State("None"), State("Flinch", {Pose("Leg", {-25, 0, 0})})},
                               {Go("Any", "Flinch", {When("Damage", AnimatorConditionMode::If)}),
                                Go("Flinch", "None", {}, 16 * DT, 4 * DT)},
                               2 * DT)});
    scene.Step(DT);
    a->SetTrigger("Damage");
    scene.Step(DT);
    // The new state counts as current from the frame its transition fires, even while the fade
    // still runs. The 1 selects the "Hit" layer.
    EXPECT_TRUE(a->IsInState("Flinch", 1));
    EXPECT_FALSE(a->GetBool("Damage"));

    scene.StepFrames(10, DT);
    a->SetTrigger("Damage");  // a second hit while flinching starts the flinch over
    scene.Step(DT);
    EXPECT_FALSE(a->GetBool("Damage"));
    // Counting the frame that restarted it, the flinch is now 16 frames old. Without the restart
    // it would be 27 frames old and long since over, and the next step is the first one past the
    // exit time.
    scene.StepFrames(15, DT);
    EXPECT_TRUE(a->IsInState("Flinch", 1));  // 16 frames since the restart, not since the first hit
    EXPECT_LT(Off(leg, Quat::Euler(-25, 0, 0)), 1e-2f);
    scene.Step(DT);
    EXPECT_TRUE(a->IsInState("None", 1));
    scene.StepFrames(4, DT);
    EXPECT_LT(Off(leg, Quat::Identity()), 1e-2f);
    // Without a trigger the any-state transition does not fire again.
    scene.StepFrames(30, DT);
    EXPECT_TRUE(a->IsInState("None", 1));
}

TEST_F(RigTest, DisabledAnimatorLeavesBonesToPhysics)
{
    Animator* a = Build({Param("MoveSpeed", AnimatorParameterType::Float, 1)},
                        {Layer("Base", {State("Run", {Pose("Leg", {0, 0, 0}, {30, 0, 0})}, 0.5f, "MoveSpeed")}, {})});
    scene.StepFrames(5, DT);
    // From here on the animator must not write to its bones, so rotations set by other code
    // survive the steps.
    a->SetEnabled(false);
    Quat flung = Quat::Euler(12, 34, 56);
    leg->GetTransform().SetLocalRotation(flung);
    arm->GetTransform().SetLocalRotation(flung);
    a->SetFloat("MoveSpeed", 3.0f);
    scene.StepFrames(20, DT);
    // Asks for the very rotation that was set, not merely one within a small angle, so a small
    // correction would fail too.
    EXPECT_TRUE(leg->GetTransform().LocalRotation().Exactly(flung));
    EXPECT_TRUE(arm->GetTransform().LocalRotation().Exactly(flung));
    // Parameters can still be set and read while the animator is disabled.
    EXPECT_FLOAT_EQ(a->GetFloat("MoveSpeed"), 3.0f);

    a->SetEnabled(true);
    // "Run" does not list the arm, so a single step returns it to rest, without a fade from where
    // it was flung.
    scene.Step(DT);
    EXPECT_LT(Off(arm, armRest), 1e-3f);
}

TEST_F(RigTest, BadNamesInDataAreReportedAndNeverFire)
{
    // Capture starts before Build() because the names are checked when the animator is attached,
    // and ends before the scene steps.
    EngineLog::StartCapture();
    Animator* a = Build({Param("Up", AnimatorParameterType::Bool, 1)},
                        {Layer("Base", {State("A", {Pose("Tail", {0, 90, 0})}), State("B")},
                               {Go("Nowhere", "B", {}), Go("A", "C", {}), Go("A", "B", {When("Upp", AnimatorConditionMode::If)})})});
    auto log = EngineLog::Captured();
    EngineLog::StopCapture();
    scene.StepFrames(5, DT);
    // The transition from "Nowhere" has no conditions and would reach "B" at once if its source
    // were ignored. The one testing "Upp" must likewise not count as unconditional.
    EXPECT_TRUE(a->IsInState("A"));
    // One report for each bad name: a bone, a source state, a target state and a condition's
    // parameter.
    EXPECT_EQ(log.size(), 4u);
    for (const char* word : {"'Tail'", "'Nowhere'", "'C'", "'Upp'"}) {
        bool found = false;
        for (auto& l : log) found = found || l.find(word) != std::string::npos;
        EXPECT_TRUE(found) << word;
    }
}

// The runner's graph, loaded from a template and driven the way the runner drives it.
TEST(AnimatorTemplate, RunnerGraphCheersOnlyAfterRunning)
{
    // AirIdle and Air keep the two kinds of fall apart: landing before the run leads to Stand,
    // which has no way to Cheer even though the speed is low. Landing from Air at low speed
    // satisfies both of its transitions, and either way ends in Cheer, because Run also leaves for
    // Cheer below 0.1. Nothing leads out of Cheer.
    const char* json = R"({
      "name": "Runner",
      "components": [ { "type": "Animator",
        "m_parameters": [ {"m_name": "MoveSpeed", "m_type": "Float"}, {"m_name": "Grounded", "m_type": "Bool", "m_default": 1},
                          {"m_name": "Cutting", "m_type": "Bool"}, {"m_name": "Damage", "m_type": "Trigger"} ],
        "m_bones": [ {"m_name": "Arm", "m_target": "Model/Arm"}, {"m_name": "Leg", "m_path": "Model/Leg"} ],
        "m_layers": [ { "m_name": "Base", "m_blendTime": 0.1,
          "m_states": [ {"m_name": "Stand"}, {"m_name": "AirIdle"}, {"m_name": "Air", "m_bones": [ {"m_bone": "Leg", "m_rotation": [30, 0, 0]} ]},
                        {"m_name": "Run", "m_cycleTime": 0.5, "m_speedParameter": "MoveSpeed",
                         "m_bones": [ {"m_bone": "Leg", "m_swing": [40, 0, 0]} ]},
                        {"m_name": "Cheer", "m_bones": [ {"m_bone": "Arm", "m_rotation": [0, 0, 150]} ]} ],
          "m_transitions": [
            {"m_from": "Stand", "m_to": "Run", "m_conditions": [ {"m_parameter": "MoveSpeed", "m_mode": "Greater", "m_threshold": 0.1} ]},
            {"m_from": "Stand", "m_to": "AirIdle", "m_conditions": [ {"m_parameter": "Grounded", "m_mode": "IfNot"} ]},
            {"m_from": "AirIdle", "m_to": "Stand", "m_conditions": [ {"m_parameter": "Grounded", "m_mode": "If"} ]},
            {"m_from": "Run", "m_to": "Air", "m_conditions": [ {"m_parameter": "Grounded", "m_mode": "IfNot"} ]},
            {"m_from": "Air", "m_to": "Cheer", "m_conditions": [ {"m_parameter": "Grounded", "m_mode": "If"},
                                                                  {"m_parameter": "MoveSpeed", "m_mode": "Less", "m_threshold": 0.1} ]},
            {"m_from": "Air", "m_to": "Run", "m_conditions": [ {"m_parameter": "Grounded", "m_mode": "If"} ]},
            {"m_from": "Run", "m_to": "Cheer", "m_conditions": [ {"m_parameter": "MoveSpeed", "m_mode": "Less", "m_threshold": 0.1} ]}
          ] } ] } ],
      "children": [ { "name": "Model", "children": [ {"name": "Arm"}, {"name": "Leg"} ] } ]
    })";
    Scene scene;
    auto tpl = Resources::ParseTemplate(json, "Runner.json");
    SceneObject* runner = scene.Instantiate(*tpl->Root());
    auto* a = runner->GetComponent<Animator>();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->Bone("Arm"), nullptr);
    // Paths in the data are resolved from the instantiated runner, so the bones are this copy's
    // own objects.
    EXPECT_EQ(a->Bone("Arm"), &runner->GetTransform().Find("Model/Arm")->Object());
    EXPECT_EQ(a->Bone("Leg"), &runner->GetTransform().Find("Model/Leg")->Object());

    struct Step {
        const char* what;
        float moveSpeed;
        bool grounded;
        const char* state;
    };
    // Ready: falls onto the ground standing. Play: runs, jumps, lands, reaches the goal mid-air.
    const Step steps[] = {
        {"ready, dropping", 0, false, "AirIdle"}, {"ready, landed", 0, true, "Stand"},  {"running", 1, true, "Run"},
        {"jumping", 1, false, "Air"},             {"landed", 1, true, "Run"},          {"jumping again", 1, false, "Air"},
        {"goal while airborne", 0, true, "Cheer"},
    };
    // Both parameters are set before stepping, so no frame sees a mix of two rows. In the last row
    // that puts landing and stopping in the same frame.
    for (const Step& s : steps) {
        a->SetFloat("MoveSpeed", s.moveSpeed);
        a->SetBool("Grounded", s.grounded);
        scene.StepFrames(3);
        EXPECT_TRUE(a->IsInState(s.state)) << s.what << ": in " << a->CurrentState();
    }
    // Lets the 0.1 s fade finish before the arm's angle is measured.
    scene.StepFrames(10);
    EXPECT_LT(Off(a->Bone("Arm"), Quat::Euler(0, 0, 150)), 1e-2f);

    // Goal reached straight from running.
    SceneObject* second = scene.Instantiate(*tpl->Root());
    // A second copy of the same template runs its own graph from the first state, whatever the
    // first runner has reached.
    auto* b = second->GetComponent<Animator>();
    // Grounded is left at its default of true, so the speed alone takes this runner from Stand to
    // Run, and dropping it takes Run to Cheer without passing through Air.
    b->SetFloat("MoveSpeed", 1);
    scene.StepFrames(3);
    b->SetFloat("MoveSpeed", 0);
    scene.StepFrames(3);
    EXPECT_TRUE(b->IsInState("Cheer"));
}
