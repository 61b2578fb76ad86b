#pragma once
// An audio source: one channel that plays one clip at a time, from its beginning, once or in a
// loop. The game's sound channels are audio sources placed in the scene data.

#include <cstddef>
#include <memory>

#include "platform/audio/AudioClip.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class AudioSource : public Component {
public:
    static void Reflect(TypeBuilder<AudioSource>& t);

    AssetRef<AudioClip> m_clip;
    bool m_loop = false;
    float m_volume = 1.0f;
    bool m_playOnAwake = false;

    // Null when the source has no clip.
    AudioClip* Clip() const { return m_clip.Get(); }
    // Replacing the clip stops what the source was playing (null: no clip).
    void SetClip(std::shared_ptr<AudioClip> clip);
    bool Loop() const { return m_loop; }
    void SetLoop(bool loop) { m_loop = loop; }
    float Volume() const { return m_volume; }
    void SetVolume(float volume);

    // From the clip's beginning, cutting off what played before. Nothing without a clip or when
    // the source is not in a live scene.
    void Play();
    void Stop();
    bool IsPlaying() const;

    void OnCreate() override;
    void OnDisable() override { Stop(); }
    void OnRemove() override { Stop(); }

    static constexpr size_t CLIP_PATH_ROOM = 64;

private:
    bool HasVoice() const;
    double Now() const;

    int m_voice = -1;
    unsigned m_generation = 0;
};

} // namespace td
