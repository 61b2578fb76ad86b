/*
 * Holds the single back end that sounds go to, starting with the null one, and counts its
 * replacements. Opening and closing a device both go through the same swap, so voice numbers from
 * before it can be recognised as stale.
 */
#include "platform/audio/AudioBackend.h"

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
    m_voices[voice] = Voice{now, clip.Length(), loop};
    return voice;
}

bool NullAudioBackend::IsPlaying(int voice, double now) const
{
    auto it = m_voices.find(voice);
    if (it == m_voices.end()) return false;
    // A two-second clip started at 10 plays at 11.9 but not at 12. Its entry stays in the map
    // until Stop.
    return it->second.loop ? it->second.length > 0.0 : now - it->second.start < it->second.length;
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
    // On failure the current back end and the generation stay untouched.
    if (!mixer) return false;
    SetBackend(std::move(mixer));
    return true;
}

void Audio::CloseDevice()
{
    if (HasDevice()) SetBackend(nullptr);
}

} // namespace td
