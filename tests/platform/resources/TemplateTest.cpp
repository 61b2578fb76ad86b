/*
 * Writes small JSON templates into a temporary assets folder, loads them through Resources and
 * checks the object trees, the copies made from them and the exact messages for broken input. The
 * component types declared here are registered under the names the JSON uses, and their reflected
 * fields drive loading, reference resolving and copying alike. The root folder, project settings
 * and cache behind Resources are shared by the process, so the fixture sets the first two before
 * each test and empties the cache after it. A test that rewrites a file under the same path also
 * clears the cache before loading again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Clone.h"
#include "platform/core/Scene.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Reflect.h"
#include "platform/resources/Resources.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

// The values have a gap, so reading "Angry" as its position in the list would give 1 instead of 3
// and be noticed.
enum class Mood { Calm = 0, Angry = 3 };

// A plain struct, not a component. Its reference sits inside a list element, so both path
// resolving and copy remapping have to descend into lists of structs to reach it.
struct Slot {
    static void Reflect(StructBuilder<Slot>& s)
    {
        s.Field("m_label", &Slot::m_label);
        s.Field("m_target", &Slot::m_target);
    }
    std::string m_label;
    Ref<SceneObject> m_target;
};

class Part : public Component {
public:
    static void Reflect(TypeBuilder<Part>& t) { t.Field("m_weight", &Part::m_weight); }
    // The default differs from the weights most tests write, which shows whether a value came from
    // the JSON.
    float m_weight = 1.0f;
};

class Holder : public Component {
public:
    // The strings are the JSON keys. A key that is not registered here is refused on load, so a
    // new field needs its own line to be readable.
    static void Reflect(TypeBuilder<Holder>& t)
    {
        t.Field("m_count", &Holder::m_count);
        t.Field("m_flag", &Holder::m_flag);
        t.Field("m_name", &Holder::m_name);
        t.Field("m_mood", &Holder::m_mood);
        t.Field("m_offset", &Holder::m_offset);
        t.Field("m_turn", &Holder::m_turn);
        t.Field("m_colour", &Holder::m_colour);
        t.Field("m_other", &Holder::m_other);
        t.Field("m_part", &Holder::m_part);
        t.Field("m_parts", &Holder::m_parts);
        t.Field("m_slots", &Holder::m_slots);
        t.Field("m_prefab", &Holder::m_prefab);
    }
    int m_count = 0;
    bool m_flag = false;
    std::string m_name;
    Mood m_mood = Mood::Calm;
    Vec3 m_offset;
    Quat m_turn;
    Rgba m_colour;
    Ref<SceneObject> m_other;
    // In JSON this is the path of an object, and loading picks the Part on that object. An object
    // without a Part is an error.
    Ref<Part> m_part;
    std::vector<Ref<Part>> m_parts;
    std::vector<Slot> m_slots;
    // Holds a resource path without ".json". A loaded reference also keeps its template from being
    // unloaded.
    AssetRef<Template> m_prefab;
};

class DerivedHolder : public Holder {
public:
    static void Reflect(TypeBuilder<DerivedHolder>& t)
    {
        // Brings in the fields of Holder. Without it "m_count" on a DerivedHolder would be an
        // unknown field.
        t.Base<Holder>();
        t.Field("m_extra", &DerivedHolder::m_extra);
    }
    int m_extra = 0;
};

// Counts creation hooks, to show when a copy has come alive.
class Hooked : public Component {
public:
    static void Reflect(TypeBuilder<Hooked>&) {}
    void OnCreate() override { ++created; }
    // Shared by all instances and not reset by the fixture, so a test sets it to zero before
    // counting.
    static inline int created = 0;
};

} // namespace

// The registered names are the "type" strings in the JSON. The enum's names are also listed, in
// this order, in the message for an unknown value.
TD_REGISTER_COMPONENT(Part)
TD_REGISTER_COMPONENT(Hooked)
TD_REGISTER_COMPONENT(Holder)
TD_REGISTER_COMPONENT(DerivedHolder)
TD_REGISTER_ENUM(Mood, {"Calm", 0}, {"Angry", 3})

namespace {

struct TemplateTest : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // The test's name is part of the folder, so tests of this fixture don't meet in one place.
        dir = fs::temp_directory_path() / ("td_tpl_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "assets");
        Resources::SetRoot((dir / "assets").string());
        ProjectSettings s = ProjectSettings::Default();
        // Tags missing from the settings are refused, so "Board" has to be added before a template
        // uses it.
        s.tags.push_back("Board");
        Resources::SetProjectSettings(s);
    }
    void TearDown() override
    {
        // Several tests write a "Root" of their own, and a cached one would be served to the next
        // test.
        Resources::ClearCache();
        fs::remove_all(dir);
    }
    // Takes a resource path, as Load does, adds the extension and creates folders for paths such
    // as "Parts/Pair". An existing file is replaced.
    void Write(const std::string& path, const std::string& text)
    {
        fs::path f = dir / "assets" / (path + ".json");
        fs::create_directories(f.parent_path());
        std::ofstream(f) << text;
    }
    // Returns the message of a failed load, or "(loaded)" on success, so one comparison covers
    // both outcomes. Exceptions other than LoadError pass through and fail the test.
    std::string ErrorOf(const std::string& path)
    {
        try {
            Resources::LoadOrThrow(path);
        } catch (const LoadError& e) {
            return e.what();
        }
        return "(loaded)";
    }
};

} // namespace

TEST_F(TemplateTest, LoadsEveryFieldKindAndResolvesPaths)
{
    Write("Piece", R"({"name": "Piece", "components": [{"type": "Part", "m_weight": 9}]})");
    // Reference paths start at the root of the file: "A/B" is the grandchild and "" the root
    // itself.
    Write("Root", R"({
      "name": "Root", "tag": "Board", "layer": "Ignore Raycast", "position": [1, 2, 3], "rotation": [0, 90, 0],
      "components": [{"type": "DerivedHolder", "m_count": 4, "m_flag": true, "m_name": "x", "m_mood": "Angry",
        "m_offset": [1, 0, 0], "m_turn": [0, 0, 0, 1], "m_colour": "#FF000080", "m_other": "A/B",
        "m_part": "A", "m_parts": ["A", "A/B"], "m_slots": [{"m_label": "s", "m_target": ""}],
        "m_prefab": "Piece", "m_extra": 7}],
      "children": [{"name": "A", "components": [{"type": "Part"}],
                    "children": [{"name": "B", "active": false, "components": [{"type": "Part", "m_weight": 2}]}]}]
    })");
    auto tpl = Resources::Load<Template>("Root");
    ASSERT_TRUE(tpl) << Resources::LastError();
    SceneObject* root = tpl->Root();
    EXPECT_EQ(root->Tag(), "Board");
    // The layer is given by name and stored as its index in the default settings.
    EXPECT_EQ(root->Layer(), 2);
    EXPECT_EQ(root->GetTransform().LocalPosition(), Vec3(1, 2, 3));
    auto* h = root->GetComponent<DerivedHolder>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_count, 4);
    EXPECT_TRUE(h->m_flag);
    EXPECT_EQ(h->m_mood, Mood::Angry);
    EXPECT_EQ(h->m_extra, 7);
    // The last two hex digits are alpha: 80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(h->m_colour.a, 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(h->m_other.Get(), &root->GetTransform().Find("A/B")->Object());
    EXPECT_EQ(h->m_part.Get(), root->GetTransform().Find("A")->Object().GetComponent<Part>());
    ASSERT_EQ(h->m_parts.size(), 2u);
    // B is inactive, yet references to it and its Part resolve as usual.
    EXPECT_EQ(h->m_parts[1]->m_weight, 2.0f);
    EXPECT_EQ(h->m_slots[0].m_target.Get(), root);
    ASSERT_TRUE(h->m_prefab);
    EXPECT_EQ(h->m_prefab->Root()->GetComponent<Part>()->m_weight, 9.0f);
}

TEST_F(TemplateTest, CopyRemapsInsideRefsAndKeepsOutsideOnes)
{
    Write("Root", R"({"name": "Root", "components": [{"type": "Holder", "m_other": "A", "m_part": "A",
                      "m_slots": [{"m_target": "A"}]}],
                      "children": [{"name": "A", "components": [{"type": "Part"}]}]})");
    auto tpl = Resources::Load<Template>("Root");
    ASSERT_TRUE(tpl) << Resources::LastError();
    Scene scene;
    SceneObject* outside = scene.CreateObject("outside");
    auto* outsidePart = outside->AddComponent<Part>();
    SceneObject* copy = scene.Instantiate(*tpl->Root());
    auto* h = copy->GetComponent<Holder>();
    // Taken from the copy, so the checks fail if a reference still points at the A of the
    // template.
    SceneObject* a = &copy->GetTransform().Find("A")->Object();
    EXPECT_EQ(h->m_other.Get(), a);
    EXPECT_EQ(h->m_part.Get(), a->GetComponent<Part>());
    EXPECT_EQ(h->m_slots[0].m_target.Get(), a);
    EXPECT_TRUE(h->m_prefab.path.empty());

    // These two now point outside the tree being copied, while the slot still points at the A
    // inside it. The second copy must therefore keep the first two and move the third to its own
    // A.
    h->m_other = Ref<SceneObject>(outside);
    h->m_part = Ref<Part>(outsidePart);
    SceneObject* second = scene.Instantiate(*copy);
    auto* h2 = second->GetComponent<Holder>();
    EXPECT_EQ(h2->m_other.Get(), outside);
    EXPECT_EQ(h2->m_part.Get(), outsidePart);
    EXPECT_EQ(h2->m_slots[0].m_target.Get(), &second->GetTransform().Find("A")->Object());
}

TEST_F(TemplateTest, ACopyMadeAnObjectAtATimeIsTheOneInstantiateMakesAndComesAliveWhenAdopted)
{
    // The root refers to objects copied in later steps, so references are only right once remapped.
    Write("Root", R"({"name": "Root", "components": [{"type": "Holder", "m_other": "C/D", "m_part": "A/B",
                      "m_parts": ["A", "C/D"]}],
                      "children": [{"name": "A", "components": [{"type": "Part"}, {"type": "Hooked"}],
                                    "children": [{"name": "B", "components": [{"type": "Part"}]}]},
                                   {"name": "C", "children": [{"name": "D", "components": [{"type": "Part"},
                                                                                         {"type": "Hooked"}]}]}]})");
    auto tpl = Resources::Load<Template>("Root");
    ASSERT_TRUE(tpl) << Resources::LastError();
    Scene scene;
    // Reset after the template has loaded, so what is counted comes from copying and adopting.
    Hooked::created = 0;
    TreeCopier copier(*tpl->Root());
    // Starts at 1 because the call that returns true ends the loop without being counted. The tree
    // has five objects, so at one object a step at least five calls are needed.
    int steps = 1;
    while (!copier.Step(1)) ++steps;
    EXPECT_GE(steps, 5) << "one object a step, then the references";
    EXPECT_TRUE(scene.RootObjects().empty()) << "nothing of it is in the scene before it is adopted";
    EXPECT_EQ(Hooked::created, 0);

    // Finish is called once Step has returned true. Adopting the result puts it into the scene and
    // runs the creation hooks.
    SceneObject* copy = scene.Adopt(copier.Finish());
    ASSERT_NE(copy, nullptr);
    // A and D each carry a Hooked. This is checked before Instantiate makes a second tree, which
    // would raise the count.
    EXPECT_EQ(Hooked::created, 2);
    SceneObject* fresh = scene.Instantiate(*tpl->Root());
    // Flattens a tree into "name/number of components" strings in visiting order, parents before
    // children, so a single comparison covers structure, order and component counts. Returning
    // true continues the walk.
    auto names = [](SceneObject* root) {
        std::vector<std::string> out;
        root->VisitTree(true, [&](const SceneObject& o) {
            out.push_back(o.Name() + "/" + std::to_string(o.Components().size()));
            return true;
        });
        return out;
    };
    EXPECT_EQ(names(copy), names(fresh));
    EXPECT_EQ(names(copy), (std::vector<std::string>{"Root/1", "A/2", "B/1", "C/0", "D/2"}));
    auto* h = copy->GetComponent<Holder>();
    SceneObject* d = &copy->GetTransform().Find("C/D")->Object();
    EXPECT_EQ(h->m_other.Get(), d);
    EXPECT_EQ(h->m_part.Get(), copy->GetTransform().Find("A/B")->Object().GetComponent<Part>());
    ASSERT_EQ(h->m_parts.size(), 2u);
    // D is copied after the root that refers to it, so this holds only if entries of reference
    // lists are remapped too.
    EXPECT_EQ(h->m_parts[1].Get(), d->GetComponent<Part>());
}

TEST_F(TemplateTest, NestedInstancesWithOverrides)
{
    Write("Parts/Pair", R"({"name": "Pair", "children": [
        {"name": "L", "components": [{"type": "Part", "m_weight": 1}]},
        {"name": "R", "components": [{"type": "Part", "m_weight": 1}]}]})");
    // The path "Second/R" reaches into a placed template. An override's path starts at the root of
    // the placed instance, while "components" beside "template" go on that root itself.
    Write("Stage", R"({"name": "Stage", "components": [{"type": "Holder", "m_part": "Second/R"}], "children": [
        {"template": "Parts/Pair", "name": "First", "position": [0, 0, 10]},
        {"template": "Parts/Pair", "name": "Second", "position": [0, 0, 20],
         "overrides": [{"path": "R", "active": false, "components": [{"type": "Part", "m_weight": 5}]}],
         "components": [{"type": "Part", "m_weight": 3}]}]})");
    auto tpl = Resources::Load<Template>("Stage");
    ASSERT_TRUE(tpl) << Resources::LastError();
    Scene scene;
    SceneObject* s = scene.Instantiate(*tpl->Root());
    Transform* second = s->GetTransform().Find("Second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Position(), Vec3(0, 0, 20));
    // The override changes the Part already on R from 1 to 5. First was placed from the same file
    // and keeps 1, so overrides belong to one instance.
    EXPECT_EQ(second->Find("R")->Object().GetComponent<Part>()->m_weight, 5.0f);
    EXPECT_FALSE(second->Find("R")->Object().ActiveSelf());
    EXPECT_EQ(s->GetTransform().Find("First/R")->Object().GetComponent<Part>()->m_weight, 1.0f);
    EXPECT_EQ(second->Object().GetComponent<Part>()->m_weight, 3.0f);
    EXPECT_EQ(s->GetComponent<Holder>()->m_part.Get(), second->Find("R")->Object().GetComponent<Part>());
}

TEST_F(TemplateTest, BrokenTemplatesAreRefusedWithOneClearMessage)
{
    // Each file places the other. The last entry of the cycle message is the template met a second
    // time, and every file on the way adds its own prefix.
    Write("Loop/A", R"({"children": [{"template": "Loop/B"}]})");
    Write("Loop/B", R"({"children": [{"template": "Loop/A"}]})");
    // Messages give the file, then a JSON pointer to the faulty value. In the "Parts/P2" case the
    // two empty paths before it resolve because "" is the root, which has a Part, and not the
    // child holding the list, so the error lands on index 2. 1e400 is too large for a double and
    // fails in parsing, without a pointer; 1e300 parses and is refused later at /position/0.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"name": "x",})", "assets/T.json: line 1, column 14: syntax error"},
        {R"({"components": [{"type": "Nope"}]})", "assets/T.json: /components/0/type: unknown component 'Nope'"},
        {R"({"components": [{"type": "Part", "m_wieght": 1}]})", "assets/T.json: /components/0/m_wieght: unknown field 'm_wieght' of Part"},
        {R"({"components": [{"type": "Part", "m_weight": "heavy"}]})", "assets/T.json: /components/0/m_weight: expected a number, found a string"},
        {R"({"components": [{"type": "Holder", "m_count": 1.5}]})", "assets/T.json: /components/0/m_count: expected an integer, found a number"},
        {R"({"components": [{"type": "Holder", "m_mood": "Sad"}]})", "assets/T.json: /components/0/m_mood: unknown Mood value 'Sad' (expected one of Calm, Angry)"},
        {R"({"components": [{"type": "Part"}], "children": [{}, {}, {}, {}, {"components": [{"type": "Holder", "m_parts": ["", "", "Parts/P2"]}]}]})",
         "assets/T.json: /children/4/components/0/m_parts/2: no object at path 'Parts/P2'"},
        {R"({"components": [{"type": "Holder", "m_part": ""}]})", "assets/T.json: /components/0/m_part: no Part on the object at path ''"},
        {R"({"components": [{"type": "Holder", "m_offset": [1, 2]}]})", "assets/T.json: /components/0/m_offset: expected [x, y, z], found an array"},
        {R"({"tag": "Boadr"})", "assets/T.json: /tag: unknown tag 'Boadr'"},
        {R"({"layer": "Nowhere"})", "assets/T.json: /layer: unknown layer 'Nowhere'"},
        {R"({"position": [1e400, 0, 0]})", "assets/T.json: number overflow parsing '1e400'"},
        {R"({"position": [1e300, 0, 0]})", "assets/T.json: /position/0: number out of range"},
        {R"({"colour": 1})", "assets/T.json: /colour: unknown key 'colour'"},
        {R"({"children": [{"template": "Missing"}]})", "assets/T.json: /children/0/template: cannot place 'Missing': no resource at path 'Missing' under assets"},
        {R"({"children": [{"template": "Loop/A"}]})",
         "assets/T.json: /children/0/template: cannot place 'Loop/A': assets/Loop/A.json: /children/0/template: cannot place 'Loop/B': assets/Loop/B.json: /children/0/template: cannot place 'Loop/A': assets/Loop/A.json: cycle of nested templates: T -> Loop/A -> Loop/B -> Loop/A"},
        {R"({"components": [{"type": "Holder", "m_prefab": "Missing"}]})", "assets/T.json: /components/0/m_prefab: cannot load 'Missing': no resource at path 'Missing' under assets"},
    };
    for (auto& c : cases) {
        Write("T", c.json);
        // The same path is rewritten for each case, so nothing loaded earlier may answer for it.
        Resources::ClearCache();
        std::string err = ErrorOf("T");
        // For a syntax error only the start is compared, leaving the parser's own wording free.
        // Column 14 in that case is the closing brace after the stray comma.
        if (std::string(c.message).find("syntax error") != std::string::npos)
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        else
            EXPECT_EQ(err, c.message) << c.json;
        // A failed load leaves no half-built template in the cache.
        EXPECT_FALSE(Resources::IsCached("T"));
    }
    EXPECT_EQ(ErrorOf("../outside"), "resource path '../outside' is not inside the assets folder");
    fs::remove(dir / "assets" / "T.json");
    // Load reports failure by returning null and setting LastError, where LoadOrThrow throws.
    EXPECT_EQ(Resources::Load("T"), nullptr);
    EXPECT_EQ(Resources::LastError(), "no resource at path 'T' under assets");
}

// Objects nested `levels` deep, built by text so the test needs no JSON library.
std::string Chain(int levels, const std::string& leaf = "{}")
{
    std::string text = leaf;
    // The leaf counts as a level, so the loop wraps it levels - 1 times: Chain(1) is the leaf
    // alone and Chain(3) has two wrappers around it.
    for (int i = 1; i < levels; ++i) text = R"({"children": [)" + text + "]}";
    return text;
}

TEST_F(TemplateTest, NestingIsCappedWithAClearMessage)
{
    // 64 levels is the deepest tree that still loads; the next case is one more.
    Write("Deep64", Chain(64));
    EXPECT_EQ(ErrorOf("Deep64"), "(loaded)");

    std::string pointer;
    // The root is level 1 and adds nothing to the pointer, so the object on level 65 has 64 steps.
    for (int i = 1; i < 65; ++i) pointer += "/children/0";
    Write("Deep65", Chain(65));
    EXPECT_EQ(ErrorOf("Deep65"), "assets/Deep65.json: " + pointer + ": objects nested deeper than 64 levels");
    EXPECT_FALSE(Resources::IsCached("Deep65"));

    // Placed templates count with their own depth: each file is within the cap, together they are not.
    Write("Tall", Chain(40));
    // The root of Tall takes the place of the leaf on level 30, so the tree would be 29 + 40 = 69
    // levels deep. The pointer has 29 steps and names the placement, not an object inside Tall.
    Write("Stack", Chain(30, R"({"template": "Tall"})"));
    pointer.clear();
    for (int i = 1; i < 30; ++i) pointer += "/children/0";
    EXPECT_EQ(ErrorOf("Stack"), "assets/Stack.json: " + pointer +
                                    "/template: placing 'Tall' here nests objects deeper than 64 levels");

    // Far past the cap (a stack overflow before) is refused as quickly.
    Write("Abyss", Chain(30000));
    EXPECT_NE(ErrorOf("Abyss").find("objects nested deeper than 64 levels"), std::string::npos);
}

TEST_F(TemplateTest, UnloadUnusedReleasesWhatNothingHolds)
{
    Write("Piece", R"({"components": [{"type": "Part"}]})");
    Write("Holder", R"({"components": [{"type": "Holder", "m_prefab": "Piece"}]})");
    auto held = Resources::Load("Holder");
    ASSERT_TRUE(held);
    // The handle keeps Holder, and Holder's m_prefab keeps Piece, so neither can go.
    EXPECT_EQ(Resources::UnloadUnused(), 0);
    held.reset();
    // One call releases both: Piece becomes unused only when Holder is dropped, so the unloading
    // has to follow that chain.
    EXPECT_EQ(Resources::UnloadUnused(), 2);
    EXPECT_FALSE(Resources::IsCached("Piece"));
}
