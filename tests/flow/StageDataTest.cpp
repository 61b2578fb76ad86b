// The game's own data under assets/: every template loads, the boot scene carries what the flow
// reaches through Instance, and each of the eight stages holds what the flow and the runner
// need, with the tags the contact logic tells objects apart by. Each check collects every
// problem it finds, so one run names all of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camera/CameraAspectSetting.h"
#include "camera/CameraTrackTarget.h"
#include "flow/EffectStageClear.h"
#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/StageController.h"
#include "flow/UIMainGame.h"
#include "flow/UIStageProgress.h"
#include "flow/UITitle.h"
#include "gameplay/GameDefine.h"
#include "gameplay/MeshSliceManager.h"
#include "gameplay/ObjBoard.h"
#include "gameplay/ObjBoardPart.h"
#include "gameplay/ObjChainsaw.h"
#include "gameplay/ObjChainsawPlus.h"
#include "gameplay/ObjGoal.h"
#include "gameplay/ObjGround.h"
#include "gameplay/ObjPillar.h"
#include "gameplay/ObjRunner.h"
#include "gameplay/PartBreakChainsawBlade.h"
#include "gameplay/PartChainsawBlade.h"
#include "gameplay/PlayerController.h"
#include "gameplay/SlicableObject.h"
#include "motion/ComponentTriggerEvent.h"
#include "motion/ComponentTriggerEvents.h"
#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Scene.h"
#include "platform/device/Device.h"
#include "platform/input/FingerCheck.h"
#include "platform/input/InputTrack.h"
#include "platform/input/Touch.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "services/CanvasManager.h"
#include "services/EffectManager.h"
#include "services/FadeManager.h"
#include "services/ResourcesManager.h"
#include "services/SoundManager.h"
#include "services/StringTable.h"
#include "services/UIButton.h"
#include "services/ComponentUITextSetTextLabel.h"
#include "services/UIDialogBase.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

// Loads the JSON templates under the source tree's assets folder, walks their object trees for
// components, references, tags and layers, and finally brings the boot template to life in a
// stepped scene. Each test first constructs GameAssets, which points the shared Resources at the
// real settings and folder. The data checks then pass one Problems list through the helpers and
// expect it to be empty at the end. Where later code dereferences what earlier checks covered, an
// assertion or a null test stands in between. The stage tests repeat for every number from 1 to
// STAGE_MAX.
const std::string ASSETS = TD_SOURCE_DIR "/assets";

// Read once on the first call and shared by reference afterwards, so layer lookups, Resources and
// the live scene agree on one set of settings. The first call comes from the GameAssets
// constructor, before SetRoot has run.
const ProjectSettings& GameSettings()
{
    static const ProjectSettings settings = ProjectSettings::Load();
    return settings;
}

// Resources is process-wide, so the cache is emptied on the way in and again on the way out:
// templates loaded by another test cannot be handed to this one, nor the reverse. The settings and
// the root stay as set after destruction, so a test that needs another root has to set it itself.
struct GameAssets {
    GameAssets()
    {
        Resources::SetProjectSettings(GameSettings());
        Resources::SetRoot(ASSETS);
        // Cached templates are asked for by a path relative to the root. Emptying the cache after
        // the root is set makes the next load read from this folder.
        Resources::ClearCache();
    }
    ~GameAssets() { Resources::ClearCache(); }
};

// Problems found by one check, reported together.
class Problems {
public:
    void Add(const std::string& where, const std::string& what) { m_list.push_back(where + ": " + what); }
    // Both strings are built before the call even when ok is true, so an expression in the message
    // must be valid in the passing and the failing case alike. A message must not dereference the
    // pointer that the condition is testing.
    void Check(bool ok, const std::string& where, const std::string& what)
    {
        if (!ok) Add(where, what);
    }
    bool Empty() const { return m_list.empty(); }
    // Every entry starts with a line break, so the list can be streamed straight behind gtest's
    // own failure text. An empty list gives an empty string.
    std::string Text() const
    {
        std::ostringstream s;
        for (const auto& p : m_list) s << "\n  " << p;
        return s.str();
    }

private:
    std::vector<std::string> m_list;
};

// Climbs from the object to its root and puts each parent's name in front: an object Foot under
// Runner under Stage_1 gives "Stage_1/Runner/Foot". Siblings with the same name give the same
// path.
std::string PathOf(const SceneObject& o)
{
    std::string path = o.Name();
    for (const SceneObject* p = o.ParentObject(); p; p = p->ParentObject()) path = p->Name() + "/" + path;
    return path;
}

// Flattens the tree, root included, in the order of the walk; the boot test relies on that order
// to find the last object. The pointers belong to the tree, so the template must be kept alive
// while they are used. The cast only removes the const that the visitor adds, and the checks here
// just read through the result.
std::vector<SceneObject*> AllObjects(const SceneObject& root)
{
    std::vector<SceneObject*> out;
    root.VisitTree(true, [&](const SceneObject& o) {
        out.push_back(const_cast<SceneObject*>(&o));
        return true;
    });
    return out;
}

// Gathers components from the root and everything below it, in tree order. An object holding two
// of a type contributes both, which is what lets the "exactly one" checks notice a duplicate on
// the same object. T may be a base class: CheckMaterials asks for Renderer and picks out the
// MeshRenderers afterwards.
template <class T>
std::vector<T*> AllOf(const SceneObject& root)
{
    std::vector<T*> out;
    for (SceneObject* o : AllObjects(root))
        for (T* c : o->GetComponents<T>()) out.push_back(c);
    return out;
}

// Records a failed load together with LastError(), read straight after the load it describes. The
// pointer is returned either way and the caller decides how to go on: the boot and stage tests
// assert that the list is still empty, while the text test skips a null result and continues.
std::shared_ptr<Template> LoadTemplate(const std::string& path, Problems& p)
{
    auto t = Resources::Load<Template>(path);
    if (!t || !t->Root()) p.Add(path, "does not load: " + Resources::LastError());
    return t;
}

// Objects carry a layer value rather than a name, so the name is resolved through the project
// settings. Renumbering the layers there needs no change in the tests.
bool OnLayer(const SceneObject& o, const char* layer) { return o.Layer() == GameSettings().NameToLayer(layer); }

// Materials named by renderers must exist: a missing one silently draws plain white.
void CheckMaterials(const SceneObject& root, const std::string& where, Problems& p)
{
    for (Renderer* r : AllOf<Renderer>(root)) {
        // An empty name is accepted here and in the sub-mesh list below; only a name that is given
        // has to lead to a material file.
        if (!r->MaterialName().empty())
            p.Check(MaterialLibrary::Exists(r->MaterialName()), where + " " + PathOf(r->Object()),
                    "no material file for '" + r->MaterialName() + "'");
        if (auto* mr = dynamic_cast<MeshRenderer*>(r))
            for (const auto& m : mr->m_subMeshMaterials)
                p.Check(m.empty() || MaterialLibrary::Exists(m), where + " " + PathOf(r->Object()), "no material file for '" + m + "'");
    }
    // Stricter than for renderers: a sliceable object with an empty cut-face name is reported as
    // well, because the faces opened by a cut need a material of their own.
    for (SlicableObject* s : AllOf<SlicableObject>(root))
        p.Check(!s->m_cutFaceMaterial.empty() && MaterialLibrary::Exists(s->m_cutFaceMaterial),
                where + " " + PathOf(s->Object()), "cut-face material '" + s->m_cutFaceMaterial + "' missing");
}

// ---- every file under assets/ -------------------------------------------------------------

TEST(StageDataTest, EveryTemplateAndMaterialUnderAssetsLoads)
{
    GameAssets assets;
    Problems p;
    int templates = 0, materials = 0;
    for (const auto& e : fs::recursive_directory_iterator(ASSETS)) {
        if (!e.is_regular_file() || e.path().extension() != ".json") continue;
        std::string rel = fs::relative(e.path(), ASSETS).replace_extension("").generic_string();
        if (rel == "ProjectSettings") continue;
        // rfind with position 0 can match only at the start, so this is a "starts with" test.
        // "Materials/" has 10 characters, which is why substr(10) leaves the bare material name.
        if (rel.rfind("Materials/", 0) == 0) {
            std::string name = rel.substr(10);
            std::ifstream in(e.path());
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Parse reports a bad file by throwing. Catching it per file lets the walk carry on,
            // so one broken material does not hide the next. Only files that parse are counted.
            try {
                MaterialLibrary::Parse(text, name, rel);
                ++materials;
            } catch (const std::exception& ex) {
                p.Add(rel, ex.what());
            }
            continue;
        }
        if (auto t = LoadTemplate(rel, p)) {
            ++templates;
            CheckMaterials(*t->Root(), rel, p);
        }
    }
    EXPECT_TRUE(p.Empty()) << p.Text();
    // Boot, the runner and its parts, the course pieces, the effects, the UIs and eight stages.
    EXPECT_GE(templates, 30);
    // The two lower bounds guard the walk itself: with no files found the problem list would be
    // empty too, and the test would pass without having checked anything.
    EXPECT_GE(materials, 10);
}

// A text id the UI looks up but a language lacks shows "None:" and the id on that player's screen.
TEST(StageDataTest, EveryTextIdTheTemplatesUseIsInBothLanguages)
{
    GameAssets assets;
    Problems p;
    // Ids are collected from all templates first and compared with each language afterwards. The
    // set keeps an id used by many labels from being reported more than once per language.
    std::set<std::string> ids;
    for (const auto& e : fs::recursive_directory_iterator(ASSETS)) {
        if (!e.is_regular_file() || e.path().extension() != ".json") continue;
        std::string rel = fs::relative(e.path(), ASSETS).replace_extension("").generic_string();
        if (rel == "ProjectSettings" || rel.rfind("Materials/", 0) == 0) continue;
        auto t = LoadTemplate(rel, p);
        if (!t) continue;
        for (auto* label : AllOf<ComponentUITextSetTextLabel>(*t->Root())) ids.insert(label->m_TextLabel);
        for (auto* button : AllOf<UIButton>(*t->Root())) ids.insert(button->m_btnTextId);
    }
    // The dialog's own ids and the hint shown on the first screen.
    for (const char* id : {"word_ok", "word_yes", "word_no", "hint_hold_drag"}) ids.insert(id);
    // Labels and buttons without a text id put an empty string in the set. It is there at most
    // once, so a single erase removes it and no text is demanded for it.
    ids.erase("");
    for (const std::string& path : {StringTable::BUILT_IN_DATA_PATH_EN, StringTable::BUILT_IN_DATA_PATH_JP}) {
        // A table that fails to load comes back empty here, so it is reported once for itself and
        // then once for each id it lacks.
        const auto table = StringTable::Instance().LoadTextAssetTable(path);
        p.Check(!table.empty(), path, "does not load or holds no strings");
        for (const std::string& id : ids) {
            auto it = table.find(id);
            // The end test must come first, because the text is read through the iterator. An
            // entry that exists with an empty text counts as missing too.
            p.Check(it != table.end() && !it->second.empty(), path, "no text for '" + id + "'");
        }
    }
    EXPECT_TRUE(p.Empty()) << p.Text();
}

// ---- the boot scene -----------------------------------------------------------------------

// Services are single instances: a second copy would remove itself, a missing one is used unchecked.
template <class T>
T* OnlyOne(const SceneObject& root, const char* name, Problems& p)
{
    // Any count other than one is recorded, yet the first instance is still returned when there
    // are several; null means there was none. Callers assert an empty problem list before using
    // the pointer.
    auto all = AllOf<T>(root);
    p.Check(all.size() == 1, "Boot", std::string("needs exactly one ") + name + ", has " + std::to_string(all.size()));
    return all.empty() ? nullptr : all.front();
}

TEST(StageDataTest, BootCarriesTheServicesCameraAndLight)
{
    GameAssets assets;
    Problems p;
    auto boot = LoadTemplate("Boot", p);
    // Stops here if the template did not load, since the next line dereferences its root.
    ASSERT_TRUE(p.Empty()) << p.Text();
    const SceneObject& root = *boot->Root();

    OnlyOne<ResourcesManager>(root, "ResourcesManager", p);
    OnlyOne<MeshSliceManager>(root, "MeshSliceManager", p);
    auto* manager = OnlyOne<GameSceneManager>(root, "GameSceneManager", p);
    auto* fade = OnlyOne<FadeManager>(root, "FadeManager", p);
    auto* canvases = OnlyOne<CanvasManager>(root, "CanvasManager", p);
    auto* sound = OnlyOne<SoundManager>(root, "SoundManager", p);
    auto* effects = OnlyOne<EffectManager>(root, "EffectManager", p);
    // All seven lookups come before this assertion so that one run names every missing or doubled
    // service. Past it none of the pointers above is null, and the code below uses them without
    // further tests.
    ASSERT_TRUE(p.Empty()) << p.Text();

    // The scene manager builds the first stage inside its creation hook, so every other service
    // must have been created before it: it comes last in the tree.
    auto objects = AllObjects(root);
    // The comparison is by address with the last object of the walk. back() is valid because the
    // manager itself was found in the same tree. Adding any object after the manager's in the boot
    // template makes this fail.
    p.Check(&manager->Object() == objects.back(), "Boot", "GameSceneManager must sit on the last object");

    p.Check(fade->m_fade && fade->m_fade->m_FadeImage && fade->m_fade->m_FadeImageRenderer, "Boot FadeManager",
            "needs a FadeGUI with its CustomImage overlay and canvas renderer");
    p.Check(canvases->m_canvasMain.Get() != nullptr, "Boot CanvasManager", "has no main canvas");

    // One clip per SeID, at the id's value.
    const char* clips[] = {"Sound/CutPole",    "Sound/CutBoard1", "Sound/CutBoard2", "Sound/CutBoard3", "Sound/PickUp",
                           "Sound/BladeBreak", "Sound/PillarHit", "Sound/Fall",      "Sound/StageClear", "Sound/ChainsawIdle"};
    constexpr size_t clipCount = std::size(clips);
    // Ten names make clipCount 10, so ChainsawIdle must have the value 9. An id inserted before it
    // that raises this value stops the build until a clip is added to the array. An id appended
    // after ChainsawIdle is not noticed here, so move the assertion to the new last id.
    static_assert(clipCount == static_cast<size_t>(GameDefine::SeID::ChainsawIdle) + 1);
    p.Check(sound->m_seList.size() == clipCount, "Boot SoundManager", "needs one clip per SeID, in SeID order");
    // A wrong length has already been reported, so the loop compares just the entries both lists
    // have. Two swapped clips show up as two problems, each with its index, since an id is looked
    // up by position.
    for (size_t i = 0; i < sound->m_seList.size() && i < clipCount; ++i)
        p.Check(sound->m_seList[i].path == clips[i] && sound->m_seList[i].asset, "Boot SoundManager m_seList/" + std::to_string(i),
                std::string("expected the loaded clip ") + clips[i] + ", found '" + sound->m_seList[i].path + "'");
    p.Check(sound->m_bgmList.size() == 1 && sound->m_bgmList[0].path == "Sound/Music" && sound->m_bgmList[0].asset,
            "Boot SoundManager m_bgmList", "needs the loaded clip Sound/Music for BgmID Main");
    p.Check(sound->m_bgmChannel && sound->m_bgmChannel->m_loop, "Boot SoundManager", "the music channel repeats its clip");
    // A board cut plays three loops at once over the idle buzz; pillars cut in quick succession
    // overlap on the one-shots.
    p.Check(sound->m_loopSeChannel.size() >= 4, "Boot SoundManager", "needs at least four loop channels");
    p.Check(sound->m_oneShotSeChannel.size() >= 2, "Boot SoundManager", "needs at least two one-shot channels");
    // Shared by the two loops below, so a source listed both as a loop channel and as a one-shot
    // is caught as well as a repeat within one list. insert returns false in second when the
    // pointer was already there.
    std::set<const AudioSource*> seen;
    for (auto& c : sound->m_loopSeChannel) {
        p.Check(c && c->m_loop, "Boot SoundManager", "every loop channel repeats its clip");
        p.Check(seen.insert(c.Get()).second, "Boot SoundManager", "a channel is listed twice");
    }
    for (auto& c : sound->m_oneShotSeChannel) {
        p.Check(c && !c->m_loop, "Boot SoundManager", "one-shot channels do not repeat");
        p.Check(seen.insert(c.Get()).second, "Boot SoundManager", "a channel is listed twice");
    }

    const char* effectPaths[] = {"Effect/CuttingSpark", "Effect/Landing", "Effect/Dash"};
    p.Check(effects->m_effectTemplateList.size() == 3, "Boot EffectManager", "needs CuttingSpark, Landing and Dash in EffectID order");
    // Bounded by both the list and the three expected paths, so a list of the wrong length,
    // reported above, is not read past its end.
    for (size_t i = 0; i < effects->m_effectTemplateList.size() && i < 3; ++i) {
        const auto& e = effects->m_effectTemplateList[i];
        p.Check(e.path == effectPaths[i], "Boot EffectManager m_effectTemplateList/" + std::to_string(i),
                std::string("expected ") + effectPaths[i] + ", found '" + e.path + "'");
        // Separate from the path check: an entry can name the right file and still hold no loaded
        // template. The tests run from left to right, so the root is reached only when there is
        // one.
        p.Check(e && e->Root() && e->Root()->GetComponent<ParticleSystem>(), e.path, "the effect's root needs a particle system");
    }

    // Stays null when no object has the tag. Should several carry it, the last one in tree order
    // is the one checked.
    SceneObject* cam = nullptr;
    for (SceneObject* o : objects)
        if (o->CompareTag("MainCamera")) cam = o;
    p.Check(cam && cam->GetComponent<Camera>() && cam->GetComponent<CameraTrackTarget>() && cam->GetComponent<CameraAspectSetting>(),
            "Boot", "the MainCamera needs a Camera, a CameraTrackTarget and a CameraAspectSetting");
    // A missing camera or tracker is already in the list by now; this test only prevents reading
    // the base position through a null pointer.
    if (cam && cam->GetComponent<CameraTrackTarget>())
        // The stage controller's table starts here: 15 levels or fewer sit at (0, 5, -5).
        p.Check(cam->GetComponent<CameraTrackTarget>()->m_basePosition == Vec3(0, 5, -5), "Boot CameraTrackTarget",
                "base position should be the first row of the level table, (0, 5, -5)");
    p.Check(!AllOf<Light>(root).empty(), "Boot", "needs a directional light");
    EXPECT_TRUE(p.Empty()) << p.Text();
}

// ---- the UI ---------------------------------------------------------------------------------

TEST(StageDataTest, InGameAndTitleUisCarryTheirParts)
{
    GameAssets assets;
    Problems p;
    // Each UI has its own block, so a template that does not load, or lacks its main component,
    // leaves the other one to be checked in the same run.
    if (auto ui = LoadTemplate("Scene/MainGame/UIMainGame", p)) {
        auto* c = ui->Root()->GetComponent<UIMainGame>();
        p.Check(c != nullptr, "UIMainGame", "the root needs a UIMainGame");
        if (c) {
            p.Check(c->m_btnRestart.Get() != nullptr, "UIMainGame", "no restart button");
            p.Check(c->m_textStageNo.Get() != nullptr, "UIMainGame", "no stage text");
            p.Check(c->m_effGameOverTemplate && c->m_effGameOverTemplate->Root(), "UIMainGame", "no game-over effect");
            // Kept in a variable because it is both a check of its own and the condition for
            // opening the template below.
            bool clear = c->m_effStageClearTemplate && c->m_effStageClearTemplate->Root();
            p.Check(clear, "UIMainGame", "no stage-clear effect");
            if (clear) {
                auto* e = c->m_effStageClearTemplate->Root()->GetComponent<EffectStageClear>();
                p.Check(e && e->m_confetti && !AllOf<ParticleSystem>(*e->m_confetti).empty(), "EffectStageClear",
                        "needs its confetti object with particles");
            }
        }
    }
    if (auto title = LoadTemplate("Scene/Title/UITitle", p)) {
        auto* c = title->Root()->GetComponent<UITitle>();
        p.Check(c && c->m_btnStart && c->m_dialog, "UITitle", "needs the start button and the exit dialog");
        // Looks inside the dialog only if it is there; its absence was recorded on the line above.
        if (c && c->m_dialog) {
            UIDialogBase& d = *c->m_dialog;
            // The size is tested before the two entries are read, so a shorter button list is
            // reported instead of being indexed out of range.
            p.Check(d.m_btnList.size() >= 2 && d.m_btnList[0] && d.m_btnList[1], "UITitle dialog", "needs two buttons");
            p.Check(d.m_FadeImage && d.m_WindowRectTrans && d.m_CanvasGroup, "UITitle dialog", "needs its background, window and canvas group");
        }
    }
    EXPECT_TRUE(p.Empty()) << p.Text();
}

// ---- the eight stages -------------------------------------------------------------------------

void CheckRunner(const ObjRunner& r, Problems& p)
{
    // Prefixes every message with the runner's path in its stage. Missing references are recorded
    // and not asserted, so one empty field does not hide the others. Each is tested before it is
    // followed.
    const std::string where = "runner " + PathOf(r.Object());
    p.Check(r.CompareTag(GameDefine::OBJ_TAG_RUNNER), where, "must be tagged " + GameDefine::OBJ_TAG_RUNNER);
    p.Check(r.GetComponent<Rigidbody>() != nullptr, where, "needs a rigid body");
    p.Check(r.m_trgEvent && r.m_trgEventFoot, where, "needs the body and foot contact aggregators");
    p.Check(r.m_colliderCol && !r.m_colliderCol->IsTrigger(), where, "needs a solid body collider");
    p.Check(r.m_colliderTrg && r.m_colliderTrg->IsTrigger(), where, "needs a body trigger");
    p.Check(r.m_colliderFoot && r.m_colliderFoot->IsTrigger(), where, "needs a foot trigger");
    p.Check(r.m_charaModel && r.m_leftHand && r.m_rightHand, where, "needs the model and both hands");
    // Bodies are counted from the model downwards, so the body on the runner's own object, checked
    // above, does not count towards the five unless the model is that same object.
    if (r.m_charaModel)
        p.Check(AllOf<Rigidbody>(*r.m_charaModel).size() >= 5, where, "the model needs ragdoll bodies to fall apart on death");
    if (!r.m_animator) {
        p.Add(where, "needs an animator");
    } else {
        // Name and type must both match: a parameter called "Grounded" that is a Trigger instead
        // of a Bool is reported just like one that does not exist.
        struct Want {
            const char* name;
            AnimatorParameterType type;
        } wants[] = {{"MoveSpeed", AnimatorParameterType::Float}, {"Grounded", AnimatorParameterType::Bool},
                     {"Cutting", AnimatorParameterType::Bool}, {"Damage", AnimatorParameterType::Trigger}};
        for (const Want& w : wants) {
            auto it = std::find_if(r.m_animator->m_parameters.begin(), r.m_animator->m_parameters.end(),
                                   [&](const AnimatorParameter& a) { return a.m_name == w.name; });
            // The iterator is compared with end() before its type is read, so a missing parameter
            // yields a problem and not an invalid read.
            p.Check(it != r.m_animator->m_parameters.end() && it->m_type == w.type, where,
                    std::string("animator parameter '") + w.name + "' missing or of the wrong type");
        }
    }
    // Lets both hands go through one set of checks, with the expected direction beside each. The
    // members are references to the runner's own fields, so the table is valid only while the
    // runner is.
    struct Hand {
        const Ref<ObjChainsaw>& saw;
        const Ref<SceneObject>& trans;
        GameDefine::Direction dir;
        const char* name;
    } hands[] = {{r.m_leftChainsaw, r.m_leftChainsawTrans, GameDefine::Direction::Left, "left"},
                 {r.m_rightChainsaw, r.m_rightChainsawTrans, GameDefine::Direction::Right, "right"}};
    for (const Hand& h : hands) {
        const std::string w = where + " " + h.name + " chainsaw";
        // Nothing further can be checked without the chainsaw, so this hand ends here and the loop
        // goes on to the other one.
        if (!h.saw) {
            p.Add(w, "missing");
            continue;
        }
        const ObjChainsaw& c = *h.saw;
        // Compares addresses: pointing at a parent or at a mount of the same name is not enough.
        // The runner has two fields for one object, and they must stay in step when the template
        // is edited.
        p.Check(h.trans.Get() == &c.Object(), w, "its transform field must be the chainsaw's own object");
        p.Check(c.m_handType == h.dir, w, "wrong hand type");
        p.Check(c.m_trgEvents && !AllOf<ComponentTriggerEvent>(c.m_trgEvents->Object()).empty(), w,
                "needs a contact root over the blade's triggers");
        p.Check(c.m_cutBladeTemplate && c.m_cutBladeTemplate->Root() &&
                    c.m_cutBladeTemplate->Root()->GetComponent<PartChainsawBlade>(),
                w, "needs a cut-off blade template with a PartChainsawBlade");
        p.Check(c.m_breakBladeTemplate && c.m_breakBladeTemplate->Root() &&
                    c.m_breakBladeTemplate->Root()->GetComponent<PartBreakChainsawBlade>() &&
                    !c.m_breakBladeTemplate->Root()->GetComponent<PartBreakChainsawBlade>()->m_bladeObjs.empty(),
                w, "needs a break-debris template with pieces");
        if (!c.m_blade) {
            p.Add(w, "has no blade");
            continue;
        }
        const PartChainsawBlade& b = *c.m_blade;
        p.Check(b.m_bodyTrans.size() == 13, w, "the blade needs 13 body segments, has " + std::to_string(b.m_bodyTrans.size()));
        p.Check(b.m_topTrans && b.m_bladeStartPosTrans && b.m_bladeEndPosTrans, w, "the blade needs its top cap and markers");
        p.Check(!AllOf<Animation>(b.Object()).empty(), w, "the blade needs its running chain clip");
        // One matching renderer anywhere under the top cap is enough, and the text may stand
        // anywhere in the material's name. Without a top cap it stays false, so that blade is
        // reported for the cap and for the material.
        bool blinkMaterial = false;
        if (b.m_topTrans)
            for (Renderer* rr : AllOf<Renderer>(*b.m_topTrans))
                blinkMaterial |= rr->MaterialName().find("M_Chainsaw_2") != std::string::npos;
        p.Check(blinkMaterial, w, "a renderer under the top cap must use a material named with M_Chainsaw_2");
        // The cut rays are cast along world x from the end marker; the blade must point outwards.
        if (b.m_bladeEndPosTrans && b.m_bladeStartPosTrans) {
            // The sign gives the side. With the start marker at x = 1.2 and the end marker at x =
            // 0.4, out is 0.8: right for the right hand, wrong for the left, which needs less than
            // -0.1. The 0.1 margin also rejects markers that share nearly the same x.
            float out = b.m_bladeStartPosTrans->GetTransform().Position().x - b.m_bladeEndPosTrans->GetTransform().Position().x;
            p.Check(h.dir == GameDefine::Direction::Right ? out > 0.1f : out < -0.1f, w, "the blade must point away from the body");
        }
    }
}

// Gives the resource path without root or extension: 3 becomes "Scene/MainGame/Stage/Stage_3".
std::string StageName(int n) { return "Scene/MainGame/Stage/Stage_" + std::to_string(n); }

// The parameter is the stage number, used to build the template path in one test and the track
// file's name in the other.
class StageData : public ::testing::TestWithParam<int> {};

TEST_P(StageData, HoldsWhatTheFlowAndTheRunnerNeed)
{
    GameAssets assets;
    Problems p;
    const std::string name = StageName(GetParam());
    auto stage = LoadTemplate(name, p);
    ASSERT_TRUE(p.Empty()) << p.Text();
    const SceneObject& root = *stage->Root();

    p.Check(root.GetComponent<StageController>() != nullptr, name, "the root needs a StageController");
    // Together with the line above this pins the component to the root: one in the whole tree, and
    // the root has it.
    p.Check(AllOf<StageController>(root).size() == 1, name, "exactly one StageController");
    auto runners = AllOf<ObjRunner>(root);
    p.Check(runners.size() == 1, name, "needs exactly one runner, has " + std::to_string(runners.size()));
    auto grounds = AllOf<ObjGround>(root);
    p.Check(!grounds.empty(), name, "needs ground");
    auto goals = AllOf<ObjGoal>(root);
    p.Check(goals.size() == 1, name, "needs exactly one goal, has " + std::to_string(goals.size()));
    auto controllers = AllOf<PlayerController>(root);
    p.Check(controllers.size() == 1, name, "needs exactly one player controller, has " + std::to_string(controllers.size()));

    // Runs for every runner found, even when the count is already wrong, so a stage with two
    // runners gets both examined.
    for (ObjRunner* r : runners) CheckRunner(*r, p);
    for (PlayerController* c : controllers)
        p.Check(c->m_controlCollider && OnLayer(c->m_controlCollider->Object(), "PlayerController"), name,
                "the controller's input surface must be on the layer PlayerController");

    // Tags of the contact logic: the foot trigger and the chainsaw's rays see colliders' objects.
    for (ObjGround* g : grounds) {
        // One solid collider tagged as ground anywhere in the piece is enough. Triggers and
        // untagged colliders may sit beside it, but a tag on a trigger alone does not count.
        bool tagged = false;
        for (Collider* c : AllOf<Collider>(g->Object())) tagged |= !c->IsTrigger() && c->CompareTag(GameDefine::OBJ_TAG_GROUND);
        p.Check(tagged, PathOf(g->Object()), "a ground piece needs a solid collider tagged Ground");
        p.Check(g->m_wallLeft && g->m_wallRight, PathOf(g->Object()), "a ground piece needs its wall markers");
    }
    for (ObjGoal* g : goals) {
        Collider* c = g->GetComponent<Collider>();
        p.Check(c && g->CompareTag(GameDefine::OBJ_TAG_GOAL), PathOf(g->Object()), "the goal needs a collider tagged Goal");
    }
    for (ObjBoard* b : AllOf<ObjBoard>(root)) {
        const std::string w = PathOf(b->Object());
        p.Check(!b->m_parts.empty(), w, "a board needs parts");
        // In the worst case every part is a group of its own, so a board of 6 parts needs at least
        // 6 containers. Adding a part to a board therefore means adding a container as well.
        p.Check(b->m_upperObjsTrans.size() >= b->m_parts.size(), w, "a board needs a container for every possible group");
        p.Check(b->m_wallCollider.Get() != nullptr, w, "a board needs its wall collider");
        for (auto& part : b->m_parts)
            p.Check(part && part->CompareTag(GameDefine::OBJ_TAG_BOARD), w, "every part must be tagged Board");
    }
    // Goes from component to tag, while the loop after it goes from tag to component. Together
    // they catch a pillar with the wrong tag and a danger tag put on an object that is no pillar.
    for (ObjPillar* o : AllOf<ObjPillar>(root))
        p.Check(o->CompareTag(GameDefine::OBJ_TAG_PILLAR) || o->CompareTag(GameDefine::OBJ_TAG_PILLAR_DANGER), PathOf(o->Object()),
                "a pillar must be tagged Pillar or Pillar_Danger");
    // Dangerous pillars are found through the collider the body touched: the component sits there.
    for (SceneObject* o : AllObjects(root))
        if (o->CompareTag(GameDefine::OBJ_TAG_PILLAR_DANGER))
            p.Check(o->GetComponent<ObjPillar>() && o->GetComponent<Collider>(), PathOf(*o),
                    "a dangerous pillar needs its ObjPillar and collider on the tagged object");
    for (ObjBase002* o : AllOf<ObjBase002>(root)) {
        // An object without a slicer is allowed and has nothing to check here.
        if (!o->m_slicer) continue;
        const std::string w = PathOf(o->Object());
        p.Check(OnLayer(o->m_slicer->Object(), "Default"), w, "sliceable objects must be on the layer Default");
        p.Check(o->m_slicer->GetComponent<Collider>() != nullptr, w, "a sliceable object needs a collider for the rays");
    }
    for (ObjChainsawPlus* c : AllOf<ObjChainsawPlus>(root)) {
        const std::string w = PathOf(c->Object());
        p.Check(c->CompareTag(GameDefine::OBJ_TAG_CHAINSAW_PLUS) && c->GetComponent<Collider>(), w,
                "a pick-up needs a collider tagged ChainsawPlus");
        p.Check(c->m_anim && c->m_plusIcon, w, "a pick-up needs its take clip and its + icon");
    }
    for (SceneObject* o : AllObjects(root)) {
        // A stage need not contain either kind; those that exist must have a trigger on the tagged
        // object itself, since a collider on a child is not looked for.
        if (o->CompareTag(GameDefine::OBJ_TAG_COURSE_OUT) || o->CompareTag(GameDefine::OBJ_TAG_SWORD)) {
            Collider* c = o->GetComponent<Collider>();
            p.Check(c && c->IsTrigger(), PathOf(*o), "course-out volumes and blade hazards are trigger colliders");
        }
    }
    CheckMaterials(root, name, p);

    // 25 to 60 seconds of running at the plain speed of 3.6 units a second (cuts go faster).
    if (runners.size() == 1 && goals.size() == 1) {
        // Distance is measured along z, the direction of the run. At 3.6 units a second the limits
        // come to 90 and 216 units, so a goal 180 units ahead passes with 50 s. The size tests
        // above guard the two reads at index 0.
        float run = goals[0]->GetTransform().Position().z - runners[0]->GetTransform().Position().z;
        p.Check(run / 3.6f >= 25.0f && run / 3.6f <= 60.0f, name,
                "the goal is " + std::to_string(run) + " units from the start, outside 25-60 s of running");
    }
    EXPECT_TRUE(p.Empty()) << p.Text();
}

// The shipped track is one a player's finger could make on the picture it names (the replay
// tests check that it clears): inside the picture, at a finger's speeds, with uneven steps.
TEST_P(StageData, TrackIsOneAFingerCouldMake)
{
    const std::string file = ASSETS + "/Tracks/Stage_" + std::to_string(GetParam()) + ".track";
    std::string error;
    const auto track = InputTrack::Load(file, &error);
    // The track is dereferenced from here on, so a file that does not load ends the test with the
    // loader's own message.
    ASSERT_TRUE(track) << error;
    EXPECT_GE(track->PictureSize().x, 16.0f) << file << ": the track must name its picture";
    const auto problems = FingerProblems(*track);
    Problems p;
    for (const std::string& problem : problems) p.Add(file, problem);
    EXPECT_TRUE(p.Empty()) << p.Text() << "\n  (re-make it: timberdash-play --make-track " << GetParam() << ")";
}

// Range leaves out its end, hence the + 1 to include STAGE_MAX. Raising that constant adds the
// test cases by itself, and each new stage then needs both its template and its track file. The
// generated names use only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(AllStages, StageData, ::testing::Range(1, GameDefine::STAGE_MAX + 1),
                         [](const ::testing::TestParamInfo<int>& i) { return "Stage_" + std::to_string(i.param); });

// ---- the boot scene live ----------------------------------------------------------------------

// The data put together: booting builds stage 1, the runner stands on its ground, and a held
// touch sends it running along the course.
TEST(StageDataTest, BootBuildsStageOneAndAHeldTouchStartsTheRun)
{
    // Language, screen size and input are shared by the whole process and are set before the scene
    // exists, because instantiating the boot template already builds the first stage and its UI.
    GameAssets assets;
    Device::SetSystemLanguageForTests("en");
    Screen::SetSize({1080, 1920});
    Input::Reset();
    {
        // The scene lives in an inner block so that it is destroyed before input and language are
        // put back below, and before GameAssets empties the cache.
        Scene scene(GameSettings());
        auto boot = Resources::Load<Template>("Boot");
        ASSERT_TRUE(boot && boot->Root()) << Resources::LastError();
        scene.Instantiate(*boot->Root());
        GameSceneManager* manager = GameSceneManager::Instance();
        ASSERT_NE(manager, nullptr);
        // Read without stepping a frame: the manager creates its first scene during Instantiate.
        // The cast gives null if that is any other kind of scene, and the assertion catches it.
        auto* main = dynamic_cast<SceneMainGame*>(manager->GetCurrentScene());
        ASSERT_NE(main, nullptr);

        // Gives the new objects time to start and the runner time to settle on the ground before
        // its position is taken as the starting point.
        scene.StepFrames(30);
        StageController* stage = main->GetStageController();
        ASSERT_NE(stage, nullptr);
        ObjRunner* runner = stage->GetRunner();
        ASSERT_NE(runner, nullptr) << "the stage controller found no runner";
        EXPECT_NE(stage->GetGoal(), nullptr);
        EXPECT_FALSE(stage->GetGround().empty());
        ASSERT_NE(main->GetUI(), nullptr);
        ASSERT_NE(main->GetUI()->m_textStageNo.Get(), nullptr);
        EXPECT_EQ(main->GetUI()->m_textStageNo->GetText(), "STAGE 1");
        // Searches for the state's name as a part of the full one, so a prefix or suffix does not
        // matter. The actual name is printed on failure.
        EXPECT_EQ(main->GetStateMachine()->CurrentStateName().find("StateReady") != std::string::npos, true)
            << main->GetStateMachine()->CurrentStateName();
        const float startZ = runner->GetTransform().Position().z;
        const float startY = runner->GetTransform().Position().y;
        EXPECT_NEAR(startY, 0.0f, 0.05f) << "the runner should stand on the ground";

        // The ready screen says what to do and how far it is to stage 2.
        auto hints = FindObjectsOfType<UIHoldDragHint>();
        // These pointers are fetched once and bars[0] is read again after the stage has changed,
        // so the test also relies on the progress bar outliving a stage.
        auto bars = FindObjectsOfType<UIStageProgress>();
        ASSERT_EQ(hints.size(), 1u);
        ASSERT_EQ(bars.size(), 1u);
        // Confirms all three references at once, because the lines below follow them unchecked.
        ASSERT_TRUE(hints[0]->m_content && bars[0]->m_textStageNo && bars[0]->m_textNextStageNo);
        EXPECT_TRUE(hints[0]->m_content->ActiveInHierarchy());
        EXPECT_EQ(bars[0]->m_textStageNo->GetText(), "1");
        EXPECT_EQ(bars[0]->m_textNextStageNo->GetText(), "2");
        EXPECT_EQ(bars[0]->GetProgress(), 0.0f);

        // A finger held low in the middle of the screen: the run starts and goes on along +z.
        Input::SetScriptedTouch({{540.0f, 400.0f}, TouchPhase::Stationary});
        scene.StepFrames(60);
        // No frame is stepped between this and the checks below, so they see the runner as it was
        // with the finger still down.
        Input::ClearScriptedTouch();
        EXPECT_EQ(runner->GetState(), ObjRunner::State::OnObject);
        // At 3.6 units a second, 2 units take about 0.56 s, which leaves room for getting up to
        // speed. The start is the settled position read earlier.
        EXPECT_GT(runner->GetTransform().Position().z, startZ + 2.0f);
        EXPECT_FALSE(hints[0]->m_content->ActiveInHierarchy()) << "the hint stays up after the first touch";
        EXPECT_GT(bars[0]->GetProgress(), 0.0f);
        // The stage checks demand a course of at least 90 units, so a short run must still be in
        // the first half. This catches a bar that jumps ahead or is already full.
        EXPECT_LT(bars[0]->GetProgress(), 0.5f);

        // The music plays from launch; the chainsaws' buzz from the start of the run.
        SoundManager* sound = SoundManager::Instance();
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->m_playingBgmId, static_cast<int32_t>(GameDefine::BgmID::Main));
        EXPECT_TRUE(sound->m_bgmChannel && sound->m_bgmChannel->IsPlaying());
        const auto& loops = sound->LoopChannels();
        // The buzz may land on any loop channel, so all are searched for one that has the id and
        // is really playing. The source is tested before it is asked.
        EXPECT_TRUE(std::any_of(loops.begin(), loops.end(), [](const SoundManager::AudioSourceInfo& c) {
            return c.id == static_cast<int32_t>(GameDefine::SeID::ChainsawIdle) && c.source && c.source->IsPlaying();
        })) << "no loop channel carries the chainsaws' idle buzz while running";

        // The last stage leads back to the first; a new stage's bar starts empty.
        main->CreateStage(GameDefine::STAGE_MAX);
        scene.StepFrames(2);
        EXPECT_EQ(bars[0]->m_textStageNo->GetText(), std::to_string(GameDefine::STAGE_MAX));
        // The number after the last wraps round: behind STAGE_MAX the bar shows 1 and not
        // STAGE_MAX + 1.
        EXPECT_EQ(bars[0]->m_textNextStageNo->GetText(), "1");
        EXPECT_EQ(bars[0]->GetProgress(), 0.0f);
    }
    // Clears the process-wide input and, with nullopt, drops the forced language, so tests that
    // run later do not inherit them.
    Input::Reset();
    Device::SetSystemLanguageForTests(std::nullopt);
}

} // namespace
