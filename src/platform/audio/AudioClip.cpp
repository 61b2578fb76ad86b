/*
 * Works out a clip's length, rate and channel count from the bytes of a WAV or Ogg file without
 * decoding any samples. The loader registered for both extensions reads the whole file, picks a
 * header reader by extension and turns a failed read into an exception. The WAV reader walks the
 * chunks forwards, while the Ogg reader takes the format from the first page and the duration from
 * the last usable one.
 */
#include "platform/audio/AudioClip.h"

#include <cstring>

#include "platform/resources/AssetFiles.h"

namespace td {

namespace {

// Built byte by byte, low byte first, so neither the alignment of p nor the machine's byte order
// matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// One Ogg page: where it starts, its granule position and where its body lies.
struct OggPage {
    size_t start = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    size_t bodyStart = 0;
    size_t bodySize = 0;
};

// A page is a 27-byte header, a table of segment sizes whose count is the header's last byte, then
// the body. With two segments of 255 and 10 the body starts 29 bytes in and is 265 long. A page
// whose body runs past the end of the file is refused, though the fields of page are already
// filled in by then.
bool ReadOggPage(const std::vector<uint8_t>& b, size_t at, OggPage& page)
{
    if (at + 27 > b.size() || std::memcmp(&b[at], "OggS", 4) != 0) return false;
    size_t segments = b[at + 26];
    if (at + 27 + segments > b.size()) return false;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += b[at + 27 + i];
    page.start = at;
    page.granule = U64(&b[at + 6]);
    page.serial = U32(&b[at + 14]);
    page.bodyStart = at + 27 + segments;
    page.bodySize = body;
    return page.bodyStart + body <= b.size();
}

std::shared_ptr<Resource> LoadClipResource(const std::string& file) { return AudioClip::LoadAsset(file); }

[[maybe_unused]] const bool g_registered = [] {
    Resources::RegisterLoader("wav", LoadClipResource);
    Resources::RegisterLoader("ogg", LoadClipResource);
    return true;
}();

} // namespace

bool AudioClip::ReadWavInfo(const std::vector<uint8_t>& b, AudioClipInfo& info, std::string& error)
{
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    uint32_t byteRate = 0;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint8_t* chunk = &b[at];
        uint32_t size = U32(chunk + 4);
        size_t bodyStart = at + 8;
        size_t available = b.size() - bodyStart;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || available < 16) {
                error = "format chunk too short";
                return false;
            }
            // Offsets count from the chunk's start, so they include its 8-byte id and size.
            info.channels = U16(chunk + 10);
            info.frequency = static_cast<int>(U32(chunk + 12));
            byteRate = U32(chunk + 16);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "data chunk before the format chunk";
                return false;
            }
            if (byteRate == 0 || info.channels == 0 || info.frequency <= 0) {
                error = "format chunk gives no sample rate";
                return false;
            }
            // Recorders that stream leave the size at its maximum; the file's end is what counts.
            uint64_t dataSize = std::min<uint64_t>(size, available);
            // Data bytes over bytes per second: 352800 bytes at 176400 per second give 2 seconds.
            info.length = static_cast<float>(static_cast<double>(dataSize) / byteRate);
            return true;
        }
        // Chunks are padded to an even size.
        uint64_t next = static_cast<uint64_t>(bodyStart) + size + (size & 1u);
        if (next > b.size()) break;
        at = static_cast<size_t>(next);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}

bool AudioClip::ReadOggInfo(const std::vector<uint8_t>& b, AudioClipInfo& info, std::string& error)
{
    OggPage first;
    if (!ReadOggPage(b, 0, first)) {
        error = "not an Ogg file";
        return false;
    }
    const uint8_t* head = &b[first.bodyStart];
    uint64_t preSkip = 0;
    int granuleRate = 0;
    if (first.bodySize >= 16 && std::memcmp(head, "\x01vorbis", 7) == 0) {
        info.channels = head[11];
        info.frequency = static_cast<int>(U32(head + 12));
        granuleRate = info.frequency;
    } else if (first.bodySize >= 19 && std::memcmp(head, "OpusHead", 8) == 0) {
        // Opus counts granules at 48 kHz whatever the input rate was, after a pre-skip.
        info.channels = head[9];
        preSkip = U16(head + 10);
        info.frequency = 48000;
        granuleRate = 48000;
    } else {
        error = "Ogg stream is neither Vorbis nor Opus";
        return false;
    }
    if (info.channels == 0 || granuleRate <= 0) {
        error = "Ogg header gives no sample rate";
        return false;
    }
    // The last page of the stream carries the total sample count as its granule position.
    uint64_t last = 0;
    bool found = false;
    // Searches backwards from the last offset where a page header still fits, so the first match
    // is the last page. The serial check skips pages of other streams, and a granule of all ones
    // marks a page on which no packet ends. The exit test sits inside the loop because the
    // unsigned offset would wrap below 0.
    for (size_t at = b.size() >= 27 ? b.size() - 27 : 0;; --at) {
        OggPage page;
        if (b[at] == 'O' && ReadOggPage(b, at, page) && page.serial == first.serial && page.granule != ~0ull) {
            last = page.granule;
            found = true;
            break;
        }
        if (at == 0) break;
    }
    if (!found) {
        error = "no Ogg page with a sample position";
        return false;
    }
    // For Opus, a last granule of 96312 with a pre-skip of 312 leaves 96000 samples, or 2 seconds.
    // A granule no larger than the pre-skip gives length 0 instead of wrapping.
    uint64_t samples = last > preSkip ? last - preSkip : 0;
    info.length = static_cast<float>(static_cast<double>(samples) / granuleRate);
    return true;
}

std::shared_ptr<AudioClip> AudioClip::LoadAsset(const std::string& file)
{
    const std::string text = AssetFiles::ReadOrThrow(file);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    AudioClipInfo info;
    std::string error;
    // Every extension other than "ogg" is read as WAV.
    bool ok = AssetFiles::Extension(file) == "ogg" ? ReadOggInfo(bytes, info, error) : ReadWavInfo(bytes, info, error);
    if (!ok) throw LoadError(AssetFiles::Name(file) + ": " + error);
    return std::make_shared<AudioClip>(file, info);
}

} // namespace td
