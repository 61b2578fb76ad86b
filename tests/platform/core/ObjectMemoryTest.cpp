// Scene objects and components live in memory that the object pool hands out again once they are
// removed: a Ref to a removed one must stay false when a new object sits where it was. Under
// AddressSanitizer the pool hands everything to the heap, whose quarantine must still catch a stale
// pointer into a removed object.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/core/ObjectPool.h"
#include "platform/core/RingQueue.h"
#include "platform/core/Scene.h"

using namespace td;

namespace {

class Probe : public Component {
public:
    int value = 0;
};

// Makes and removes objects with a probe until one is made in a removed one's memory; returns
// it with the refs to the removed object and its probe (taken while they were alive).
struct Reuse {
    SceneObject* fresh = nullptr;
    Ref<SceneObject> staleObject;
    Ref<Probe> staleProbe;
    LiveToken staleToken;
};

Reuse MakeUntilReused(Scene& scene)
{
    std::vector<std::pair<const void*, Reuse>> removed;
    for (int i = 0; i < 200; ++i) {
        SceneObject* o = scene.CreateObject("Piece");
        Probe* p = o->AddComponent<Probe>();
        for (auto& [where, stale] : removed)
            if (where == o) {
                stale.fresh = o;
                return stale;
            }
        removed.push_back({o, Reuse{nullptr, Ref<SceneObject>(o), Ref<Probe>(p), o->LifeToken()}});
        p->value = 7;
        scene.DestroyImmediate(o);
    }
    return {};
}

} // namespace

TEST(ObjectMemory, ARefToARemovedObjectStaysFalseWhenANewOneTakesItsMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build leaves removed objects' memory to the heap's quarantine";
#endif
    Scene scene;
    Reuse r = MakeUntilReused(scene);
    ASSERT_NE(r.fresh, nullptr) << "a removed object's memory is handed out again";
    EXPECT_FALSE(r.staleObject);
    EXPECT_EQ(r.staleObject.Get(), nullptr);
    EXPECT_FALSE(r.staleProbe);
    EXPECT_FALSE(r.staleObject == Ref<SceneObject>(r.fresh));

    Ref<SceneObject> now(r.fresh);
    Ref<Probe> nowProbe(r.fresh->GetComponent<Probe>());
    EXPECT_EQ(now.Get(), r.fresh);
    ASSERT_TRUE(nowProbe);
    EXPECT_EQ(nowProbe->value, 0) << "fresh state";
    EXPECT_FALSE(r.fresh->LifeToken() == r.staleToken) << "the new object has a token of its own";
    EXPECT_FALSE(r.staleToken.Alive());

    // Removed in its turn, the new one's refs go false and the old ones stay so.
    scene.DestroyImmediate(r.fresh);
    EXPECT_FALSE(now);
    EXPECT_FALSE(nowProbe);
    EXPECT_FALSE(r.staleObject);
}

TEST(ObjectMemory, WhatThePoolKeepsIsCapped)
{
    Scene scene;
    std::vector<SceneObject*> objects;
    for (int i = 0; i < 20000; ++i) objects.push_back(scene.CreateObject("Many"));
    for (SceneObject* o : objects) scene.DestroyImmediate(o);
    const pool::Stats kept = pool::GetStats();
    EXPECT_LE(kept.keptBytes, size_t{4} * 1024 * 1024);
    EXPECT_LT(kept.keptBytes, 20000 * sizeof(SceneObject)) << "past the cap, freed objects go back to the heap";
}

TEST(ObjectMemory, AReserveTopsAClassUpOnceAndItsBlocksServeTheNextRequests)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build keeps nothing";
#endif
    constexpr size_t BYTES = 1000;  // a class nothing else in this program uses
    const size_t before = pool::Kept(BYTES);
    EXPECT_EQ(pool::Reserve(BYTES, before + 10), before + 10);
    const pool::Stats reserved = pool::GetStats();
    EXPECT_EQ(pool::Reserve(BYTES, before + 10), before + 10) << "topped up, not added to";
    EXPECT_EQ(pool::GetStats().keptBytes, reserved.keptBytes);

    std::vector<void*> taken;
    for (size_t i = 0; i < before + 10; ++i) taken.push_back(pool::Allocate(BYTES));
    EXPECT_EQ(pool::GetStats().heapAllocations, reserved.heapAllocations) << "the reserve served them";
    EXPECT_EQ(pool::Kept(BYTES), 0u);
    for (void* p : taken) pool::Free(p, BYTES);

    // A class keeps no more than its cap, reserved or freed.
    EXPECT_EQ(pool::Reserve(pool::MAX_POOLED_BYTES, 1000), 256 * 1024 / pool::MAX_POOLED_BYTES);
    EXPECT_EQ(pool::Reserve(pool::MAX_POOLED_BYTES + 1, 10), 0u) << "past the pooled sizes";
}

TEST(ObjectMemory, ReplenishTopsTheStandingReserveBackUpAndANewOneReplacesIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build keeps nothing";
#endif
    constexpr size_t A = 1504, B = 1520;  // classes nothing else in this program uses
    pool::Bill bill;
    bill.Add(A, 4);
    bill.Add(A - 10, 2);  // the same class
    bill.Add(B, 3);
    EXPECT_EQ(bill.Count(A), 6u);
    EXPECT_EQ(pool::KeepAside(bill), 6 * A + 3 * B);
    EXPECT_EQ(pool::Replenish(), 0u) << "nothing was taken";

    std::vector<void*> taken;
    for (int i = 0; i < 8; ++i) taken.push_back(pool::Allocate(A));
    EXPECT_EQ(pool::Kept(A), 0u);
    EXPECT_EQ(pool::Replenish(), 6u);
    EXPECT_EQ(pool::Kept(A), 6u);
    EXPECT_EQ(pool::Kept(B), 3u);

    pool::Bill next;
    next.Add(B, 1);
    pool::KeepAside(next);
    for (void* p : taken) pool::Free(p, A);
    taken.clear();
    for (int i = 0; i < 20; ++i) taken.push_back(pool::Allocate(A));
    EXPECT_EQ(pool::Kept(A), 0u);
    EXPECT_EQ(pool::Replenish(), 0u) << "the earlier bill's classes are no longer topped up";
    EXPECT_EQ(pool::Kept(A), 0u);
    for (void* p : taken) pool::Free(p, A);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(ObjectMemory, AStalePointerIntoARemovedObjectStillFaultsUnderTheSanitizer)
{
    Scene scene;
    SceneObject* o = scene.CreateObject("Gone");
    Probe* p = o->AddComponent<Probe>();
    scene.DestroyImmediate(o);
    EXPECT_DEATH({ [[maybe_unused]] volatile int v = p->value; }, "use-after-free");
}
#endif

// A history kept every frame in place: the newest N, oldest first, however often it wraps.
TEST(ObjectMemory, ARingQueueKeepsTheNewestInOrder)
{
    RingQueue<int, 5> q;
    EXPECT_TRUE(q.empty());
    for (int i = 0; i < 3; ++i) q.push_back(i);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q.front(), 0);
    EXPECT_EQ(q.back(), 2);
    for (int i = 3; i < 23; ++i) q.push_back(i);
    ASSERT_EQ(q.size(), 5u);
    for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i], 18 + static_cast<int>(i)) << i;
    q.clear();
    q.push_back(7);
    EXPECT_EQ(q.size(), 1u);
    EXPECT_EQ(q.front(), 7);
    EXPECT_EQ(q.back(), 7);
}
