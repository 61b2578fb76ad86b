/*
 * Two components that pass their ids to the SoundManager when they start, and do nothing if there
 * is none. The first checks the one-shot channels before each sound; the second also ends its
 * music on removal.
 */
#include "services/ComponentPlaySE.h"

#include <algorithm>

#include "platform/core/Scene.h"
#include "services/SoundManager.h"

namespace td {

TD_REGISTER_COMPONENT(ComponentPlaySE)
TD_REGISTER_COMPONENT(ComponentPlayBGM)

void ComponentPlaySE::Reflect(TypeBuilder<ComponentPlaySE>& t) { t.Field("m_seIds", &ComponentPlaySE::m_seIds); }

void ComponentPlaySE::OnStart()
{
    SoundManager* sound = SoundManager::Instance();
    if (!sound) return;
    const auto now = static_cast<float>(Time::RealTimeSinceStartup());
    for (GameDefine::SeID id : m_seIds) {
        const auto& channels = sound->OneShotChannels();
        const bool startedNow = std::any_of(channels.begin(), channels.end(), [&](const SoundManager::AudioSourceInfo& c) {
            // The float times must be equal, so the same sound started at an earlier time does not
            // block this one.
            return c.id == static_cast<int32_t>(id) && c.startTime == now;
        });
        if (!startedNow) sound->PlaySEOneShot(id);
    }
}

void ComponentPlayBGM::Reflect(TypeBuilder<ComponentPlayBGM>& t) { t.Field("m_bgmId", &ComponentPlayBGM::m_bgmId); }

void ComponentPlayBGM::OnStart()
{
    if (SoundManager* sound = SoundManager::Instance()) sound->PlayBGM(m_bgmId);
}

void ComponentPlayBGM::OnRemove()
{
    SoundManager* sound = SoundManager::Instance();
    // Other music may have taken over since OnStart; it must keep playing.
    if (sound && sound->m_playingBgmId == static_cast<int32_t>(m_bgmId)) sound->StopBGM();
}

} // namespace td
