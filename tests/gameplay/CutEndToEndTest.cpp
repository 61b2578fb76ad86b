// The game's own chainsaws swept through the game's own boards and pillars, with the real slicing
// coordinator and slicer in between: what the player sees after a blade pass, for either hand,
// both, two pillars side by side and a board standing at an angle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gameplay/GameplayRig.h"
#include "gameplay/ObjBoard.h"
#include "gameplay/ObjBoardPart.h"
#include "gameplay/ObjChainsaw.h"
#include "gameplay/ObjPillar.h"
#include "platform/core/MeshFilter.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

using namespace td;

namespace {

constexpr float DT = 1.0f / 60.0f;
using Names = std::set<std::string>;

// Both chainsaws where the runner carries them, without the runner.
const char* SAWS = R"({"name": "Saws", "children": [
  {"template": "Chara/Chainsaw", "name": "ChainsawL", "position": [-0.26, 0, 0],
   "overrides": [
     {"path": "", "components": [{"type": "ObjChainsaw", "m_handType": "Left", "m_cutBladeTemplate": "Chara/BladeCutL"}]},
     {"path": "Blade", "position": [-0.09, 0, 0], "rotation": [0, 0, 90]}]},
  {"template": "Chara/Chainsaw", "name": "ChainsawR", "position": [0.26, 0, 0]}]})";

// Height of the middle of what a piece draws, in the world.
float MeshMiddleY(SceneObject& o)
{
    auto* mf = o.GetComponent<MeshFilter>();
    if (!mf || !mf->Mesh() || mf->Mesh()->positions.empty()) return NAN;
    float lo = INFINITY, hi = -INFINITY;
    for (Vec3 p : mf->Mesh()->positions) {
        const float y = o.GetTransform().TransformPoint(p).y;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    return (lo + hi) * 0.5f;
}

bool AnyColliderOn(SceneObject& o)
{
    for (Collider* c : o.GetComponentsInChildren<Collider>(true))
        if (c->Enabled()) return true;
    return false;
}

// One course object as the player follows it through the pass: untouched, or cut into a piece
// that stays and a piece that goes.
struct Watched {
    Ref<SceneObject> upper, lower;
    int mostPieces = 1;
};

// A piece thrown on its own or a board's container, as it leaves.
struct Throw {
    Vec3 velocity;
    float spinZ = 0;  // about the z axis, a frame after the throw
};

struct CutTest : ::testing::Test {
    Scene scene{td::testing::GameProjectSettings()};
    td::testing::Services services{scene, {"Effect/CuttingSpark", "Effect/Landing", "Effect/Dash"}};
    SceneObject* saws = nullptr;
    std::map<std::string, Watched> watched;
    std::map<SceneObject*, Throw> throws;

    static void SetUpTestSuite()
    {
        Resources::SetProjectSettings(td::testing::GameProjectSettings());
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
    }

    // The chainsaws at (x, y, z) with only the hands asked for, both blades at `level`.
    void Hands(bool left, bool right, int level, Vec3 at)
    {
        saws = td::testing::SpawnJson(scene, SAWS, "Saws", at);
        scene.FindObject("ChainsawL")->SetActive(left);
        scene.FindObject("ChainsawR")->SetActive(right);
        scene.Step(DT);
        for (auto* c : saws->GetComponentsInChildren<ObjChainsaw>(true)) c->SetChainsawLevel(level, false);
    }
    void Watch(const std::string& name) { watched[name]; }

    bool Cutting() const
    {
        for (auto* c : saws->GetComponentsInChildren<ObjChainsaw>()) if (c->IsCutting()) return true;
        return false;
    }
    // The runner's pace with the finger held still: 0.06 a frame on the flat, and while a blade is
    // in wood 1.5 times that along the chainsaws' default tilt of 35 degrees up.
    void Pass(int frames)
    {
        for (int f = 0; f < frames; ++f) {
            const float up = 0.09f * std::sin(35.0f * 0.017453292f), ahead = 0.09f * std::cos(35.0f * 0.017453292f);
            const Vec3 step = Cutting() ? Vec3(0, up, ahead) : Vec3(0, 0, 0.06f);
            saws->GetTransform().SetPosition(saws->GetTransform().Position() + step);
            Frame();
        }
    }
    void Wait(float seconds)
    {
        for (int f = 0; f < int(seconds / DT); ++f) Frame();
    }
    void Frame()
    {
        scene.Step(DT);
        std::map<std::string, std::vector<SceneObject*>> pieces;
        for (ObjBase002* o : scene.FindObjectsOfType<ObjBase002>(true)) pieces[o->Object().Name()].push_back(&o->Object());
        for (auto& [name, w] : watched) {
            auto& p = pieces[name];
            w.mostPieces = std::max(w.mostPieces, static_cast<int>(p.size()));
            if (p.size() == 2 && !w.upper) {
                const bool firstHigher = MeshMiddleY(*p[0]) > MeshMiddleY(*p[1]);
                w.upper = Ref<SceneObject>(firstHigher ? p[0] : p[1]);
                w.lower = Ref<SceneObject>(firstHigher ? p[1] : p[0]);
            }
        }
        // A board's container that got its rigid body this frame, or a piece that went BlowUp, was
        // thrown this frame: its velocity is still the one it was given.
        scene.ForEachObject(true, [&](SceneObject& o) {
            Rigidbody* rb = o.GetComponent<Rigidbody>();
            const ObjBase002* piece = o.GetComponent<ObjBase002>();
            if (!rb || (piece ? !piece->IsBlowUp() : o.Name().rfind("Upper", 0) != 0)) return;
            auto it = throws.find(&o);
            if (it == throws.end()) throws[&o].velocity = rb->Velocity();
            else if (it->second.spinZ == 0) it->second.spinZ = rb->AngularVelocity().z;
        });
    }

    Names CutOnes() const
    {
        Names n;
        for (auto& [name, w] : watched) if (w.upper) n.insert(name);
        return n;
    }

    // What every cut object must look like once its top has left: the top off and flying with its
    // colliders off, the lower piece standing where it was; an object cut only once.
    void ExpectCutCleanly()
    {
        for (auto& [name, w] : watched) {
            SCOPED_TRACE(name);
            EXPECT_LE(w.mostPieces, 2) << "cut more than once";
            if (!w.upper) continue;
            ASSERT_TRUE(w.lower);
            EXPECT_TRUE(w.lower->ActiveInHierarchy());
            EXPECT_TRUE(AnyColliderOn(*w.lower.Get()));
            EXPECT_FALSE(AnyColliderOn(*w.upper.Get())) << "a cut-off top still in the way";
        }
    }
    void ExpectTopsHidden()
    {
        for (auto& [name, w] : watched) {
            if (!w.upper) continue;
            SCOPED_TRACE(name);
            EXPECT_FALSE(w.upper->ActiveInHierarchy()) << "a cut-off top is still there";
            EXPECT_TRUE(w.lower->ActiveInHierarchy());
        }
    }
};

// A BoardLow (ten planks 0.6 wide, P0 at x -2.7 to P9 at 2.7) 1 unit ahead of the blades.
TEST_F(CutTest, EveryPlankTheBladesCrossLosesItsTopAndTheTopsFlyInTheirBoardsGroups)
{
    struct Case {
        const char* name;
        bool left, right;
        float yaw;         // the board turned about the vertical
        float x;           // where the runner is across the course
        Names cut;         // the planks the blades cross; nothing else is cut
        std::vector<Names> groups;  // the tops that fly together, when the arrival order fixes them
    };
    const Case cases[] = {
        // The right blade crosses its planks from the lower index up: the farther plank's finish
        // takes the nearer one along.
        {"right_hand", false, true, 0, 0, {"P6", "P7"}, {{"P6", "P7"}}},
        // The left blade meets the higher index first; each finish finds the next plank already
        // done, so each top flies alone.
        {"left_hand", true, false, 0, 0, {"P2", "P3"}, {{"P2"}, {"P3"}}},
        {"both_hands", true, true, 0, 0, {"P2", "P3", "P6", "P7"}, {{"P2"}, {"P3"}, {"P6", "P7"}}},
        // Planks met one after another rather than together; the blades' tilt makes each entry
        // higher than the last.
        {"at_an_angle", true, true, 25, 0.1f, {"P2", "P3", "P4", "P5", "P6", "P7"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (SceneObject* r : std::vector<SceneObject*>(scene.RootObjects()))
            if (r->GetComponent<ObjBoard>() || r->Name() == "Saws") DestroyImmediate(r);
        watched.clear();
        throws.clear();
        SceneObject* board = td::testing::Spawn(scene, "Course/BoardLow", {0, 0, 1}, Quat::Euler(0, c.yaw, 0));
        for (int i = 0; i < 10; ++i) Watch(std::string("P") + std::to_string(i));
        Hands(c.left, c.right, 6, {c.x, 0.6f, 0});
        Pass(40);
        EXPECT_EQ(CutOnes(), c.cut);
        ExpectCutCleanly();

        std::map<SceneObject*, Names> containers;
        for (auto& [name, w] : watched) {
            if (!w.upper) {
                // Untouched: one whole plank, nothing thrown.
                auto* part = scene.FindObject(name)->GetComponent<ObjBoardPart>();
                EXPECT_EQ(part->m_state, ObjBase002::State::None) << name;
                continue;
            }
            Transform* parent = w.upper->GetTransform().Parent();
            ASSERT_TRUE(parent) << name;
            EXPECT_EQ(parent->Object().Name().rfind("Upper", 0), 0u) << name << " top is not in a container";
            containers[&parent->Object()].insert(name);
            EXPECT_EQ(w.lower->GetTransform().Parent(), &board->GetTransform()) << name;
        }
        std::vector<Names> groups;
        for (auto& [container, names] : containers) {
            groups.push_back(names);
            // The push of the side its planks stand on, and the spin that goes with it.
            auto sideOf = [&](const std::string& n) { return watched[n].lower->GetTransform().Position().x < c.x ? -1.0f : 1.0f; };
            const float side = sideOf(*names.begin());
            ASSERT_TRUE(throws.count(container)) << container->Name() << " never flew";
            const Throw& t = throws[container];
            EXPECT_TRUE(t.velocity == Vec3(1.2f * side, 5.4f, 9.0f)) << container->Name() << " " << ToString(t.velocity);
            EXPECT_LT(t.spinZ * side, 0.0f) << container->Name();
            for (const std::string& n : names) EXPECT_EQ(sideOf(n), side) << n;
        }
        for (auto& [o, t] : throws) {
            EXPECT_FALSE(o->GetComponent<ObjBase002>()) << o->Name() << " flew on its own";
            EXPECT_GT(o->GetTransform().ChildCount(), 0) << o->Name() << " flew empty";
        }
        if (!c.groups.empty()) {
            std::vector<Names> expected = c.groups;
            std::sort(groups.begin(), groups.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(groups, expected);
        }
        EXPECT_FALSE(board->GetTransform().Find("Wall")->Object().GetComponent<Collider>()->Enabled()) << "the way is shut";

        Wait(3.1f);
        ExpectTopsHidden();
    }
}

TEST_F(CutTest, TwoPillarsInOnePassBothLoseTheirTopsAndBothTopsGo)
{
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side > 0 ? "right_hand" : "left_hand");
        for (SceneObject* r : std::vector<SceneObject*>(scene.RootObjects()))
            if (r->GetComponent<ObjPillar>() || r->Name() == "Saws") DestroyImmediate(r);
        watched.clear();
        throws.clear();
        // 0.6 across, 3 tall, standing on y = 0 a hand's breadth apart, both within a level 8 blade.
        for (auto [name, x] : {std::pair{"Near", 0.75f}, std::pair{"Far", 1.4f}}) {
            td::testing::Spawn(scene, "Course/Pillar", {x * side, 1.5f, 1.0f})->SetName(name);
            Watch(name);
        }
        Hands(side < 0, side > 0, 8, {0, 0.9f, 0});
        Pass(30);
        EXPECT_EQ(CutOnes(), (Names{"Near", "Far"}));
        ExpectCutCleanly();
        for (auto& [name, w] : watched) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(throws.count(w.upper.Get()));
            EXPECT_TRUE(throws[w.upper.Get()].velocity == Vec3(side, 4.5f, 7.5f)) << ToString(throws[w.upper.Get()].velocity);
            EXPECT_LT(throws[w.upper.Get()].spinZ * side, 0.0f);
            EXPECT_FALSE(w.lower->GetComponent<Rigidbody>());
        }
        Wait(3.1f);
        ExpectTopsHidden();
    }
}

} // namespace

// The line a blade pass asks to cut along is two points, kept by the object asked: every plank and
// pillar of the game's templates has room for it from the start, so the request made as a blade
// comes out (in a running frame, whether it cuts or not) takes nothing from the heap.
TEST_F(CutTest, EveryCuttableObjectHasRoomForItsCutLineBeforeAnyPass)
{
    td::testing::Spawn(scene, "Course/BoardLow", {0, 0, 1});
    td::testing::Spawn(scene, "Course/Pillar", {3, 1.5f, 1});
    td::testing::Spawn(scene, "Course/PillarDanger", {-3, 1.5f, 1});
    int cuttable = 0;
    for (ObjBase002* o : scene.FindObjectsOfType<ObjBase002>(true)) {
        if (!o->m_slicer) continue;
        SCOPED_TRACE(o->Object().Name());
        ++cuttable;
        EXPECT_TRUE(o->m_sliceLinePos.empty());
        EXPECT_GE(o->m_sliceLinePos.capacity(), 2u);
    }
    EXPECT_GE(cuttable, 12) << "ten planks and two pillars";
}
