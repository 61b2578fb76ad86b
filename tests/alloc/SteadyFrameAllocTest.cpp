// Frames that make and remove effects, wait timers and tweens, as a running stage does all the
// time, take nothing from the heap once the first round has been through: each effect is still a
// new copy of its template and each timer or tween a new component, but their memory comes from
// what earlier ones left. Every allocation of this program is counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "motion/ComponentWaitTimer.h"
#include "motion/LerpController.h"
#include "platform/core/Scene.h"
#include "platform/render/ParticleSystem.h"
#include "platform/resources/Resources.h"
#include "services/EffectManager.h"

namespace {
std::atomic<uint64_t> g_allocations{0};

void* Counted(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return Counted(n); }
void* operator new[](std::size_t n) { return Counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
        const uint64_t before = g_allocations.load();
        frame(f);
        const uint64_t n = g_allocations.load() - before;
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
