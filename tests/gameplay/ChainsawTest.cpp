// The chainsaw's cut test (ray sweep, entries per collider, the slice request once the blade is
// out), its sounds and sparks, and the blade hazards that cut the blade short.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gameplay/GameDefine.h"
#include "gameplay/GameplayRig.h"
#include "gameplay/ObjBase002.h"
#include "gameplay/ObjBoard.h"
#include "gameplay/ObjBoardPart.h"
#include "gameplay/ObjChainsaw.h"
#include "gameplay/ObjPillar.h"
#include "gameplay/PartChainsawBlade.h"
#include "gameplay/SlicableObject.h"
#include "gameplay/StageBounds.h"
#include "platform/anim/Animation.h"
#include "platform/physics/Collider.h"

using namespace td;
using td::testing::ShownLevel;
using SeID = GameDefine::SeID;
using CutState = ObjBase002::State;

namespace {

constexpr float DT = 1.0f / 60.0f;

// Makes protected lists of the chainsaw readable and is registered as a component in its own
// right, so the JSON below can name it as a type. Reflect names ObjChainsaw as the base, so the
// base's fields can be filled from that JSON.
class ChainsawProbe : public ObjChainsaw {
public:
    static void Reflect(TypeBuilder<ChainsawProbe>& t) { t.Base<ObjChainsaw>(); }
    using ObjChainsaw::m_cutBladeCollider;
    using ObjChainsaw::m_cuttingObjects;
    using ObjChainsaw::m_deleteObj;
    using ObjChainsaw::m_passingCheckTargetBoard;
};
TD_REGISTER_COMPONENT(ChainsawProbe)

// A right-hand chainsaw on its own: the blade points along +x from the chainsaw's origin, which is
// also the blade end the rays start from. Kinematic, so its blade triggers meet static hazards.
const char* CHAINSAW_JSON = R"({
  "name": "Chainsaw",
  "components": [
    {"type": "Rigidbody", "m_isKinematic": true, "m_useGravity": false},
    {"type": "ComponentTriggerEvents"},
    {"type": "ChainsawProbe", "m_handType": "Right", "m_blade": "Blade", "m_trgEvents": "",
     "m_cutBladeTemplate": "gameplay/Blade", "m_breakBladeTemplate": "gameplay/BreakBlade"}],
  "children": [{"template": "gameplay/Blade", "name": "Blade", "rotation": [0, 0, -90]}]
})";

// Members are built in this order and torn down in reverse: services needs a finished scene and is
// gone before it. SetUp steps no frame, so the first step a test makes is also the chainsaw's
// first frame.
struct ChainsawTest : ::testing::Test {
    td::testing::FixtureRoot root;
    Scene scene{td::testing::GameProjectSettings()};
    td::testing::Services services{scene};
    SceneObject* saw = nullptr;
    ChainsawProbe* chainsaw = nullptr;
    PartChainsawBlade* blade = nullptr;

    void SetUp() override
    {
        saw = td::testing::SpawnJson(scene, CHAINSAW_JSON, "Chainsaw", {0, 1, 0});
        chainsaw = saw->GetComponent<ChainsawProbe>();
        blade = chainsaw->GetBlade();
    }

    // A static course object with one box collider, sliceable.
    template <class T = ObjBase002>
    T* Target(const std::string& tag, Vec3 center, Vec3 size)
    {
        SceneObject* o = scene.CreateObject(tag);
        o->SetTag(tag);
        o->GetTransform().SetPosition(center);
        o->AddComponent<BoxCollider>()->SetSize(size);
        auto* slicable = o->AddComponent<SlicableObject>();
        T* obj = o->AddComponent<T>();
        // An object built by hand has no template to wire it, so the slicer reference is set here,
        // before the object's first frame.
        obj->m_slicer = Ref<SlicableObject>(slicable);
        return obj;
    }
    // One frame with the chainsaw placed at z (and y 1) beforehand.
    void FrameAt(float z)
    {
        saw->GetTransform().SetPosition({0, 1, z});
        scene.Step(DT);
    }
};

} // namespace

TEST_F(ChainsawTest, StartsAtLevelOneWithTheChainStill)
{
    scene.Step(DT);
    EXPECT_EQ(chainsaw->GetChainsawLevel(), 1);
    EXPECT_FALSE(chainsaw->IsCutting());
    // Level 1 reaches 0.325 + 0.125 = 0.45, so targets in the tests that keep this level must lie
    // within that distance of x 0.
    EXPECT_NEAR(blade->GetBladeLength(), 0.45f, 1e-5f);
    for (auto* a : saw->GetComponentsInChildren<Animation>(true)) EXPECT_FALSE(a->IsPlaying());
}

TEST_F(ChainsawTest, ABoardIsCutOnceTheBladeHasComeOut)
{
    ObjBase002* board = Target("Board", {0.2f, 1, 1.1f}, {0.2f, 2, 0.2f});  // z 1.0 .. 1.2
    FrameAt(0.5f);
    FrameAt(0.8f);
    EXPECT_FALSE(chainsaw->IsCutting());

    FrameAt(1.1f);  // sub-steps at 0.875, 0.95, 1.025, 1.1: in from 1.025
    EXPECT_TRUE(chainsaw->IsCutting());
    EXPECT_EQ(board->m_state, CutState::Slicing);
    ASSERT_EQ(chainsaw->m_cuttingObjects.size(), 1u);
    EXPECT_EQ(chainsaw->m_cuttingObjects[0].second.hitPos.size(), 2u) << "one point per sub-step that hit";
    for (SeID id : {SeID::CutBoard1, SeID::CutBoard2, SeID::CutBoard3}) EXPECT_EQ(services.LoopUsers(id), 1);

    FrameAt(1.15f);
    FrameAt(1.19f);
    EXPECT_TRUE(board->m_sliceLinePos.empty()) << "no request while the blade is inside";
    ASSERT_EQ(chainsaw->m_cuttingObjects.size(), 1u);

    // The move from 1.19 to 1.5 has sub-steps of 0.0775, so the first one, at 1.2675, is already
    // behind the board's far side at 1.2.
    FrameAt(1.5f);  // every sub-step misses
    EXPECT_FALSE(chainsaw->IsCutting());
    ASSERT_EQ(board->m_sliceLinePos.size(), 2u);
    // From where the blade went in, moved across to the blade end, to where the blade end is now.
    EXPECT_EQ(board->m_sliceLinePos[0], Vec3(0, 1, 1.025f));
    // The line ends at the blade's place in the frame that finished the cut, z 1.5, not at the
    // board's far side at 1.2.
    EXPECT_EQ(board->m_sliceLinePos[1], Vec3(0, 1, 1.5f));
    EXPECT_EQ(board->m_sliceDirVec, Vec3(1, 0, 0));
    EXPECT_GT(board->m_sliceId, 0);
    for (SeID id : {SeID::CutBoard1, SeID::CutBoard2, SeID::CutBoard3}) EXPECT_EQ(services.LoopUsers(id), 0);
}

// The boards being passed, the hazards met and the debris made are kept through the attempt: the
// stage's counts give them their room before the run, one entry per board, per hazard collider
// and per debris piece (one for each hazard collider and dangerous pillar).
TEST_F(ChainsawTest, TheStageCountsGiveTheKeptListsTheirRoom)
{
    StageBounds stage;
    stage.boards = 7;
    stage.hazardColliders = 5;
    stage.dangerPillars = 3;
    chainsaw->ReserveForStage(stage);
    EXPECT_GE(chainsaw->m_passingCheckTargetBoard.capacity(), 7u);
    EXPECT_GE(chainsaw->m_cutBladeCollider.capacity(), 5u);
    EXPECT_GE(chainsaw->m_deleteObj.capacity(), 8u);
}

TEST_F(ChainsawTest, RaysSweepThePathInQuarters)
{
    // Sets the start of the sweep; the boards are placed afterwards, so the long jump to 10 cannot
    // meet them.
    FrameAt(10.0f);
    // Thin boards: the four sub-steps of a move from 10 to 10.4 meet only those on them.
    std::vector<std::pair<float, ObjBase002*>> boards;
    // Each board is 0.01 thick against a sub-step of 0.1, so the ones at 10.05 and 10.15 fall
    // between two rays.
    for (float z : {10.05f, 10.1f, 10.15f, 10.2f, 10.3f, 10.4f}) boards.emplace_back(z, Target("Board", {0.2f, 1, z}, {0.2f, 2, 0.01f}));
    FrameAt(10.4f);
    for (auto& [z, board] : boards) {
        // Exact float comparison works here because z is the same literal, stored and read back
        // without arithmetic.
        const bool onStep = z == 10.1f || z == 10.2f || z == 10.3f || z == 10.4f;
        EXPECT_EQ(board->m_state == CutState::Slicing, onStep) << "board at " << z;
    }
    EXPECT_EQ(chainsaw->m_cuttingObjects.size(), 4u);
}

TEST_F(ChainsawTest, OnlyCuttableTagsWithASliceableObjectAreFollowed)
{
    struct Case {
        const char* tag;
        bool cut;
    };
    const Case cases[] = {{"Enemy", true}, {"Pillar", true}, {"Pillar_Danger", true}, {"Board", true},
                          {"Untagged", false}, {"Pillar ", false}, {"pillar", false}, {"Wall", false}};
    std::vector<ObjBase002*> targets;
    // The boxes stand in a row along the blade, 0.02 wide and 0.045 apart. The eight cases end at
    // x 0.335, and the sliced and bare ones at 0.38 and 0.42 still fit inside the 0.45 of a level
    // 1 blade. Out of reach, a target would stay uncut whatever its tag.
    float x = 0.02f;
    for (const Case& c : cases) {
        targets.push_back(Target(c.tag, {x, 1, 1.0f}, {0.02f, 2, 0.2f}));
        x += 0.045f;
    }
    // Already cut through: skipped.
    ObjBase002* sliced = Target("Board", {x, 1, 1.0f}, {0.02f, 2, 0.2f});
    sliced->SetSliced();
    // Tagged, but nothing to cut on it or above it.
    SceneObject* bare = scene.CreateObject("bare");
    bare->SetTag("Board");
    bare->GetTransform().SetPosition({x + 0.04f, 1, 1.0f});
    bare->AddComponent<BoxCollider>()->SetSize({0.02f, 2, 0.2f});

    FrameAt(0.8f);
    FrameAt(1.0f);
    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ(targets[i]->m_state == CutState::Slicing, cases[i].cut) << "tag '" << cases[i].tag << "'";
    EXPECT_EQ(sliced->m_state, CutState::Sliced);
    // One entry for each of the four cuttable rows. They stand one behind another along the blade,
    // so a hit on the nearest must not hide the rest.
    EXPECT_EQ(chainsaw->m_cuttingObjects.size(), 4u);
}

TEST_F(ChainsawTest, TwoCollidersOfOnePillarMakeTwoEntriesAndTwoSounds)
{
    SceneObject* pillarObj = scene.CreateObject("Pillar");
    pillarObj->GetTransform().SetPosition({0, 1, 1.0f});
    auto* slicable = pillarObj->AddComponent<SlicableObject>();
    auto* pillar = pillarObj->AddComponent<ObjPillar>();
    pillar->m_slicer = Ref<SlicableObject>(slicable);
    // The tagged colliders sit on children while the sliceable object is on their parent, so the
    // chainsaw has to look upwards from what it hits.
    for (float x : {0.15f, 0.3f}) {
        SceneObject* part = scene.CreateObject("Part", &pillarObj->GetTransform());
        part->SetTag("Pillar");
        part->GetTransform().SetLocalPosition({x, 0, 0});
        part->AddComponent<BoxCollider>()->SetSize({0.1f, 2, 0.2f});
    }
    FrameAt(0.8f);
    FrameAt(1.0f);
    EXPECT_EQ(chainsaw->m_cuttingObjects.size(), 2u);
    EXPECT_EQ(services.OneShots(SeID::CutPole), 2);
    EXPECT_EQ(services.LoopUsers(SeID::CutBoard1), 0) << "pillars play no board loops";

    FrameAt(1.5f);
    EXPECT_FALSE(chainsaw->IsCutting());
    // Both entries finish in the same frame, yet the pillar ends up with one line of two points
    // rather than four.
    EXPECT_EQ(pillar->m_sliceLinePos.size(), 2u);
    EXPECT_GT(pillar->m_sliceId, 0);
}

TEST_F(ChainsawTest, ALostBladeCompletesEveryCutAtOnce)
{
    ObjBase002* near = Target("Board", {0.15f, 1, 1.0f}, {0.1f, 2, 2});
    ObjBase002* far = Target("Board", {0.35f, 1, 1.0f}, {0.1f, 2, 2});
    FrameAt(0.5f);
    FrameAt(0.6f);
    ASSERT_EQ(chainsaw->m_cuttingObjects.size(), 2u);

    chainsaw->AddChainsawLevel(-1);
    EXPECT_TRUE(chainsaw->IsBladeLost());
    FrameAt(0.7f);  // still inside both, but no ray is cast
    EXPECT_FALSE(chainsaw->IsCutting());
    EXPECT_EQ(near->m_sliceLinePos.size(), 2u);
    EXPECT_EQ(far->m_sliceLinePos.size(), 2u);
    // A lost blade ends the cuts at the blade end's current place, though z 0.7 is still well
    // inside both boards, which reach from 0 to 2.
    EXPECT_EQ(near->m_sliceLinePos[1], Vec3(0, 1, 0.7f));
}

TEST_F(ChainsawTest, SparksShowAtTheLatestHitAboutEveryTenthOfASecond)
{
    Target("Board", {0.2f, 1, 3.0f}, {0.2f, 2, 4.0f});  // z 1 .. 5
    FrameAt(0.5f);
    std::vector<int> sparkFrames;
    int lastId = services.effects->m_effectUniqueId;
    // The 40 frames run from z 1.05 to 3.0, inside the board throughout, so the cut is not
    // interrupted and the gaps depend on the spark timer alone.
    float z = 1.05f;
    for (int frame = 0; frame < 40; ++frame, z += 0.05f) {
        FrameAt(z);
        if (services.effects->m_effectUniqueId == lastId) continue;
        EXPECT_EQ(services.effects->m_effectUniqueId, lastId + 1) << "one spark per entry";
        lastId = services.effects->m_effectUniqueId;
        sparkFrames.push_back(frame);
        // The counter already stands one past the spark just made, so that spark is found under
        // the id before it.
        SceneObject* spark = services.effects->GetEffect(lastId - 1);
        ASSERT_NE(spark, nullptr);
        // x 0.1 is the board's face towards the hand, where the ray enters, and z belongs to the
        // frame's last sub-step, not to the first that hit.
        EXPECT_EQ(spark->GetTransform().Position(), Vec3(0.1f, 1, z));
    }
    ASSERT_GE(sparkFrames.size(), 5u);
    EXPECT_EQ(sparkFrames[0], 0) << "the first cutting frame sparks";
    for (size_t i = 1; i < sparkFrames.size(); ++i) {
        const int gap = sparkFrames[i] - sparkFrames[i - 1];
        // A tenth of a second is 6 frames at 60 a second; adding up rounded frame times can push
        // the spark into the seventh.
        EXPECT_TRUE(gap == 6 || gap == 7) << "gap " << gap;
    }
}

struct HazardTest : ChainsawTest {
    SceneObject* hazard = nullptr;

    void SetUp() override
    {
        ChainsawTest::SetUp();
        scene.Step(DT);  // the contact root wires its children before its first frame
        chainsaw->SetChainsawLevel(14);  // top cap at x 2.075
    }
    // A thin static blade hazard across the blade, from x to x + 0.01.
    void PlaceHazard(float x)
    {
        // One hazard is made and then moved, because the chainsaw remembers the colliders that
        // have cut it: a new object would count as a new hazard.
        if (!hazard) {
            hazard = scene.CreateObject("Sword");
            hazard->SetTag("Sword");
            hazard->AddComponent<BoxCollider>()->SetSize({0.01f, 1, 1});
        }
        hazard->GetTransform().SetPosition({x + 0.005f, 1, 0});
    }
    PartChainsawBlade* Piece() const
    {
        // The list keeps thrown pieces in order, so the last one is the latest; null means nothing
        // has been cut off yet.
        if (chainsaw->m_deleteObj.empty()) return nullptr;
        return chainsaw->m_deleteObj.back()->GetComponent<PartChainsawBlade>();
    }
};

TEST_F(HazardTest, CutsTheLevelsBetweenItAndTheBladesEndAndThrowsThemOff)
{
    // About 1.3 / 0.125 = 10.4 counts as 10 whole steps, so level 14 drops to 4 and the thrown
    // piece shows the 10 that are missing.
    PlaceHazard(0.765f);  // nearest face 1.31 from the top cap: 10 steps
    scene.StepFrames(2);
    EXPECT_EQ(chainsaw->GetChainsawLevel(), 4);
    EXPECT_EQ(ShownLevel(*blade), 4);
    ASSERT_NE(Piece(), nullptr);
    EXPECT_EQ(ShownLevel(*Piece()), 10);
    EXPECT_EQ(chainsaw->m_cutBladeCollider.size(), 1u);

    // Contact ends and begins again: the same hazard does not cut twice.
    saw->GetTransform().SetPosition({0, 1, 5});
    // Two frames away let the contact end; without them the return would not be a new contact and
    // the check would prove nothing.
    scene.StepFrames(2);
    saw->GetTransform().SetPosition({0, 1, 0});
    scene.StepFrames(2);
    EXPECT_EQ(chainsaw->GetChainsawLevel(), 4);
    EXPECT_EQ(chainsaw->m_deleteObj.size(), 1u);
}

TEST_F(HazardTest, ATouchWithinOneStepOfTheEndIsForgotten)
{
    // About half a step is rounded down to no levels, so no piece is thrown and the hazard is not
    // kept in m_cutBladeCollider; staying listed there would stop its later cut.
    PlaceHazard(2.0f);  // 0.065 from the top cap
    scene.StepFrames(2);
    EXPECT_EQ(chainsaw->GetChainsawLevel(), 14);
    EXPECT_TRUE(chainsaw->m_cutBladeCollider.empty());
    EXPECT_TRUE(chainsaw->m_deleteObj.empty());

    PlaceHazard(0.765f);  // the same hazard may cut later
    scene.StepFrames(2);
    EXPECT_EQ(chainsaw->GetChainsawLevel(), 4);
}

TEST_F(HazardTest, TheCutOffEndNeverShowsMoreThanTheBladeHad)
{
    chainsaw->SetChainsawLevel(4);  // top cap at 0.825
    // About 0.72 from the top cap is 5 whole steps, one more than the blade has. The level stops
    // at 0 and the piece shows 4, the levels really lost.
    PlaceHazard(0.1f);              // 5 steps from the top cap, touching the first segment
    scene.StepFrames(2);
    EXPECT_EQ(chainsaw->GetChainsawLevel(), 0);
    EXPECT_TRUE(chainsaw->IsBladeLost());
    ASSERT_NE(Piece(), nullptr);
    EXPECT_EQ(ShownLevel(*Piece()), 4);
}

TEST_F(ChainsawTest, RemovalTakesTheDebrisAlong)
{
    scene.Step(DT);
    chainsaw->SetChainsawLevel(6);
    chainsaw->BreakBlade();  // no runner: nothing evens the levels out
    EXPECT_EQ(chainsaw->GetChainsawLevel(), 3);
    ASSERT_EQ(chainsaw->m_deleteObj.size(), 1u);
    // The list goes away with the chainsaw, so the reference is copied out first; it turns false
    // once the debris is destroyed.
    Ref<SceneObject> debris = chainsaw->m_deleteObj[0];
    scene.Destroy(saw);
    scene.StepFrames(2);
    EXPECT_FALSE(debris);
}

TEST_F(ChainsawTest, ABoardIsWatchedFromItsFirstHitUntilTheBladeIsPastIt)
{
    SceneObject* boardObj = scene.CreateObject("Board");
    auto* board = boardObj->AddComponent<ObjBoard>();
    for (float x : {0.15f, 0.3f}) {  // two parts of one board, met together
        SceneObject* partObj = scene.CreateObject("Part", &boardObj->GetTransform());
        partObj->SetTag("Board");
        partObj->GetTransform().SetPosition({x, 1, 1.1f});
        partObj->AddComponent<BoxCollider>()->SetSize({0.1f, 2, 0.2f});
        auto* part = partObj->AddComponent<ObjBoardPart>();
        SceneObject* front = scene.CreateObject("Front", &partObj->GetTransform());
        front->GetTransform().SetLocalPosition({0, 0, 0.2f});  // z 1.3
        part->frontTrans = Ref<SceneObject>(front);
        board->m_parts.emplace_back(part);
    }
    FrameAt(0.9f);
    EXPECT_TRUE(chainsaw->m_passingCheckTargetBoard.empty());
    FrameAt(1.1f);
    // The parts are hit separately but belong to the same ObjBoard, and the list holds boards, so
    // there is one entry.
    ASSERT_EQ(chainsaw->m_passingCheckTargetBoard.size(), 1u) << "listed once for both parts";
    // The watch goes by the front marker at z 1.3, not by the colliders: they end at 1.2, which
    // the blade has passed, and the board stays listed.
    FrameAt(1.25f);
    EXPECT_EQ(chainsaw->m_passingCheckTargetBoard.size(), 1u) << "not yet past its front";
    FrameAt(1.35f);
    EXPECT_TRUE(chainsaw->m_passingCheckTargetBoard.empty());
}
