/*
 * Checks keyframe clips from the bottom up: a single track's values, a clip applied to a tree of
 * objects, and the component that plays clips as the scene steps. Most of the playback tests slide
 * the child "Link" from x = 0 to 1 in one second, so its x position reads directly as clip time.
 * Fields are filled in before the component is attached, and time then advances through scene
 * steps or is set by hand. The last test builds the same kind of data from template JSON and plays
 * it on an instantiated copy.
 */
#include <gtest/gtest.h>

#include "platform/anim/Animation.h"
#include "platform/core/Scene.h"
#include "platform/resources/Resources.h"

using namespace td;

namespace {

constexpr float DT = 0.125f;  // exact in binary: frame sums land on key times exactly

// Times and values are parallel lists, joined by index. Their lengths are not checked here, which
// lets a test build a track with a key that has no value.
AnimationTrack Track(const std::string& path, AnimationProperty prop, std::vector<float> times, std::vector<Vec3> values)
{
    AnimationTrack t;
    t.m_path = path;
    t.m_property = prop;
    t.m_times = std::move(times);
    t.m_values = std::move(values);
    return t;
}

// x goes 0 → 1 over one second on the child "Link".
AnimationClip Slide(const std::string& name, AnimationWrapMode mode)
{
    // No length is set, so the clip's length comes from its last key, at 1 s.
    AnimationClip c;
    c.m_name = name;
    c.m_wrapMode = mode;
    c.m_tracks = {Track("Link", AnimationProperty::Position, {0, 1}, {{0, 0, 0}, {1, 0, 0}})};
    return c;
}

struct ClipTest : ::testing::Test {
    // Members are initialised in this order: the scene must exist before it creates objects, and
    // root before it becomes the parent of link.
    Scene scene;
    SceneObject* root = scene.CreateObject("Blade");
    SceneObject* link = scene.CreateObject("Link", &root->GetTransform());

    // Everything is set before attaching, since attaching to an active object can start automatic
    // play. The object owns the component, and the returned pointer is valid until it is
    // destroyed.
    Animation* Make(AnimationClip clip, std::vector<AnimationClip> more = {}, bool autoPlay = false)
    {
        auto a = std::make_unique<Animation>();
        a->m_clip = std::move(clip);
        a->m_clips = std::move(more);
        a->m_playAutomatically = autoPlay;
        return static_cast<Animation*>(root->AttachComponent(std::move(a)));
    }
    float X() const { return link->GetTransform().LocalPosition().x; }
};

} // namespace

TEST(AnimationTrackTest, SamplesKeysAndInterpolatesBetweenThem)
{
    AnimationTrack pos = Track("", AnimationProperty::Position, {0.5f, 1.0f, 2.0f}, {{0, 0, 0}, {2, 4, -2}, {2, 0, 0}});
    struct Case {
        float time;
        Vec3 expected;
    };
    // Between keys the value is linear. At 0.75 the time is halfway from 0.5 to 1.0, giving half
    // of (2, 4, -2); at 1.5 it is halfway from (2, 4, -2) to (2, 0, 0), giving (2, 2, -1).
    const Case cases[] = {
        {0.0f, {0, 0, 0}},    // before the first key: the first value
        {0.5f, {0, 0, 0}},    {0.75f, {1, 2, -1}}, {1.0f, {2, 4, -2}}, {1.5f, {2, 2, -1}},
        {2.0f, {2, 0, 0}},    {9.0f, {2, 0, 0}},   // after the last key: the last value
    };
    for (const Case& c : cases) EXPECT_EQ(pos.Evaluate(c.time), c.expected) << "t=" << c.time;

    // An Active track keeps its on/off state in x: 1 is on and 0 is off.
    AnimationTrack active = Track("", AnimationProperty::Active, {0, 1}, {{1, 0, 0}, {0, 0, 0}});
    EXPECT_FLOAT_EQ(active.Evaluate(0.99f).x, 1.0f);  // steps, never blends
    EXPECT_FLOAT_EQ(active.Evaluate(1.0f).x, 0.0f);

    AnimationTrack ragged = Track("", AnimationProperty::Scale, {0, 1, 2}, {{1, 1, 1}, {3, 3, 3}});
    EXPECT_EQ(ragged.Evaluate(5.0f), Vec3(3, 3, 3));  // the key without a value is ignored
    // A track with no keys yields a default vector instead of reading past its lists.
    EXPECT_EQ(Track("", AnimationProperty::Scale, {}, {}).Evaluate(1.0f), Vec3());
}

TEST_F(ClipTest, SampleOnSetsEveryPropertyOfTheNamedObjects)
{
    SceneObject* tooth = scene.CreateObject("Tooth", &link->GetTransform());
    AnimationClip c;
    c.m_tracks = {Track("", AnimationProperty::Scale, {0, 1}, {{1, 1, 1}, {0, 0, 0}}),
                  Track("Link", AnimationProperty::Rotation, {0, 1}, {{0, 0, 0}, {0, 720, 0}}),
                  Track("Link/Tooth", AnimationProperty::Active, {0, 0.5f}, {{1, 0, 0}, {0, 0, 0}}),
                  Track("Missing/Path", AnimationProperty::Position, {0}, {{5, 5, 5}})};
    // The tracks end at 1, 1, 0.5 and 0 s, and the longest sets the length.
    EXPECT_FLOAT_EQ(c.Length(), 1.0f);
    // A quarter of the way from 1 to 0 gives a scale of 0.75. The track whose path matches no
    // object is passed over.
    c.SampleOn(root->GetTransform(), 0.25f);
    EXPECT_EQ(root->GetTransform().LocalScale(), Vec3(0.75f, 0.75f, 0.75f));
    // Angles interpolate as numbers: a quarter of 720° is 180°, not 0°.
    EXPECT_EQ(link->GetTransform().LocalRotation(), Quat::Euler(0, 180, 0));
    EXPECT_TRUE(tooth->ActiveSelf());
    // This switches the tooth off exactly on its key. The sample at 0 below must then still find
    // the inactive object by path to switch it on again.
    c.SampleOn(root->GetTransform(), 0.5f);
    EXPECT_FALSE(tooth->ActiveSelf());
    c.SampleOn(root->GetTransform(), 0.0f);
    EXPECT_TRUE(tooth->ActiveSelf());
}

TEST_F(ClipTest, WrapModesMapTimeIntoTheClip)
{
    struct Case {
        AnimationWrapMode mode;
        float time;
        float x;
    };
    // Past the end of the 1 s clip, Once and ClampForever hold the last value. Loop keeps the
    // remainder, so 3.0 is back at 0. PingPong runs backwards in the second pass (2 - 1.25 = 0.75)
    // and forwards again in the third (2.25 - 2 = 0.25).
    const Case cases[] = {
        {AnimationWrapMode::Once, 0.25f, 0.25f},         {AnimationWrapMode::Once, 1.5f, 1.0f},
        {AnimationWrapMode::Loop, 1.25f, 0.25f},         {AnimationWrapMode::Loop, 3.0f, 0.0f},
        {AnimationWrapMode::PingPong, 1.25f, 0.75f},     {AnimationWrapMode::PingPong, 2.25f, 0.25f},
        {AnimationWrapMode::ClampForever, 7.0f, 1.0f},
    };
    Animation* a = Make(Slide("Slide", AnimationWrapMode::Once));
    for (const Case& c : cases) {
        a->m_clip.m_wrapMode = c.mode;
        // Setting the time does not need a playing clip; Sample() then writes the pose without a
        // scene step.
        a->SetTime(c.time);
        a->Sample();
        EXPECT_FLOAT_EQ(X(), c.x) << "mode " << static_cast<int>(c.mode) << " t=" << c.time;
    }
}

TEST_F(ClipTest, PlayingThroughTheEndDependsOnTheWrapMode)
{
    struct Case {
        AnimationWrapMode mode;
        float xAfter10;  // after 10 frames of 1/8 s
        bool playing;
    };
    const Case cases[] = {
        {AnimationWrapMode::Once, 1.0f, false},
        {AnimationWrapMode::Loop, 0.25f, true},
        {AnimationWrapMode::PingPong, 0.75f, true},
        {AnimationWrapMode::ClampForever, 1.0f, true},
    };
    // Ten frames of 0.125 s make 1.25 s, a quarter of a second past the end. ClampForever shows
    // the same pose as Once but still counts as playing.
    for (const Case& c : cases) {
        Animation* a = Make(Slide("Slide", c.mode));
        a->Play();
        scene.StepFrames(10, DT);
        EXPECT_FLOAT_EQ(X(), c.xAfter10) << static_cast<int>(c.mode);
        EXPECT_EQ(a->IsPlaying(), c.playing) << static_cast<int>(c.mode);
        // Once rewinds its time when it ends, while the object keeps the last pose at x = 1.
        if (c.mode == AnimationWrapMode::Once) {
            EXPECT_FLOAT_EQ(a->GetTime(), 0.0f);
        }
        // Removed before the next round, or two animations would drive the same Link.
        DestroyImmediate(a);
    }
}

TEST_F(ClipTest, PlayStopRewindSemantics)
{
    Animation* a = Make(Slide("Run", AnimationWrapMode::Loop), {Slide("Other", AnimationWrapMode::Loop)});
    // 9 lies outside the clip's range of 0 to 1, so a pose written by the clip could not be
    // mistaken for it.
    link->GetTransform().SetLocalPosition({9, 0, 0});
    scene.StepFrames(2, DT);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FLOAT_EQ(X(), 9.0f);  // not playing: the pose is left alone

    ASSERT_TRUE(a->Play());
    EXPECT_FLOAT_EQ(X(), 0.0f);  // the first frame shows at once
    scene.StepFrames(3, DT);
    EXPECT_FLOAT_EQ(X(), 0.375f);
    EXPECT_TRUE(a->IsPlaying("Run"));

    a->Play();  // already playing: no rewind
    scene.Step(DT);
    EXPECT_FLOAT_EQ(X(), 0.5f);

    a->Rewind();  // while playing: back to the first frame at once
    EXPECT_FLOAT_EQ(X(), 0.0f);
    scene.Step(DT);
    EXPECT_FLOAT_EQ(X(), 0.125f);

    a->Stop();  // stops and rewinds; the pose stays
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FLOAT_EQ(a->GetTime(), 0.0f);
    scene.StepFrames(2, DT);
    EXPECT_FLOAT_EQ(X(), 0.125f);

    // Rewind then play restarts from the beginning (the blade's restart).
    a->Play();
    // Runs on to 0.25 first, so a rewind that failed would show as 0.375 rather than 0.125 below.
    scene.StepFrames(2, DT);
    a->Rewind();
    a->Play();
    scene.Step(DT);
    EXPECT_FLOAT_EQ(X(), 0.125f);

    // Another clip starts from its own beginning; unknown names change nothing.
    scene.StepFrames(2, DT);
    // Starting another clip replaces the current one: "Run" no longer counts as playing, and its
    // time is not carried over.
    EXPECT_TRUE(a->Play("Other"));
    EXPECT_FLOAT_EQ(a->GetTime(), 0.0f);
    EXPECT_TRUE(a->IsPlaying("Other"));
    EXPECT_FALSE(a->IsPlaying("Run"));
    EXPECT_FALSE(a->Play("Nope"));
    EXPECT_TRUE(a->IsPlaying("Other"));
}

// Whether the caller's frame update runs before or after the animation's, a clip started in a
// frame is at 0 after that frame and n steps in n frames later.
TEST_F(ClipTest, StartedClipAdvancesTheSameWhateverTheUpdateOrder)
{
    // Calls Play() from inside a frame's update, once for each time go is set.
    struct Starter : Component {
        Ref<Animation> anim;
        bool go = false;
        void OnUpdate() override
        {
            if (go && anim) anim->Play();
            go = false;
        }
    };
    // The starter is created either before or after the animation, which covers both update
    // orders.
    for (bool starterFirst : {true, false}) {
        Scene s;
        SceneObject* r = s.CreateObject("R");
        SceneObject* l = s.CreateObject("Link", &r->GetTransform());
        Starter* before = starterFirst ? s.CreateObject("S")->AddComponent<Starter>() : nullptr;
        auto owned = std::make_unique<Animation>();
        owned->m_clip = Slide("Run", AnimationWrapMode::Loop);
        owned->m_playAutomatically = false;
        auto* a = static_cast<Animation*>(r->AttachComponent(std::move(owned)));
        Starter* starter = before ? before : s.CreateObject("S")->AddComponent<Starter>();
        starter->anim = Ref<Animation>(a);
        // One idle step first, so the start happens in an ordinary later frame.
        s.Step(DT);
        starter->go = true;
        s.Step(DT);
        // If the animation updates after the starter, it must not add this frame's 0.125 to the
        // clip just started, or the two orders would end one frame apart.
        EXPECT_FLOAT_EQ(l->GetTransform().LocalPosition().x, 0.0f) << starterFirst;
        s.StepFrames(2, DT);
        EXPECT_FLOAT_EQ(l->GetTransform().LocalPosition().x, 0.25f) << starterFirst;
    }
}

TEST_F(ClipTest, PlaysAutomaticallyWhenItsObjectBecomesActive)
{
    // Made inactive before the component is attached, so attaching cannot start the clip and
    // activation has to.
    root->SetActive(false);
    Animation* a = Make(Slide("Run", AnimationWrapMode::Loop), {}, true);
    EXPECT_FALSE(a->IsPlaying());
    root->SetActive(true);
    EXPECT_TRUE(a->IsPlaying());
    // Started between steps rather than inside one, the clip advances in the very next step.
    scene.Step(DT);
    EXPECT_FLOAT_EQ(X(), 0.125f);
}

TEST(AnimationTemplate, ClipsLoadFromTemplateDataAndPlayOnTheCopy)
{
    // The nested animation's track has no path and so targets its own object. "Bob" states its
    // length outright, while "Take" gets its length from its keys.
    const char* json = R"({
      "name": "Pickup",
      "components": [ { "type": "Animation", "m_playAutomatically": false,
        "m_clip": { "m_name": "Take", "m_wrapMode": "Once", "m_tracks": [
          { "m_path": "Model", "m_property": "Scale", "m_times": [0, 0.5], "m_values": [[1, 1, 1], [0, 0, 0]] },
          { "m_path": "Model", "m_property": "Position", "m_times": [0, 0.5], "m_values": [[0, 0, 0], [0, 2, 0]] } ] },
        "m_clips": [ { "m_name": "Bob", "m_wrapMode": "PingPong", "m_length": 1,
          "m_tracks": [ { "m_path": "Model", "m_property": "Position", "m_times": [0, 1], "m_values": [[0, 0, 0], [0, 1, 0]] } ] } ] } ],
      "children": [ { "name": "Model", "children": [ { "name": "Chain", "active": false,
        "components": [ { "type": "Animation",
          "m_clip": { "m_wrapMode": "Loop", "m_tracks": [ { "m_property": "Rotation", "m_times": [0, 1], "m_values": [[0, 0, 0], [0, 0, 360]] } ] } } ] } ] } ]
    })";
    Scene scene;
    auto tpl = Resources::ParseTemplate(json, "Pickup.json");
    SceneObject* obj = scene.Instantiate(*tpl->Root());
    auto* anim = obj->GetComponent<Animation>();
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(anim->GetClip("Bob"), nullptr);
    EXPECT_EQ(anim->GetClip("Bob")->m_wrapMode, AnimationWrapMode::PingPong);
    EXPECT_FALSE(anim->IsPlaying());
    // Inactive ones count too (a blade collects every clip animation below it).
    EXPECT_EQ(obj->GetComponentsInChildren<Animation>(true).size(), 2u);
    // The search includes the object it starts from: "Pickup" itself is the one active match, and
    // "Chain" is the inactive second.
    EXPECT_EQ(obj->GetComponentsInChildren<Animation>(false).size(), 1u);

    Transform& model = *obj->GetTransform().Find("Model");
    anim->Play();
    // Two frames are 0.25 s, half of the 0.5 s clip, so scale is halfway to 0 and height halfway
    // to 2. Two more frames land on the end, where Once stops.
    scene.StepFrames(2, DT);
    EXPECT_EQ(model.LocalScale(), Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(model.LocalPosition(), Vec3(0, 1, 0));
    scene.StepFrames(2, DT);
    EXPECT_EQ(model.LocalScale(), Vec3(0, 0, 0));
    EXPECT_FALSE(anim->IsPlaying());
}
