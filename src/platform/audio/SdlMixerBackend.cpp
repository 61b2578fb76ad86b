// The SDL_mixer back end. Each voice is a mixer channel of its own, held from Start to Stop, so two
// audio sources never cut each other off.

#ifdef TD_NO_MIXER
// Built without SDL_mixer (the ARM64 test build, whose emulator has no audio device anyway):
// there is never a device, and sound plays on the null back end.
#include "platform/audio/AudioBackend.h"

namespace td {
std::unique_ptr<AudioBackend> MakeSdlMixerBackend() { return nullptr; }
} // namespace td
#else

#include <SDL.h>
#include <SDL_mixer.h>

#if defined(__linux__) && !defined(__ANDROID__)
#include <dlfcn.h>
#define TD_QUIET_ALSA 1
#endif

#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClip.h"
#include "platform/device/Log.h"
#include "platform/resources/AssetFiles.h"

namespace td {

namespace {

// Voices of clips the mixer could not decode play silently on a null back end; their numbers
// start here so they never meet a mixer channel number.
constexpr int SILENT_VOICE_BASE = 1 << 20;

class SdlMixerBackend : public AudioBackend {
public:
    ~SdlMixerBackend() override
    {
        Mix_HaltChannel(-1);
        for (auto& [file, chunk] : m_chunks)
            if (chunk) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool HasDevice() const override { return true; }

    int Start(const AudioClip& clip, bool loop, float volume, double now) override
    {
        Mix_Chunk* chunk = ChunkOf(clip);
        if (!chunk) return SILENT_VOICE_BASE + m_silent.Start(clip, loop, volume, now);
        int channel = FreeChannel();
        Mix_Volume(channel, ToMixerVolume(volume));
        if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
            m_held[static_cast<size_t>(channel)] = false;
            return SILENT_VOICE_BASE + m_silent.Start(clip, loop, volume, now);
        }
        return channel;
    }

    void Stop(int voice) override
    {
        if (voice >= SILENT_VOICE_BASE) {
            m_silent.Stop(voice - SILENT_VOICE_BASE);
            return;
        }
        if (voice < 0 || static_cast<size_t>(voice) >= m_held.size()) return;
        Mix_HaltChannel(voice);
        m_held[static_cast<size_t>(voice)] = false;
    }

    bool IsPlaying(int voice, double now) const override
    {
        if (voice >= SILENT_VOICE_BASE) return m_silent.IsPlaying(voice - SILENT_VOICE_BASE, now);
        if (voice < 0 || static_cast<size_t>(voice) >= m_held.size() || !m_held[static_cast<size_t>(voice)])
            return false;
        return Mix_Playing(voice) != 0;
    }

    void SetVolume(int voice, float volume) override
    {
        if (voice >= 0 && voice < SILENT_VOICE_BASE) Mix_Volume(voice, ToMixerVolume(volume));
    }

    void SetPaused(bool paused) override { paused ? Mix_Pause(-1) : Mix_Resume(-1); }

private:
    static int ToMixerVolume(float v)
    {
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        return static_cast<int>(v * MIX_MAX_VOLUME + 0.5f);
    }

    Mix_Chunk* ChunkOf(const AudioClip& clip)
    {
        auto it = m_chunks.find(clip.File());
        if (it != m_chunks.end()) return it->second;
        Mix_Chunk* chunk = nullptr;
        try {
            const std::string bytes = AssetFiles::ReadOrThrow(clip.File());
            chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
            if (!chunk) EngineLog::Write("audio: cannot decode " + AssetFiles::Name(clip.File()) + ": " + Mix_GetError());
        } catch (const std::exception& e) {
            EngineLog::Write(std::string("audio: ") + e.what());
        }
        m_chunks[clip.File()] = chunk;  // a failure is remembered too: no retry every play
        return chunk;
    }

    int FreeChannel()
    {
        for (size_t i = 0; i < m_held.size(); ++i)
            if (!m_held[i]) {
                m_held[i] = true;
                return static_cast<int>(i);
            }
        m_held.push_back(true);
        Mix_AllocateChannels(static_cast<int>(m_held.size()));
        return static_cast<int>(m_held.size()) - 1;
    }

    std::unordered_map<std::string, Mix_Chunk*> m_chunks;
    std::vector<bool> m_held;
    NullAudioBackend m_silent;
};

// While SDL looks for a device, ALSA writes every step of a failed search straight to standard
// error (eight lines on a machine without a sound card). SDL loads the library itself; loading it
// first gives us the same copy, whose error printer is silenced for the search and put back after.
// The outcome still reaches the log as one line, with SDL's reason.
class QuietAlsa {
public:
    QuietAlsa()
    {
#ifdef TD_QUIET_ALSA
        static void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (library) m_set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
        if (m_set) m_set(&Silent);
#endif
    }
    ~QuietAlsa()
    {
        if (m_set) m_set(nullptr);
    }

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void Silent(const char*, int, const char*, int, const char*, ...) {}
    SetHandler m_set = nullptr;
};

} // namespace

std::unique_ptr<AudioBackend> MakeSdlMixerBackend()
{
    QuietAlsa quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        EngineLog::Write(std::string("audio: no audio subsystem (") + SDL_GetError() + "); playing silently");
        return nullptr;
    }
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        EngineLog::Write(std::string("audio: no output device (") + Mix_GetError() + "); playing silently");
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(0);
    return std::make_unique<SdlMixerBackend>();
}

} // namespace td
#endif
