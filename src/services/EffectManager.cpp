#include "services/EffectManager.h"

#include <exception>

#include "motion/ComponentWaitTimer.h"
#include "platform/core/Scene.h"
#include "platform/render/ParticleSystem.h"

namespace td {

TD_REGISTER_COMPONENT(EffectManager)

void EffectManager::Reflect(TypeBuilder<EffectManager>& t)
{
    ReflectSingleton(t);
    t.Field("m_effectTemplateList", &EffectManager::m_effectTemplateList);
}

void EffectManager::OnCreate()
{
    SingletonComponent<EffectManager>::OnCreate();
    m_effectUniqueId = 0;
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
    m_playingEffects[uniqueId] = Ref<SceneObject>(effect);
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
    for (ParticleSystem* ps : effect.GetComponentsInChildren<ParticleSystem>(true)) ps->Stop(false);
    Ref<EffectManager> self(this);
    ComponentWaitTimer::Add(effect, REMOVE_DELAY_SEC, ComponentWaitTimer::ProcObj([self, uniqueId](SceneObject&) {
                                EffectManager* m = self.Get();
                                if (!m) return;
                                auto it = m->m_playingEffects.find(uniqueId);
                                if (it == m->m_playingEffects.end() || !it->second) return;
                                Destroy(it->second.Get());
                                m->m_playingEffects.erase(it);
                            }));
}

void EffectManager::Stop(int32_t uniqueId)
{
    auto it = m_playingEffects.find(uniqueId);
    if (it == m_playingEffects.end() || !it->second) return;
    StopAndRemoveLater(uniqueId, *it->second);
}

SceneObject* EffectManager::GetEffect(int32_t uniqueId)
{
    auto it = m_playingEffects.find(uniqueId);
    return it == m_playingEffects.end() ? nullptr : it->second.Get();
}

} // namespace td
