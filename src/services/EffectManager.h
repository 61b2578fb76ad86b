#pragma once
// Visual effects made from templates, each under a unique id. Removal is soft: emission stops
// first and the object goes half a second later, so the particles already out can finish.

#include <cstdint>
#include <utility>
#include <vector>

#include "gameplay/GameDefine.h"
#include "platform/core/Object.h"
#include "platform/resources/Resources.h"
#include "services/SingletonComponent.h"

namespace td {

class ParticleSystem;

class EffectManager : public SingletonComponent<EffectManager> {
public:
    static void Reflect(TypeBuilder<EffectManager>& t);

    // How long a stopped effect lingers before its object is removed.
    static constexpr float REMOVE_DELAY_SEC = 0.5f;

    std::vector<AssetRef<Template>> m_effectTemplateList;
    int32_t m_effectUniqueId = 0;
    // The effects made so far by unique id, in id order: ids only grow, so a new one goes last,
    // and a lookup is a binary search. Entries of removed effects are dropped before the list
    // would have to grow.
    std::vector<std::pair<int32_t, Ref<SceneObject>>> m_playingEffects;

    // Unique id of the new effect, or -1 when none was made. Where the template puts it.
    int32_t Play(GameDefine::EffectID id, float lifeTime = -1.0f);
    // At a world position.
    int32_t Play(GameDefine::EffectID id, Vec3 pos, float lifeTime = -1.0f);
    int32_t Play(GameDefine::EffectID id, Vec3 pos, float lifeTime, bool setPos);
    // Stops emission now and removes the effect half a second later.
    void Stop(int32_t uniqueId);
    // Null when the id is unknown or its effect was removed.
    SceneObject* GetEffect(int32_t uniqueId);

    void OnCreate() override;
    // The effects alive at once, as their callers play them (EffectManager.cpp), with their timers.
    void NoteRunTimeMemory(RunTimeMemory& memory) const override;
    // Copies of an effect that may be alive at once.
    static size_t CopiesAtOnce(GameDefine::EffectID id);

private:
    void StopAndRemoveLater(int32_t uniqueId, SceneObject& effect);
    std::vector<std::pair<int32_t, Ref<SceneObject>>>::iterator FindEffect(int32_t uniqueId);
    void AddEffect(int32_t uniqueId, SceneObject& effect);

    std::vector<ParticleSystem*> m_particleScratch;  // kept for its storage
};

} // namespace td
