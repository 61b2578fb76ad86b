#pragma once
// Where sounds go. Two back ends:
//  - the null back end (tests, headless runs, and the game when no audio device opened): nothing
//    is heard, but a clip still plays for its length, so code that waits for a sound to end
//    behaves exactly as with a device;
//  - the SDL_mixer back end, installed by Audio::OpenDevice() from the host program. Clips are
//    decoded by the mixer on their first play. A clip the mixer cannot decode plays silently for
//    its length, like on the null back end.
//
// A voice is one playback of one clip; an audio source holds at most one voice at a time.
// "now" is the scene's real time in seconds.

#include <memory>
#include <vector>

namespace td {

class AudioClip;

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual bool HasDevice() const = 0;
    // Plays the clip from its beginning; returns the voice (never negative).
    virtual int Start(const AudioClip& clip, bool loop, float volume, double now) = 0;
    virtual void Stop(int voice) = 0;
    virtual bool IsPlaying(int voice, double now) const = 0;
    virtual void SetVolume(int voice, float volume) {}
    // Holds every voice where it is (the app in the background) and lets them go on.
    virtual void SetPaused(bool paused) {}
};

class NullAudioBackend : public AudioBackend {
public:
    // Room for more voices than the game has channels (11 sources, one voice each), so playing
    // one after another never grows the list.
    static constexpr size_t VOICE_ROOM = 32;
    NullAudioBackend() { m_voices.reserve(VOICE_ROOM); }
    bool HasDevice() const override { return false; }
    int Start(const AudioClip& clip, bool loop, float volume, double now) override;
    void Stop(int voice) override;
    bool IsPlaying(int voice, double now) const override;
    size_t VoiceCount() const { return m_voices.size(); }

private:
    struct Voice {
        int id = 0;
        double start = 0.0;
        double length = 0.0;
        bool loop = false;
    };
    // In id order (ids only grow). Voices that have finished are dropped before the list would
    // have to grow, so one-shots nobody stops take no room for good.
    std::vector<Voice> m_voices;
    int m_next = 0;

    std::vector<Voice>::const_iterator Find(int voice) const;
};

class Audio {
public:
    // The back end in use: the null one unless a device was opened.
    static AudioBackend& Backend();
    // Changes whenever the back end is replaced, so sources can tell their voices went with it.
    static unsigned Generation();

    // Opens the default output device through SDL_mixer. False (and silence) when there is none;
    // that is not an error for the game.
    static bool OpenDevice();
    static void CloseDevice();
    static bool HasDevice() { return Backend().HasDevice(); }
    static void SetPaused(bool paused) { Backend().SetPaused(paused); }

    // For tests: a back end of their own (null restores the null back end).
    static void SetBackend(std::unique_ptr<AudioBackend> backend);
};

} // namespace td
