#pragma once
// Shared set-up for the gameplay tests: the fixture templates under tests/fixtures, checked
// against the game's own tags and layers, and a headless scene that uses the same settings.

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>
#include <stdexcept>
#include <string>

#include "gameplay/MeshSliceManager.h"
#include "gameplay/PartChainsawBlade.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Scene.h"
#include "platform/resources/AssetFiles.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Resources.h"
#include "services/EffectManager.h"
#include "services/SoundManager.h"

namespace td::testing {

inline const ProjectSettings& GameProjectSettings()
{
    static const ProjectSettings settings = ProjectSettings::Load();
    return settings;
}

// Points the resource root at the test templates for as long as it lives.
class FixtureRoot {
public:
    FixtureRoot()
    {
        Resources::SetProjectSettings(GameProjectSettings());
        Resources::SetRoot(TD_SOURCE_DIR "/tests/fixtures");
    }
    ~FixtureRoot() { Resources::SetRoot(TD_SOURCE_DIR "/assets"); }
    FixtureRoot(const FixtureRoot&) = delete;
    FixtureRoot& operator=(const FixtureRoot&) = delete;
};

inline SceneObject* Spawn(Scene& scene, const std::string& path, Vec3 pos = {}, Quat rot = Quat::Identity())
{
    auto tpl = Resources::Load<Template>(path);
    if (!tpl || !tpl->Root()) throw std::runtime_error("fixture " + path + ": " + Resources::LastError());
    return scene.Instantiate(*tpl->Root(), pos, rot);
}

// A copy of a template given as JSON text (it may place fixture templates by path).
inline SceneObject* SpawnJson(Scene& scene, const std::string& json, const std::string& name, Vec3 pos = {},
                              Quat rot = Quat::Identity())
{
    auto tpl = Resources::ParseTemplate(json, name);
    return scene.Instantiate(*tpl->Root(), pos, rot);
}

// A fixture with some of its text replaced, typically a component type by a test's probe class.
inline SceneObject* SpawnAs(Scene& scene, const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& replace, Vec3 pos = {})
{
    std::string json = AssetFiles::ReadOrThrow(Resources::FileFor(path, "json"));
    for (const auto& [from, to] : replace)
        for (size_t at = json.find(from); at != std::string::npos; at = json.find(from, at + to.size()))
            json.replace(at, from.size(), to);
    return SpawnJson(scene, json, path, pos);
}

// The services course objects talk to: sound channels with silent clips, effects from the
// fixture effect template, and the slicing coordinator. Made before the objects under test.
struct Services {
    SoundManager* sound = nullptr;
    EffectManager* effects = nullptr;
    MeshSliceManager* slicer = nullptr;

    // `effects`: the effect templates by GameDefine::EffectID, from the resource root in use.
    explicit Services(Scene& scene, const std::vector<std::string>& effects = {"gameplay/Effect", "gameplay/Effect",
                                                                               "gameplay/Effect"})
    {
        Audio::SetBackend(nullptr);
        sound = scene.CreateObject("SoundManager")->AddComponent<SoundManager>();
        for (int i = 0; i < 4; ++i)
            sound->m_seList.push_back(
                {"se" + std::to_string(i), std::make_shared<AudioClip>("se" + std::to_string(i), AudioClipInfo{10.0f, 44100, 1})});
        for (int i = 0; i < 4; ++i) {
            auto* loop = scene.CreateObject("Loop" + std::to_string(i))->AddComponent<AudioSource>();
            loop->m_loop = true;
            sound->m_loopSeChannel.emplace_back(loop);
            sound->m_oneShotSeChannel.emplace_back(scene.CreateObject("Shot" + std::to_string(i))->AddComponent<AudioSource>());
        }
        this->effects = scene.CreateObject("EffectManager")->AddComponent<EffectManager>();
        for (const std::string& path : effects) this->effects->m_effectTemplateList.push_back({path, Resources::Load<Template>(path)});
        slicer = scene.CreateObject("MeshSliceManager")->AddComponent<MeshSliceManager>();
    }

    // How many plays of a loop sound are still waiting for their stop (a channel counts the
    // plays after its first one).
    int LoopUsers(GameDefine::SeID id) const
    {
        int users = 0;
        for (auto& c : sound->LoopChannels())
            if (c.id == static_cast<int32_t>(id)) users += 1 + c.callCount;
        return users;
    }
    int OneShots(GameDefine::SeID id) const
    {
        int n = 0;
        for (auto& c : sound->OneShotChannels()) n += c.id == static_cast<int32_t>(id) ? 1 : 0;
        return n;
    }
};

// The level a blade shows, read back from where its top cap stands (0 when the cap is hidden).
inline int ShownLevel(const PartChainsawBlade& blade)
{
    const Transform* top = blade.TopTrans();
    if (!top || !top->Object().ActiveSelf()) return 0;
    return static_cast<int>(std::lround((top->LocalPosition().y - 0.325f) / PartChainsawBlade::BLADE_OFFSET));
}

} // namespace td::testing
