// A stage built without a GPU has read everything it will draw before its first frame: every
// renderer on its objects (hidden ones included) and on the templates the running stage copies in
// (effects, blade pieces) has its material, and every material named for particles, sub-meshes
// and cut faces is read. No running frame then reads a material or texture file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "gameplay/ObjBase002.h"
#include "gameplay/ObjChainsaw.h"
#include "host/BootScene.h"
#include "platform/render/Material.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "platform/render/RenderSystem.h"
#include "platform/resources/Resources.h"
#include "platform/slicer/SliceTarget.h"
#include "services/EffectManager.h"

using namespace td;

namespace {

// What on `o` would still read a file when first drawn.
void Unread(const SceneObject& o, const std::string& where, std::vector<std::string>& out)
{
    const bool particles = o.GetComponent<ParticleSystem>() != nullptr;
    for (const Renderer* r : o.GetComponents<Renderer>()) {
        if (particles) {
            if (!r->MaterialName().empty() && !MaterialLibrary::IsCached(r->MaterialName()))
                out.push_back(where + " " + o.Name() + ": particle material " + r->MaterialName());
            continue;
        }
        if (r->HasMaterial() && !r->MaterialResolved()) out.push_back(where + " " + o.Name() + ": " + r->MaterialName());
        if (auto* mr = dynamic_cast<const MeshRenderer*>(r))
            for (const std::string& name : mr->m_subMeshMaterials)
                if (!name.empty() && !MaterialLibrary::IsCached(name))
                    out.push_back(where + " " + o.Name() + ": sub-mesh material " + name);
    }
    for (const SliceTargetBase* t : o.GetComponents<SliceTargetBase>())
        if (!MaterialLibrary::IsCached(t->m_cutFaceMaterial))
            out.push_back(where + " " + o.Name() + ": cut faces " + t->m_cutFaceMaterial);
}

void UnreadInTemplate(const AssetRef<Template>& t, std::vector<std::string>& out)
{
    t->Root()->VisitTree(true, [&](const SceneObject& o) {
        Unread(o, t.path, out);
        return true;
    });
}

} // namespace

TEST(StageMaterials, AStageBuiltWithoutAGpuHasReadEverythingItAndItsCopiesDraw)
{
    for (int stage = 1; stage <= 8; ++stage) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        Resources::ClearCache();
        MaterialLibrary::Clear();
        std::string error;
        std::unique_ptr<Scene> scene = LoadBootScene(error);
        ASSERT_TRUE(scene) << error;
        ASSERT_FALSE(scene->GetSystem<RenderSystem>().HasGpu());
        // Read afresh, so only this stage's build can have read them.
        MaterialLibrary::Clear();
        ASSERT_TRUE(game::StartAtStage(stage, error)) << error;

        std::vector<std::string> unread;
        int renderers = 0, templates = 0;
        scene->ForEachObject(true, [&](SceneObject& o) { renderers += static_cast<int>(o.GetComponents<Renderer>().size()); });
        scene->ForEachObject(true, [&](SceneObject& o) { Unread(o, "scene", unread); });
        for (const EffectManager* e : scene->FindObjectsOfType<EffectManager>(true))
            for (const AssetRef<Template>& t : e->m_effectTemplateList)
                if (t && t->Root()) {
                    UnreadInTemplate(t, unread);
                    ++templates;
                }
        for (const ObjChainsaw* saw : scene->FindObjectsOfType<ObjChainsaw>(true))
            for (const AssetRef<Template>* t : {&saw->m_breakBladeTemplate, &saw->m_cutBladeTemplate})
                if (*t && (*t)->Root()) {
                    UnreadInTemplate(*t, unread);
                    ++templates;
                }
        EXPECT_GT(renderers, 20);
        EXPECT_GE(templates, 6) << "the effects and both chainsaws' blade pieces";
        EXPECT_TRUE(unread.empty()) << unread.size() << " unread, the first: " << unread.front();
    }
    MaterialLibrary::Clear();
}
