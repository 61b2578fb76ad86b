#pragma once
// Sound effects on a fixed pool of channels (audio sources placed in the scene data).
//
// Loop channels carry sounds that repeat until stopped; a loop sound is shared and counted by its
// id, so every PlaySELoop for an id that already plays needs its own StopSE. One-shot channels take
// a free channel, else cut off the sound that started earliest unless it was started protected.

#include <cstdint>
#include <vector>

#include "gameplay/GameDefine.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Object.h"
#include "services/SingletonComponent.h"

namespace td {

class SoundManager : public SingletonComponent<SoundManager> {
public:
    static void Reflect(TypeBuilder<SoundManager>& t);

    // What a channel carries now.
    class AudioSourceInfo {
    public:
        explicit AudioSourceInfo(AudioSource* audioSource);
        // Stops the channel and frees it (no clip, no id).
        void Reset();

        Ref<AudioSource> source;
        int32_t id = -1;
        int32_t callCount = 0;
        bool overwriteInvalid = false;
        float startTime = -1.0f;
    };

    std::vector<AssetRef<AudioClip>> m_seList;
    std::vector<AssetRef<AudioClip>> m_bgmList;
    std::vector<Ref<AudioSource>> m_loopSeChannel;
    std::vector<Ref<AudioSource>> m_oneShotSeChannel;
    Ref<AudioSource> m_bgmChannel;
    // The music now on the music channel, -1 for none.
    int32_t m_playingBgmId = -1;

    // The audio source that plays the sound, or null when no loop channel could take it.
    AudioSource* PlaySELoop(GameDefine::SeID id, float lifeTime = -1.0f);
    void PlaySEOneShot(GameDefine::SeID id, bool overwriteInvalid = false);
    // Loop channels only: one user fewer; the sound stops when the last one goes.
    void StopSE(GameDefine::SeID id);
    void StopSEAll();

    // One piece of music at a time on the music channel, repeating as the channel is set up to.
    // Asking for the piece that already plays lets it go on; StopSEAll leaves the music alone.
    void PlayBGM(GameDefine::BgmID id);
    void StopBGM();

    // Channels in channel order (the order of the configuration arrays).
    const std::vector<AudioSourceInfo>& LoopChannels() const { return m_sourceInfoLoopSe; }
    const std::vector<AudioSourceInfo>& OneShotChannels() const { return m_sourceInfoOneShotSe; }

    void OnStart() override;
    void OnUpdate() override;

private:
    bool IsSeId(GameDefine::SeID id) const;
    void OnLifeTimeEnd(SceneObject& obj);

    // Keyed by audio source and walked in insertion order, which is channel order.
    std::vector<AudioSourceInfo> m_sourceInfoLoopSe;
    std::vector<AudioSourceInfo> m_sourceInfoOneShotSe;
};

} // namespace td
