// Cut course objects: the pillar's throw with either hand, the refused second cut, the board's
// gathering of upper pieces in any arrival order, and the ground's walls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameplay/GameplayRig.h"
#include "gameplay/ObjBoard.h"
#include "gameplay/ObjBoardPart.h"
#include "gameplay/ObjGround.h"
#include "gameplay/ObjPillar.h"
#include "gameplay/SlicableObject.h"
#include "platform/core/MeshFilter.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"

using namespace td;
using CutState = ObjBase002::State;

namespace {

constexpr float DT = 1.0f / 60.0f;

struct CourseTest : ::testing::Test {
    td::testing::FixtureRoot root;
    Scene scene{td::testing::GameProjectSettings()};
    td::testing::Services services{scene};

    template <class T>
    std::vector<T*> All()
    {
        return scene.FindObjectsOfType<T>(true);
    }
    // Steps until the condition holds; false if it never does within the limit.
    template <class F>
    bool StepUntil(F done, float seconds)
    {
        for (int i = 0; i < int(seconds / DT) + 1; ++i) {
            if (done()) return true;
            scene.Step(DT);
        }
        return done();
    }
};

// A 0.5 x 2 x 0.5 pillar standing on y = 0 at x, sliceable, cut by a blade at y = 1 moving along +z.
struct PillarTest : CourseTest {
    ObjPillar* Pillar(float x)
    {
        SceneObject* o = scene.CreateObject("Pillar");
        o->GetTransform().SetPosition({x, 1, 0});
        o->GetTransform().SetLocalScale({0.5f, 2, 0.5f});
        o->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
        o->AddComponent<MeshRenderer>();
        o->AddComponent<BoxCollider>();
        auto* slicable = o->AddComponent<SlicableObject>();
        slicable->m_cutFaceMaterial = "Cut";
        auto* pillar = o->AddComponent<ObjPillar>();
        pillar->m_slicer = Ref<SlicableObject>(slicable);
        scene.Step(DT);
        return pillar;
    }
    void Cut(ObjPillar* pillar, float hand)
    {
        Physics::SyncTransforms();
        pillar->SetSlicing(true);
        pillar->SliceObject({{0, 1, -1}, {0, 1, 1}}, {hand, 0, 0}, 3.0f);
    }
};

TEST_F(PillarTest, TheUpperPieceFliesToTheBladesSideWithEitherHand)
{
    struct Hand {
        const char* name;
        float x;               // blade direction, and the side the pillar stands on
        bool upperIsNegative;  // the piece kept by the cut object
    };
    for (Hand hand : {Hand{"right", 1.0f, true}, Hand{"left", -1.0f, false}}) {
        SCOPED_TRACE(hand.name);
        for (SceneObject* r : std::vector<SceneObject*>(scene.RootObjects()))
            if (r->GetComponent<ObjPillar>()) DestroyImmediate(r);
        ObjPillar* pillar = Pillar(hand.x);
        const double cutAt = scene.Time().gameTime;
        Cut(pillar, hand.x);

        auto pillars = All<ObjPillar>();
        ASSERT_EQ(pillars.size(), 2u);
        ObjPillar* copy = pillars[0] == pillar ? pillars[1] : pillars[0];
        SceneObject* upper = hand.upperIsNegative ? &pillar->Object() : &copy->Object();
        SceneObject* lower = hand.upperIsNegative ? &copy->Object() : &pillar->Object();
        // The upper piece really is the one above the cut.
        EXPECT_GT(upper->GetComponent<MeshCollider>()->Bounds().Min().y, 0.99f);
        EXPECT_LT(lower->GetComponent<MeshCollider>()->Bounds().Max().y, 1.01f);
        for (ObjPillar* p : {pillar, copy}) {
            EXPECT_EQ(p->GetUpperSideObj(), upper);
            EXPECT_TRUE(p->GetSliceDirVec() == Vec3(hand.x, 0, 0));
        }
        ObjPillar* flying = upper->GetComponent<ObjPillar>();
        ObjPillar* staying = lower->GetComponent<ObjPillar>();
        EXPECT_TRUE(flying->IsSliced());
        EXPECT_TRUE(staying->IsSliced());
        ASSERT_TRUE(upper->GetComponent<Rigidbody>());
        EXPECT_FALSE(lower->GetComponent<Rigidbody>());

        // 0.05 s later it is thrown, its colliders off.
        ASSERT_TRUE(StepUntil([&] { return flying->IsBlowUp(); }, 0.2f));
        EXPECT_NEAR(scene.Time().gameTime - cutAt, 0.05, DT + 1e-6);
        Rigidbody* body = upper->GetComponent<Rigidbody>();
        EXPECT_EQ(body->Mass(), 1.5f);
        EXPECT_TRUE(body->Velocity() == Vec3(hand.x, 4.5f, 7.5f)) << ToString(body->Velocity());
        for (Collider* c : upper->GetComponentsInChildren<Collider>(true)) EXPECT_FALSE(c->Enabled());
        EXPECT_TRUE(lower->GetComponent<Collider>()->Enabled());
        EXPECT_TRUE(staying->IsSliced());

        // 3 s later it is gone; the lower piece stays.
        EXPECT_FALSE(StepUntil([&] { return !upper->ActiveSelf(); }, 2.9f));
        EXPECT_TRUE(StepUntil([&] { return !upper->ActiveSelf(); }, 0.2f));
        EXPECT_TRUE(lower->ActiveSelf());
    }
}

TEST_F(PillarTest, ASecondCutOfACutPillarMakesNoNewPieces)
{
    ObjPillar* pillar = Pillar(1.0f);
    Cut(pillar, 1.0f);
    ASSERT_EQ(All<ObjPillar>().size(), 2u);
    const int id = pillar->m_sliceId;
    Cut(pillar, 1.0f);
    EXPECT_EQ(pillar->m_sliceId, id);
    EXPECT_EQ(All<ObjPillar>().size(), 2u);
    EXPECT_TRUE(pillar->IsSlicing() || pillar->IsSliced());
}

TEST_F(PillarTest, WithoutASlicerOrATwoPointLineNothingIsRequested)
{
    ObjPillar* pillar = Pillar(1.0f);
    Ref<SlicableObject> slicer = pillar->m_slicer;
    pillar->m_slicer = Ref<SlicableObject>();
    pillar->SetSlicing(true);
    pillar->SliceObject({{0, 1, -1}, {0, 1, 1}}, {1, 0, 0}, 3.0f);
    EXPECT_EQ(pillar->m_sliceId, 0);
    EXPECT_TRUE(pillar->IsSlicing());

    pillar->m_slicer = slicer;
    pillar->SliceObject({{0, 1, -1}, {0, 1, 0}, {0, 1, 1}}, {1, 0, 0}, 3.0f);
    EXPECT_GT(pillar->m_sliceId, 0);  // the id is taken before the line is checked
    EXPECT_EQ(pillar->m_sliceLinePos.size(), 3u);
    EXPECT_EQ(All<ObjPillar>().size(), 1u);
    EXPECT_TRUE(pillar->IsSlicing());
}

// A board part whose finish a test can report by hand.
class PartProbe : public ObjBoardPart {
public:
    static void Reflect(TypeBuilder<PartProbe>& t) { t.Base<ObjBoardPart>(); }
    using ObjBoardPart::OnSliceFinished;
};
TD_REGISTER_COMPONENT(PartProbe)

// A part's finish reaches each subscriber present when it began, in order, and leaves them all in
// place for a later finish; one subscribed during a finish hears only the next.
TEST_F(CourseTest, APartsFinishReachesItsSubscribersAndKeepsThem)
{
    SceneObject* o = scene.CreateObject("Part");
    auto* part = o->AddComponent<PartProbe>();
    std::vector<std::string> heard;
    part->onSliceFinished.push_back([&heard](ObjBoardPart*) { heard.push_back("a"); });
    part->onSliceFinished.push_back([&heard, part](ObjBoardPart* p) {
        heard.push_back(p == part ? "b" : "b?");
        if (part->onSliceFinished.size() == 2) part->onSliceFinished.push_back([&heard](ObjBoardPart*) { heard.push_back("c"); });
    });
    part->OnSliceFinished(nullptr, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b"}));
    heard.clear();
    part->OnSliceFinished(nullptr, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "c"}));
}

// Three parts side by side, a wall collider and three containers. Finishing part i makes its
// upper piece a new object (the positive side: the blade is the left-hand one).
struct BoardTest : CourseTest {
    ObjBoard* board = nullptr;
    PartProbe* parts[3] = {};
    SceneObject* containers[3] = {};
    BoxCollider* wall = nullptr;
    SceneObject* uppers[3] = {};

    void Build(int inactivePart = -1)
    {
        SceneObject* b = scene.CreateObject("Board");
        board = b->AddComponent<ObjBoard>();
        SceneObject* w = scene.CreateObject("Wall", &b->GetTransform());
        wall = w->AddComponent<BoxCollider>();
        board->m_wallCollider = Ref<Collider>(wall);
        for (int i = 0; i < 3; ++i) {
            SceneObject* p = scene.CreateObject("Part" + std::to_string(i), &b->GetTransform());
            p->GetTransform().SetLocalPosition({float(i), 1, 0});
            p->AddComponent<BoxCollider>();
            parts[i] = p->AddComponent<PartProbe>();
            board->m_parts.emplace_back(parts[i]);
            containers[i] = scene.CreateObject("Container" + std::to_string(i), &b->GetTransform());
            board->m_upperObjsTrans.emplace_back(containers[i]);
            if (i == inactivePart) p->SetActive(false);
        }
        scene.Step(DT);
        for (PartProbe* p : parts) p->SetSlicing(true);
    }
    void Finish(int i)
    {
        SceneObject* upper = scene.CreateObject("Upper" + std::to_string(i));
        upper->GetTransform().SetPosition({float(i), 1.5f, 0});
        upper->AddComponent<BoxCollider>();
        upper->AddComponent<PartProbe>();
        uppers[i] = upper;
        parts[i]->m_sliceDirVec = {-1, 0, 0};
        parts[i]->OnSliceFinished(upper, &parts[i]->Object());
    }
    int ContainerOf(int i) const
    {
        for (int c = 0; c < 3; ++c)
            if (uppers[i]->GetTransform().Parent() == &containers[c]->GetTransform()) return c;
        return -1;
    }
};

TEST_F(BoardTest, PartsCutInOrderFlyTogetherOnceTheLastIsFinished)
{
    Build();
    Finish(0);
    Finish(1);
    EXPECT_EQ(ContainerOf(0), -1);  // each waits while the next part is still being cut
    EXPECT_EQ(ContainerOf(1), -1);
    EXPECT_TRUE(parts[0]->IsSliced());
    Finish(2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ContainerOf(i), 0);
        EXPECT_TRUE(parts[i]->IsBlowUp());
        // A board piece never flies on its own: its rigid body is cancelled.
        EXPECT_TRUE(uppers[i]->GetComponent<PartProbe>()->IsSliced());
    }
    EXPECT_TRUE(uppers[0]->GetTransform().Position() == Vec3(0, 1.5f, 0));  // world pose kept
    EXPECT_TRUE(wall->Enabled());

    ASSERT_TRUE(StepUntil([&] { return containers[0]->GetComponent<Rigidbody>() != nullptr; }, 0.2f));
    Rigidbody* body = containers[0]->GetComponent<Rigidbody>();
    EXPECT_TRUE(body->Velocity() == Vec3(-1.2f, 5.4f, 9.0f)) << ToString(body->Velocity());
    EXPECT_EQ(body->Mass(), 1.5f);
    EXPECT_FALSE(wall->Enabled());
    for (Collider* c : containers[0]->GetComponentsInChildren<Collider>(true)) EXPECT_FALSE(c->Enabled());
    for (SceneObject* u : uppers) {
        EXPECT_FALSE(u->GetComponent<Rigidbody>());
        EXPECT_FALSE(u->GetComponent<PartProbe>()->IsBlowUp());
    }
    EXPECT_TRUE(StepUntil([&] { return !containers[0]->ActiveSelf(); }, 3.1f));
    EXPECT_TRUE(containers[1]->ActiveSelf());
}

TEST_F(BoardTest, AFinishThatGathersNothingLeavesTheWaitingGroupsPushAlone)
{
    Build();
    Finish(0);
    Finish(1);
    Finish(2);
    // Within the group's 0.05 s: a cut that missed, reported on a part already thrown.
    parts[2]->OnSliceFinished(nullptr, nullptr);
    EXPECT_TRUE(board->m_sliceVec == Vec3(-1, 0, 0)) << ToString(board->m_sliceVec);
    ASSERT_TRUE(StepUntil([&] { return containers[0]->GetComponent<Rigidbody>() != nullptr; }, 0.2f));
    EXPECT_TRUE(containers[0]->GetComponent<Rigidbody>()->Velocity() == Vec3(-1.2f, 5.4f, 9.0f));
    EXPECT_EQ(board->m_currentUpperObjTrans, 1);
}

// The last part's blade pass ends without a finish of its own (the sweep found nothing of it), with
// one that comes a frame later (the slicer applies it after the frame's updates), or with its own
// request cutting all three: the parts before it fly once nothing more is to come, together with
// the last part when it was cut.
TEST_F(BoardTest, PartsWaitForTheNextOnlyWhileItsCutCanStillCome)
{
    enum class Pass { Misses, CutsTheLast, CutsAll };
    struct Case {
        const char* name;
        Pass pass;
        bool passFirst;   // the last part's pass ends before the others are finished by hand
        bool applyLater;  // the slicer applies the cut after the frame's updates
        std::vector<int> inFirstContainer;
    };
    const Case cases[] = {
        {"missed_after_the_others", Pass::Misses, false, false, {0, 1}},
        {"missed_before_the_others", Pass::Misses, true, false, {0, 1}},
        {"cut_applied_next_frame", Pass::CutsTheLast, false, true, {0, 1, 2}},
        // Results arrive for parts 0, 1, 2 during part 2's own request: 1 still waits for it.
        {"its_own_pass_cuts_them_all", Pass::CutsAll, true, false, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (SceneObject* r : std::vector<SceneObject*>(scene.RootObjects()))
            if (r->GetComponent<ObjBoard>() || r->GetComponent<PartProbe>()) DestroyImmediate(r);
        Build();
        for (PartProbe* part : parts) {
            SceneObject& o = part->Object();
            o.AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
            o.AddComponent<MeshRenderer>();
            auto* slicable = o.AddComponent<SlicableObject>();
            slicable->m_cutFaceMaterial = "Cut";
            slicable->m_deferredApply = c.applyLater;
            part->m_slicer = Ref<SlicableObject>(slicable);
        }
        Physics::SyncTransforms();
        // Parts stand side by side from x -0.5 to 2.5; the blade passes at y 1.2.
        auto pass = [&] {
            if (c.pass == Pass::CutsAll) parts[2]->SliceObject({{-1, 1.2f, -0.4f}, {-1, 1.2f, 0.4f}}, {1, 0, 0}, 3.2f);
            const float x = c.pass == Pass::Misses ? 30.0f : 3.0f;
            if (c.pass != Pass::CutsAll) parts[2]->SliceObject({{x, 1.2f, -0.4f}, {x, 1.2f, 0.4f}}, {-1, 0, 0}, 0.6f);
        };
        if (c.passFirst) pass();
        if (c.pass != Pass::CutsAll) {
            Finish(0);
            Finish(1);
        }
        if (!c.passFirst) pass();
        scene.Step(DT);
        std::vector<int> inFirst;
        for (int i = 0; i < 3; ++i)
            if (SceneObject* up = parts[i]->GetUpperSideObj(); up && up->GetTransform().Parent() == &containers[0]->GetTransform())
                inFirst.push_back(i);
        EXPECT_EQ(inFirst, c.inFirstContainer);
    }
}

TEST_F(BoardTest, GathersWhatIsThereInAnyArrivalOrder)
{
    struct Case {
        const char* name;
        std::vector<int> finished;    // parts in the order their results arrive
        std::vector<int> containers;  // container of each finished part's upper piece
        int used;
    };
    const Case cases[] = {
        // Each part's next one is no longer being cut when it finishes: each flies alone.
        {"reverse", {2, 1, 0}, {0, 1, 2}, 3},
        // The middle part is never cut: the last one's walk passes over it and stops at the
        // first, already thrown.
        {"gap", {0, 2}, {0, 1}, 2},
        // The middle part waits for the last; the first goes alone; the last then takes the
        // middle one along.
        {"middle_first", {1, 0, 2}, {1, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (SceneObject* r : std::vector<SceneObject*>(scene.RootObjects()))
            if (r->GetComponent<ObjBoard>() || r->GetComponent<PartProbe>()) DestroyImmediate(r);
        Build();
        if (c.finished.size() < 3) parts[1]->m_state = CutState::None;
        for (int part : c.finished) Finish(part);
        for (size_t k = 0; k < c.finished.size(); ++k) EXPECT_EQ(ContainerOf(c.finished[k]), c.containers[k]);
        EXPECT_EQ(board->m_currentUpperObjTrans, c.used);
    }
}

TEST_F(BoardTest, AnInactivePartIsNotFollowedButStaysLinked)
{
    Build(1);
    EXPECT_EQ(board->m_partsNum, 2);
    EXPECT_EQ(parts[0]->nextBoard.Get(), parts[1]);
    EXPECT_EQ(parts[2]->prevBoard.Get(), parts[1]);
    parts[1]->Object().SetActive(true);
    Finish(1);
    EXPECT_EQ(ContainerOf(1), -1);
    EXPECT_EQ(board->m_currentUpperObjTrans, 0);
}

TEST_F(BoardTest, RestartReopensTheWallButBringsNothingBack)
{
    Build();
    Finish(0);
    Finish(1);
    Finish(2);
    ASSERT_TRUE(StepUntil([&] { return !wall->Enabled(); }, 0.2f));
    board->Restart();
    EXPECT_TRUE(wall->Enabled());
    EXPECT_EQ(board->m_currentUpperObjTrans, 1);
    EXPECT_EQ(ContainerOf(0), 0);
}

TEST_F(CourseTest, GroundReportsTheWorldXOfItsWalls)
{
    SceneObject* g = scene.CreateObject("Ground");
    g->GetTransform().SetPosition({10, 0, 0});
    SceneObject* left = scene.CreateObject("Left", &g->GetTransform());
    left->GetTransform().SetLocalPosition({-13, 0, 0});
    SceneObject* right = scene.CreateObject("Right", &g->GetTransform());
    right->GetTransform().SetLocalPosition({-7, 0, 0});
    auto* ground = g->AddComponent<ObjGround>();
    ground->m_wallLeft = Ref<SceneObject>(left);
    ground->m_wallRight = Ref<SceneObject>(right);
    float l = 0, r = 0;
    ground->GetWallX(l, r);
    EXPECT_FLOAT_EQ(l, -3.0f);
    EXPECT_FLOAT_EQ(r, 3.0f);
}

} // namespace
