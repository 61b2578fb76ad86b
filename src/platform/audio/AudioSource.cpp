#include "platform/audio/AudioSource.h"

#include "platform/audio/AudioBackend.h"
#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(AudioSource)

void AudioSource::Reflect(TypeBuilder<AudioSource>& t)
{
    t.Field("m_clip", &AudioSource::m_clip);
    t.Field("m_loop", &AudioSource::m_loop);
    t.Field("m_volume", &AudioSource::m_volume);
    t.Field("m_playOnAwake", &AudioSource::m_playOnAwake);
}

void AudioSource::OnCreate()
{
    // Room for any clip's path ("Sound/ChainsawIdle" and the like run under 30 characters), so a
    // channel that plays one clip after another keeps its path in place.
    m_clip.path.reserve(CLIP_PATH_ROOM);
    if (m_playOnAwake) Play();
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip)
{
    Stop();
    // Assigned in place: the path keeps its room from one clip to the next.
    if (clip) m_clip.path = clip->Path();
    else m_clip.path.clear();
    m_clip.asset = std::move(clip);
}

void AudioSource::SetVolume(float volume)
{
    m_volume = volume;
    if (HasVoice()) Audio::Backend().SetVolume(m_voice, volume);
}

// After a back end swap the same number could belong to another source's voice, so a number from
// an older generation counts as none.
bool AudioSource::HasVoice() const { return m_voice >= 0 && m_generation == Audio::Generation(); }

double AudioSource::Now() const
{
    Scene* scene = Object().GetScene();
    return scene ? scene->Time().realTime : 0.0;
}

void AudioSource::Play()
{
    Stop();
    if (!m_clip || !Object().IsLive()) return;
    m_voice = Audio::Backend().Start(*m_clip.Get(), m_loop, m_volume, Now());
    m_generation = Audio::Generation();
}

void AudioSource::Stop()
{
    if (HasVoice()) Audio::Backend().Stop(m_voice);
    // Cleared even when the voice went with its back end.
    m_voice = -1;
}

bool AudioSource::IsPlaying() const { return HasVoice() && Audio::Backend().IsPlaying(m_voice, Now()); }

} // namespace td
