#include "services/EffectManager.h"

#include <algorithm>
#include <exception>

#include "motion/ComponentWaitTimer.h"
#include "platform/core/Scene.h"
#include "platform/render/ParticleSystem.h"
#include "platform/resources/RunTimeReserve.h"

namespace td {

TD_REGISTER_COMPONENT(EffectManager)

void EffectManager::Reflect(TypeBuilder<EffectManager>& t)
{
    ReflectSingleton(t);
    // Its copies are noted by effect (NoteRunTimeMemory), not one for one.
    t.Field("m_effectTemplateList", &EffectManager::m_effectTemplateList).CopiesAtOnce(0);
}

size_t EffectManager::CopiesAtOnce(GameDefine::EffectID id)
{
    switch (id) {
    // A blade plays one every 0.1 s for each object it is inside, and each lives 0.35 s plus the
    // half second of its soft removal: nine an object; both blades inside two objects each.
    case GameDefine::EffectID::CuttingSpark: return 36;
    // One at each landing, alive a second; landings are further apart than that.
    case GameDefine::EffectID::Landing: return 2;
    // The runner's trail, one a run; the next run's may come before the last one is removed.
    case GameDefine::EffectID::Dash: return 2;
    default: return 1;
    }
}

void EffectManager::NoteRunTimeMemory(RunTimeMemory& memory) const
{
    for (size_t i = 0; i < m_effectTemplateList.size(); ++i) {
        const AssetRef<Template>& tpl = m_effectTemplateList[i];
        if (!tpl || !tpl->Root()) continue;
        const size_t copies = CopiesAtOnce(static_cast<GameDefine::EffectID>(i));
        memory.Add(CopyMemoryOf(*tpl->Root()), copies);
        // The timer that stops it and the one that removes it, on its root.
        const size_t own = tpl->Root()->Components().size();
        memory.Components<ComponentWaitTimer>(2 * copies);
        memory.ListGrowth(sizeof(ComponentList::value_type), own, own + 2, copies);
    }
}

void EffectManager::OnCreate()
{
    SingletonComponent<EffectManager>::OnCreate();
    m_effectUniqueId = 0;
    m_playingEffects.reserve(64);
    m_particleScratch.reserve(8);
}

int32_t EffectManager::Play(GameDefine::EffectID id, float lifeTime) { return Play(id, Vec3::Zero(), lifeTime, false); }

int32_t EffectManager::Play(GameDefine::EffectID id, Vec3 pos, float lifeTime) { return Play(id, pos, lifeTime, true); }

int32_t EffectManager::Play(GameDefine::EffectID id, Vec3 pos, float lifeTime, bool setPos)
{
    auto index = static_cast<int32_t>(id);
    if (index < 0 || static_cast<size_t>(index) >= m_effectTemplateList.size()) return -1;
    const AssetRef<Template>& tpl = m_effectTemplateList[static_cast<size_t>(index)];
    if (!tpl || !tpl->Root()) return -1;
    SceneObject* effect = nullptr;
    try {
        effect = Object().GetScene()->Instantiate(*tpl->Root());
    } catch (const std::exception&) {
        // A template the engine cannot copy makes no effect, like a missing one.
        effect = nullptr;
    }
    if (!effect) return -1;

    int32_t uniqueId = m_effectUniqueId;
    AddEffect(uniqueId, *effect);
    ++m_effectUniqueId;

    if (setPos) effect->GetTransform().SetPosition(pos);
    if (lifeTime > 0.0f) {
        Ref<EffectManager> self(this);
        ComponentWaitTimer::Add(*effect, lifeTime, ComponentWaitTimer::ProcObj([self, uniqueId](SceneObject& obj) {
                                    if (EffectManager* m = self.Get()) m->StopAndRemoveLater(uniqueId, obj);
                                }));
    }
    return uniqueId;
}

void EffectManager::StopAndRemoveLater(int32_t uniqueId, SceneObject& effect)
{
    effect.GetComponentsInChildren<ParticleSystem>(m_particleScratch, true);
    for (ParticleSystem* ps : m_particleScratch) ps->Stop(false);
    m_particleScratch.clear();
    Ref<EffectManager> self(this);
    ComponentWaitTimer::Add(effect, REMOVE_DELAY_SEC, ComponentWaitTimer::ProcObj([self, uniqueId](SceneObject&) {
                                EffectManager* m = self.Get();
                                if (!m) return;
                                auto it = m->FindEffect(uniqueId);
                                if (it == m->m_playingEffects.end() || !it->second) return;
                                Destroy(it->second.Get());
                                m->m_playingEffects.erase(it);
                            }));
}

std::vector<std::pair<int32_t, Ref<SceneObject>>>::iterator EffectManager::FindEffect(int32_t uniqueId)
{
    auto it = std::lower_bound(m_playingEffects.begin(), m_playingEffects.end(), uniqueId,
                               [](const auto& entry, int32_t id) { return entry.first < id; });
    return it != m_playingEffects.end() && it->first == uniqueId ? it : m_playingEffects.end();
}

void EffectManager::AddEffect(int32_t uniqueId, SceneObject& effect)
{
    if (m_playingEffects.size() == m_playingEffects.capacity())
        std::erase_if(m_playingEffects, [](const auto& entry) { return !entry.second; });
    m_playingEffects.emplace_back(uniqueId, Ref<SceneObject>(&effect));
}

void EffectManager::Stop(int32_t uniqueId)
{
    auto it = FindEffect(uniqueId);
    if (it == m_playingEffects.end() || !it->second) return;
    StopAndRemoveLater(uniqueId, *it->second);
}

SceneObject* EffectManager::GetEffect(int32_t uniqueId)
{
    auto it = FindEffect(uniqueId);
    return it == m_playingEffects.end() ? nullptr : it->second.Get();
}

} // namespace td
