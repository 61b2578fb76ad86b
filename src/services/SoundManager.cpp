/*
 * Plays sound effects on two pools of audio sources and music on one more source. OnStart turns
 * the configured channel lists into the info lists that the effect methods walk, so before it runs
 * no effect finds a channel. A loop channel is free when its id is -1, a one-shot channel when it
 * has no clip; Reset brings about both. Loop sounds end through StopSE, StopSEAll or their
 * lifetime timer, while OnUpdate frees one-shot channels whose sound has run out.
 */
#include "services/SoundManager.h"

#include <algorithm>

#include "motion/ComponentWaitTimer.h"
#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(SoundManager)

void SoundManager::Reflect(TypeBuilder<SoundManager>& t)
{
    ReflectSingleton(t);
    t.Field("m_seList", &SoundManager::m_seList);
    t.Field("m_bgmList", &SoundManager::m_bgmList);
    t.Field("m_loopSeChannel", &SoundManager::m_loopSeChannel);
    t.Field("m_oneShotSeChannel", &SoundManager::m_oneShotSeChannel);
    t.Field("m_bgmChannel", &SoundManager::m_bgmChannel);
}

// Resets at once, so a source that arrives with a clip or already playing starts out as a free
// channel.
SoundManager::AudioSourceInfo::AudioSourceInfo(AudioSource* audioSource) : source(audioSource) { Reset(); }

void SoundManager::AudioSourceInfo::Reset()
{
    if (AudioSource* s = source.Get()) {
        s->Stop();
        s->SetClip(nullptr);
    }
    overwriteInvalid = false;
    id = -1;
    callCount = 0;
    startTime = -1.0f;
}

namespace {

void Register(const std::vector<Ref<AudioSource>>& channels, std::vector<SoundManager::AudioSourceInfo>& infos)
{
    for (const Ref<AudioSource>& s : channels) {
        // Keyed by source: a source listed twice is one channel.
        bool known = std::any_of(infos.begin(), infos.end(),
                                 [&](const SoundManager::AudioSourceInfo& i) { return i.source == s; });
        if (!known) infos.emplace_back(s.Get());
    }
}

float RealTime() { return static_cast<float>(Time::RealTimeSinceStartup()); }

} // namespace

void SoundManager::OnStart()
{
    Register(m_loopSeChannel, m_sourceInfoLoopSe);
    Register(m_oneShotSeChannel, m_sourceInfoOneShotSe);
}

bool SoundManager::IsSeId(GameDefine::SeID id) const
{
    auto i = static_cast<int32_t>(id);
    return i >= 0 && static_cast<size_t>(i) < m_seList.size();
}

AudioSource* SoundManager::PlaySELoop(GameDefine::SeID id, float lifeTime)
{
    // An id with no clip would otherwise match the free channels' id of -1, or index past the list.
    if (!IsSeId(id)) return nullptr;
    auto want = static_cast<int32_t>(id);
    AudioSourceInfo* candidate = nullptr;
    // The walk goes on past a free channel because a later one may already play this id and must
    // be shared instead. With none playing it, the last free channel is taken.
    for (AudioSourceInfo& info : m_sourceInfoLoopSe) {
        if (!info.source) continue;
        if (info.id == want) {
            ++info.callCount;
            return info.source.Get();
        }
        if (info.id < 0) candidate = &info;
    }
    if (!candidate) return nullptr;

    AudioSource* source = candidate->source.Get();
    source->SetClip(m_seList[static_cast<size_t>(want)].asset);
    source->Play();
    candidate->id = want;
    candidate->callCount = 0;
    candidate->startTime = RealTime();

    // Reached only by the call that starts the sound: one that joins a playing sound has returned
    // above, and its lifeTime has no effect.
    if (lifeTime > 0.0f) {
        // The timer is added to the source's object, not to this service, so it holds a Ref and
        // checks it when it fires.
        Ref<SoundManager> self(this);
        ComponentWaitTimer::Add(source->Object(), lifeTime, ComponentWaitTimer::ProcObj([self](SceneObject& obj) {
                                    if (SoundManager* m = self.Get()) m->OnLifeTimeEnd(obj);
                                }));
    }
    return source;
}

void SoundManager::OnLifeTimeEnd(SceneObject& obj)
{
    AudioSource* source = obj.GetComponent<AudioSource>();
    if (!source) return;
    for (AudioSourceInfo& info : m_sourceInfoLoopSe)
        if (info.source == source) {
            // Gives up one use instead of resetting the channel, so a sound that others have
            // joined plays on.
            StopSE(static_cast<GameDefine::SeID>(info.id));
            return;
        }
}

void SoundManager::PlaySEOneShot(GameDefine::SeID id, bool overwriteInvalid)
{
    if (!IsSeId(id)) return;
    AudioSourceInfo* candidate = nullptr;
    // The first channel without a clip wins; otherwise the earliest start among the unprotected
    // ones. With starts of 5.0, 3.0 (protected) and 4.0, the third channel is cut off. When all
    // are protected the new sound is dropped.
    for (AudioSourceInfo& info : m_sourceInfoOneShotSe) {
        AudioSource* s = info.source.Get();
        if (!s) continue;
        if (!s->Clip()) {
            candidate = &info;
            break;
        }
        if (info.overwriteInvalid) continue;
        if (!candidate || candidate->startTime > info.startTime) candidate = &info;
    }
    if (!candidate) return;

    AudioSource* source = candidate->source.Get();
    source->SetClip(m_seList[static_cast<size_t>(id)].asset);
    source->Play();
    candidate->id = static_cast<int32_t>(id);
    candidate->callCount = 0;
    candidate->overwriteInvalid = overwriteInvalid;
    candidate->startTime = RealTime();
}

void SoundManager::StopSE(GameDefine::SeID id)
{
    // A free channel's id is -1; stopping "no sound" must not touch the free channels.
    if (static_cast<int32_t>(id) < 0) return;
    for (AudioSourceInfo& info : m_sourceInfoLoopSe) {
        if (info.id != static_cast<int32_t>(id)) continue;
        // callCount holds the users beyond the first. After two PlaySELoop calls it is 1: the
        // first StopSE makes it 0 and the sound goes on, the second makes it -1 and frees the
        // channel.
        if (--info.callCount < 0) info.Reset();
    }
}

void SoundManager::StopSEAll()
{
    // Ignores callCount, so shared loop sounds end however many users they have.
    for (AudioSourceInfo& info : m_sourceInfoLoopSe) info.Reset();
    for (AudioSourceInfo& info : m_sourceInfoOneShotSe) info.Reset();
}

void SoundManager::PlayBGM(GameDefine::BgmID id)
{
    const auto i = static_cast<int32_t>(id);
    AudioSource* channel = m_bgmChannel.Get();
    if (!channel || i < 0 || static_cast<size_t>(i) >= m_bgmList.size()) return;
    // The id alone is not enough: a piece that has stopped playing by itself is started again.
    if (m_playingBgmId == i && channel->IsPlaying()) return;
    channel->SetClip(m_bgmList[static_cast<size_t>(i)].asset);
    channel->Play();
    m_playingBgmId = i;
}

void SoundManager::StopBGM()
{
    if (AudioSource* channel = m_bgmChannel.Get()) {
        channel->Stop();
        channel->SetClip(nullptr);
    }
    m_playingBgmId = -1;
}

void SoundManager::OnUpdate()
{
    for (AudioSourceInfo& info : m_sourceInfoOneShotSe) {
        AudioSource* s = info.source.Get();
        // Reset also lifts the overwriteInvalid protection, which would otherwise keep a finished
        // sound's channel from being reused.
        if (s && s->Clip() && !s->IsPlaying()) info.Reset();
    }
}

} // namespace td
