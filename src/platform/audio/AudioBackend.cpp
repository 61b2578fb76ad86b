/*
 * Holds the one audio back end in use, replaces it on request, and implements the silent one. The
 * null back end works out from start time, clip length and the caller's clock whether a voice
 * still plays. Each replacement raises the generation count.
 */
#include "platform/audio/AudioBackend.h"

#include <algorithm>

#include "platform/audio/AudioClip.h"

namespace td {

std::unique_ptr<AudioBackend> MakeSdlMixerBackend();  // SdlMixerBackend.cpp; null without a device

namespace {

struct AudioState {
    std::unique_ptr<AudioBackend> backend = std::make_unique<NullAudioBackend>();
    unsigned generation = 0;
};

AudioState& State()
{
    static AudioState s;
    return s;
}

} // namespace

int NullAudioBackend::Start(const AudioClip& clip, bool loop, float volume, double now)
{
    int voice = m_next++;
    // Finished one-shots are dropped only when the list is full; looping voices stay until
    // stopped.
    if (m_voices.size() == m_voices.capacity())
        std::erase_if(m_voices, [now](const Voice& v) { return !v.loop && now - v.start >= v.length; });
    m_voices.push_back(Voice{voice, now, clip.Length(), loop});
    return voice;
}

std::vector<NullAudioBackend::Voice>::const_iterator NullAudioBackend::Find(int voice) const
{
    // The binary search needs ascending ids, which holds because new ids are appended and erasing
    // keeps the order.
    auto it = std::lower_bound(m_voices.begin(), m_voices.end(), voice, [](const Voice& v, int id) { return v.id < id; });
    return it != m_voices.end() && it->id == voice ? it : m_voices.end();
}

void NullAudioBackend::Stop(int voice)
{
    auto it = Find(voice);
    if (it != m_voices.end()) m_voices.erase(it);
}

bool NullAudioBackend::IsPlaying(int voice, double now) const
{
    auto it = Find(voice);
    if (it == m_voices.end()) return false;
    // A loop over a clip of zero length counts as ended at once.
    return it->loop ? it->length > 0.0 : now - it->start < it->length;
}

AudioBackend& Audio::Backend() { return *State().backend; }

unsigned Audio::Generation() { return State().generation; }

void Audio::SetBackend(std::unique_ptr<AudioBackend> backend)
{
    AudioState& s = State();
    s.backend = backend ? std::move(backend) : std::make_unique<NullAudioBackend>();
    ++s.generation;
}

bool Audio::OpenDevice()
{
    if (HasDevice()) return true;
    auto mixer = MakeSdlMixerBackend();
    if (!mixer) return false;
    SetBackend(std::move(mixer));
    return true;
}

void Audio::CloseDevice()
{
    // Does nothing without a device, so voices on the null back end carry on.
    if (HasDevice()) SetBackend(nullptr);
}

} // namespace td
