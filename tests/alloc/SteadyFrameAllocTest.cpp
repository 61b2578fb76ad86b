// Frames that make and remove effects, wait timers and tweens, as a running stage does all the
// time, take nothing from the heap once the first round has been through: each effect is still a
// new copy of its template and each timer or tween a new component, but their memory comes from
// what earlier ones left.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "alloc/CountedHeap.h"
#include "motion/ComponentWaitTimer.h"
#include "motion/LerpController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Scene.h"
#include "platform/render/Font.h"
#include "platform/render/Light.h"
#include "platform/render/ParticleSystem.h"
#include "platform/resources/Resources.h"
#include "platform/resources/RunTimeReserve.h"
#include "services/EffectManager.h"

using namespace td;

namespace {

using EffectID = GameDefine::EffectID;

AssetRef<Template> Effect(const std::string& path)
{
    auto t = Resources::Load<Template>(path);
    EXPECT_TRUE(t && t->Root()) << path << ": " << Resources::LastError();
    return {path, t};
}

} // namespace

TEST(SteadyFrames, EffectsTimersAndTweensComeAndGoWithoutTheHeap)
{
    Scene scene;
    auto* effects = scene.CreateObject("EffectManager")->AddComponent<EffectManager>();
    effects->m_effectTemplateList = {Effect("Effect/CuttingSpark"), Effect("Effect/Landing"), Effect("Effect/Dash")};
    SceneObject* carrier = scene.CreateObject("Carrier");
    Ref<SceneObject> carrierRef(carrier);
    const int dash = effects->Play(EffectID::Dash);
    ASSERT_GE(dash, 0);

    int fired = 0;
    float tweened = 0.0f;
    // One frame of a stage: sparks at the chainsaw's cadence, a landing now and then, timers and
    // tweens with callbacks that hold refs, as the blades and boards make them.
    auto frame = [&](int f) {
        if (f % 6 == 0) effects->Play(EffectID::CuttingSpark, Vec3{0.1f * static_cast<float>(f % 7), 1, 2}, 0.35f, true);
        if (f % 45 == 0) effects->Play(EffectID::Landing, Vec3{0, 0, static_cast<float>(f)}, 0.5f, true);
        if (f % 10 == 0)
            ComponentWaitTimer::Add(*carrier, 0.2f, ComponentWaitTimer::Proc([carrierRef, &fired, f] {
                                        if (carrierRef) fired += f > 0 ? 1 : 0;
                                    }));
        if (f % 30 == 0)
            LerpController::Play(*carrier, 0.0f, 1.0f, 0.25f, LerpController::ProcFloat([carrierRef, &tweened](float v, bool) {
                                     if (carrierRef) tweened = v;
                                 }));
        scene.Step(1.0f / 60.0f);
    };

    for (int f = 0; f < 120; ++f) frame(f);  // the first round fills what later ones reuse
    const int firstCounted = effects->m_effectUniqueId;
    std::vector<int> allocating;
    uint64_t total = 0;
    for (int f = 120; f < 720; ++f) {
        const uint64_t before = test::HeapAllocations();
        frame(f);
        const uint64_t n = test::HeapAllocations() - before;
        total += n;
        if (n) allocating.push_back(f);
    }
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizer a removed object's memory waits behind dozens of others before it is
    // handed out again, so these frames still take blocks from the heap; the rest holds.
    (void)total;
#else
    EXPECT_TRUE(allocating.empty()) << total << " allocations in " << allocating.size() << " of 600 frames, the first at frame "
                                    << (allocating.empty() ? -1 : allocating.front());
#endif

    // The frames did make and remove what they should have.
    EXPECT_GE(effects->m_effectUniqueId - firstCounted, 100);
    EXPECT_EQ(effects->GetEffect(firstCounted), nullptr) << "a spark is removed 0.85 s after it was played";
    EXPECT_NE(effects->GetEffect(dash), nullptr) << "the dash has no lifetime";
    EXPECT_GT(fired, 50);
    EXPECT_FLOAT_EQ(tweened, 1.0f);
    EXPECT_LT(carrier->Components().size(), 8u) << "timers and tweens remove themselves";
}

// Engine parts a running stage steps all the time: an animator's first cross-fade between two
// states, and the game's sound channels each given one clip after another and played, all at
// once, keep their poses, paths and voices in the room they were made with.
TEST(SteadyFrames, AnimatorCrossFadesAndSoundChannelsTakeNothingFromTheHeap)
{
    Scene scene;
    SceneObject* body = scene.CreateObject("Body");
    SceneObject* arm = scene.CreateObject("Arm", &body->GetTransform());
    auto owned = std::make_unique<Animator>();
    AnimatorParameter go;
    go.m_name = "Go";
    go.m_type = AnimatorParameterType::Trigger;
    owned->m_parameters = {go};
    AnimatorBone bone;
    bone.m_name = "Arm";
    bone.m_target = Ref<SceneObject>(arm);
    owned->m_bones = {bone};
    AnimatorLayer layer;
    layer.m_name = "Base";
    for (const char* name : {"Idle", "Run"}) {
        AnimatorState s;
        s.m_name = name;
        AnimatorBonePose pose;
        pose.m_bone = "Arm";
        pose.m_rotation = name[0] == 'R' ? Vec3{40, 0, 0} : Vec3{};
        s.m_bones = {pose};
        layer.m_states.push_back(s);
    }
    for (auto [from, to] : {std::pair{"Idle", "Run"}, std::pair{"Run", "Idle"}}) {
        AnimatorTransition t;
        t.m_from = from;
        t.m_to = to;
        AnimatorCondition c;
        c.m_parameter = "Go";
        c.m_mode = AnimatorConditionMode::If;
        t.m_conditions = {c};
        layer.m_transitions.push_back(t);
    }
    layer.m_blendTime = 0.1f;
    owned->m_layers = {layer};
    auto* animator = static_cast<Animator*>(body->AttachComponent(std::move(owned)));

    auto clip = [](const std::string& path) {
        auto c = std::make_shared<AudioClip>(path + ".wav", AudioClipInfo{1.0f, 44100, 2});
        c->SetPath(path);
        return c;
    };
    const auto idle = clip("Sound/ChainsawIdle"), clear = clip("Sound/StageClearFanfare");
    // As many channels as the game has, all sounding at once (the back end without a device).
    std::vector<AudioSource*> channels;
    for (int i = 0; i < 11; ++i) {
        channels.push_back(scene.CreateObject("Channel")->AddComponent<AudioSource>());
        channels.back()->SetLoop(true);
    }
    Audio::Backend();

    scene.StepFrames(3, 1.0f / 60.0f);  // bound and stepped: the frames a stage starts with
    const uint64_t before = test::HeapAllocations();
    animator->SetTrigger("Go");
    scene.StepFrames(4, 1.0f / 60.0f);  // mid-fade
    for (int round = 0; round < 3; ++round)
        for (AudioSource* c : channels) {
            c->SetClip(round % 2 ? clear : idle);
            c->Play();
        }
    const uint64_t taken = test::HeapAllocations() - before;

    EXPECT_EQ(taken, 0u);
    EXPECT_GT(Quat::Angle(arm->GetTransform().LocalRotation(), Quat::Identity()), 1.0f) << "the fade toward Run is under way";
    for (AudioSource* c : channels) {
        EXPECT_EQ(c->m_clip.path, "Sound/ChainsawIdle");
        EXPECT_TRUE(c->IsPlaying());
    }
}

// The HUD's counters show a new text now and then, and each digit first drawn at its size is
// placed in the atlas then: neither takes anything from the heap once the font is loaded.
TEST(SteadyFrames, NewTextsAndGlyphsAreLaidOutWithoutTheHeap)
{
    std::shared_ptr<Font> font = Font::Default();
    ASSERT_TRUE(font) << "the default font did not load";
    TextStyle style;
    style.pixelSize = 40.0f;
    const Vec2 box{400.0f, 60.0f};
    ASSERT_FALSE(font->CachedLayout("Stage", style, box).quads.empty());
    const int glyphsBefore = font->GlyphCount();

    const uint64_t before = test::HeapAllocations();
    size_t quads = 0;
    for (int n = 0; n < 200; ++n) {
        style.pixelSize = n < 100 ? 40.0f : 57.0f;  // a second size, first used here
        quads += font->CachedLayout("Stage " + std::to_string(n % 10) + std::to_string(n) + " %", style, box).quads.size();
    }
    const uint64_t taken = test::HeapAllocations() - before;

    EXPECT_EQ(taken, 0u) << "laying out 200 new short texts took from the heap";
    EXPECT_GT(font->GlyphCount(), glyphsBefore + 20) << "the digits at two sizes were placed";
    EXPECT_GT(quads, 200u * 8u);
}

// A stage build sets aside what the stage's effects take while it runs, so even the first time as
// many sparks as can be alive at once are out, with their particles and timers, the frames take
// nothing from the heap: the pool had no block of any of them before.
TEST(SteadyFrames, TheReserveOfAStageBuildCoversEffectsAliveAtOnceTheFirstTime)
{
    Scene scene;
    auto* effects = scene.CreateObject("EffectManager")->AddComponent<EffectManager>();
    effects->m_effectTemplateList = {Effect("Effect/CuttingSpark"), Effect("Effect/Landing"), Effect("Effect/Dash")};
    // The copy of a stage warms the copier's and the scene's working lists (not pool memory): a
    // small tree of lights, copied and removed, stands for it here.
    SceneObject* stand = scene.CreateObject("StageStandIn");
    for (int i = 0; i < 8; ++i) {
        SceneObject* child = scene.CreateObject("Lamp", &stand->GetTransform());
        child->AddComponent<Light>();
        child->AddComponent<Light>();
    }
    scene.Destroy(scene.Instantiate(*stand));
    scene.Step(1.0f / 60.0f);
    ReserveRunTimeMemory(scene);

    const size_t sparks = EffectManager::CopiesAtOnce(EffectID::CuttingSpark);
    uint64_t total = 0;
    std::vector<int> allocating;
    size_t most = 0;
    for (int f = 0; f < 90; ++f) {
        const uint64_t before = test::HeapAllocations();
        // Sparks as fast as both blades in two objects each play them, and a landing.
        if (f < static_cast<int>(sparks) / 4 * 6) {
            if (f % 6 == 0)
                for (int k = 0; k < 4; ++k) effects->Play(EffectID::CuttingSpark, Vec3{0.1f * static_cast<float>(k), 1, 2}, 0.35f, true);
        }
        if (f == 10) effects->Play(EffectID::Landing, Vec3{0, 0, 3}, 0.5f, true);
        scene.Step(1.0f / 60.0f);
        const uint64_t n = test::HeapAllocations() - before;
        total += n;
        if (n) allocating.push_back(f);
        size_t systems = 0;
        scene.ForEachObjectOfType<ParticleSystem>(false, [&](ParticleSystem&) { ++systems; });
        most = std::max(most, systems);
    }
#if defined(__SANITIZE_ADDRESS__)
    (void)total;
#else
    EXPECT_TRUE(allocating.empty()) << total << " allocations in " << allocating.size() << " of 90 frames, the first at frame "
                                    << (allocating.empty() ? -1 : allocating.front());
#endif
    EXPECT_GE(most, 2 * sparks) << "every spark (two systems each) was out at once";
}
