#pragma once
// Sound clips, loaded by resource path from WAV or OGG files ("Sound/SE/cut_pole" finds
// assets/Sound/SE/cut_pole.wav or .ogg).
//
// A clip's length, rate and channel count come from the file header, read here without any audio
// device: headless runs and tests need the length so that a clip "plays" for as long as it would
// on a device. Decoding the samples is the mixer back end's business and happens only when a
// device is open (see AudioBackend.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources/Resources.h"

namespace td {

struct AudioClipInfo {
    float length = 0.0f;  // seconds
    int frequency = 0;    // samples per second
    int channels = 0;
};

class AudioClip : public Resource {
public:
    AudioClip(std::string file, AudioClipInfo info) : m_file(std::move(file)), m_info(info) {}

    // Reads the header of a .wav or .ogg asset file ("Sound/SE/CutPole.wav"); throws LoadError
    // naming the file and the fault.
    static std::shared_ptr<AudioClip> LoadAsset(const std::string& file);

    // Header readers on a file's bytes; false with a reason when the bytes are not such a file.
    static bool ReadWavInfo(const std::vector<uint8_t>& bytes, AudioClipInfo& info, std::string& error);
    static bool ReadOggInfo(const std::vector<uint8_t>& bytes, AudioClipInfo& info, std::string& error);

    // The asset file, read again through AssetFiles by the back end that decodes it.
    const std::string& File() const { return m_file; }
    float Length() const { return m_info.length; }
    int Frequency() const { return m_info.frequency; }
    int Channels() const { return m_info.channels; }

private:
    std::string m_file;
    AudioClipInfo m_info;
};

} // namespace td
