/*
 * Builds small WAV and Ogg files in memory and checks what AudioClip reads from their headers,
 * then plays clips through AudioSource on a silent back end and, where SDL's dummy driver opens,
 * on the mixer. The byte helpers append to one vector, so the order of the calls is the layout of
 * the file. Both header suites share HeaderCase and ExpectHeader. Playback time moves through
 * Scene::StepFrames. The back end behind Audio is global to the tests, which is why the playback
 * rig resets it before and after use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Scene.h"

using namespace td;

namespace {

using Bytes = std::vector<uint8_t>;

// Byte by byte: GCC 12 at -O2 misreads a ranged insert into an empty vector as an overflow.
void Put(Bytes& b, const char* tag)
{
    // Copies exactly four bytes and no terminator, so a tag must have four characters: "fmt "
    // needs its trailing space.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}
void Put16(Bytes& b, uint32_t v)
{
    // Low byte first, as RIFF stores numbers: 22050 is 0x5622 and goes in as 22 56. Bits above the
    // sixteenth are dropped.
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(Bytes& b, uint64_t v)
{
    // The value has to be 64 bits wide, because the last shift is by 56.
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void FmtChunk(Bytes& b, uint32_t channels, uint32_t rate)
{
    Put(b, "fmt ");
    // Size of the fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    Put32(b, 16);
    Put16(b, 1);  // PCM
    Put16(b, channels);
    Put32(b, rate);
    // Bytes per second, the figure the expected lengths rest on: stereo at 48000 gives 192000, so
    // 48000 data bytes last 0.25 s.
    Put32(b, rate * channels * 2);  // 16-bit samples
    Put16(b, channels * 2);
    Put16(b, 16);
}

Bytes Riff(const Bytes& chunks)
{
    Bytes b;
    Put(b, "RIFF");
    // The RIFF size leaves out the tag and itself but counts the four bytes of "WAVE", hence the
    // 4.
    Put32(b, static_cast<uint32_t>(chunks.size() + 4));
    Put(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// `declared` is the data chunk's size field; `present` the bytes that follow it.
Bytes DataChunk(uint32_t declared, size_t present)
{
    Bytes b;
    Put(b, "data");
    Put32(b, declared);
    // Only the body is zero-filled; the eight header bytes stay. No pad byte is added, so an odd
    // `present` leaves the next chunk unaligned.
    b.resize(b.size() + present, 0);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Fmt(uint32_t channels, uint32_t rate)
{
    Bytes b;
    FmtChunk(b, channels, rate);
    return b;
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    std::optional<float> length;  // none: refused
    // Refused cases leave this and `channels` at zero, since ExpectHeader returns before comparing
    // them.
    int frequency = 0;
    int channels = 0;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of dumping
// its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

// An Ogg page with one body segment (the reader trusts the checksum field).
Bytes OggPage(uint32_t serial, uint64_t granule, const Bytes& body)
{
    Bytes b;
    Put(b, "OggS");
    b.push_back(0);  // version
    b.push_back(0);  // header type
    // For Vorbis and Opus this is the sample position reached at the end of the page, from which
    // the expected lengths are worked out.
    Put64(b, granule);
    Put32(b, serial);
    Put32(b, 0);  // sequence
    Put32(b, 0);  // checksum
    // One segment, then its length. A body must stay below 255 bytes: 255 would mean the packet
    // goes on in a further segment, and larger sizes are cut by the cast.
    b.push_back(1);
    b.push_back(static_cast<uint8_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes VorbisIdent(uint8_t channels, uint32_t rate)
{
    Bytes b = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
    Put32(b, 0);
    b.push_back(channels);
    Put32(b, rate);
    // Sixteen bytes are written so far; the other fourteen, bit rates and block sizes among them,
    // stay zero.
    b.resize(30, 0);
    return b;
}

Bytes OpusHead(uint8_t channels, uint16_t preSkip)
{
    Bytes b = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
    Put16(b, preSkip);
    Put32(b, 44100);  // input rate: not the granule rate
    b.resize(19, 0);
    return b;
}

class OggHeader : public ::testing::TestWithParam<HeaderCase> {};

void ExpectHeader(const HeaderCase& c, bool ogg)
{
    AudioClipInfo info;
    std::string error;
    bool ok = ogg ? AudioClip::ReadOggInfo(c.bytes, info, error) : AudioClip::ReadWavInfo(c.bytes, info, error);
    // A mismatch leaves the function here, so further down `ok` guarantees that `c.length` holds a
    // value.
    ASSERT_EQ(ok, c.length.has_value()) << error;
    if (!ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_NEAR(info.length, *c.length, 1e-5f);
    EXPECT_EQ(info.frequency, c.frequency);
    EXPECT_EQ(info.channels, c.channels);
}

} // namespace

TEST_P(WavHeader, LengthComesFromTheHeader) { ExpectHeader(GetParam(), false); }

// Mono at 1000 Hz is 2000 bytes per second. In the padded case LIST declares 3 bytes but takes up
// 4, so a reader that ignores the pad misses "data"; 1000 bytes then give 0.5 s. The streamed size
// 0xFFFFFFFF is cut to the 500 bytes present, 0.25 s. JUNK declares 65535 bytes with none
// following, and no data chunk is found.
INSTANTIATE_TEST_SUITE_P(
    Files, WavHeader,
    ::testing::Values(
        HeaderCase{"MonoHalfSecond", Riff(Concat({Fmt(1, 22050), DataChunk(22050, 22050)})), 0.5f, 22050, 1},
        HeaderCase{"StereoQuarterSecond", Riff(Concat({Fmt(2, 48000), DataChunk(48000, 48000)})), 0.25f, 48000, 2},
        HeaderCase{"OddChunkBeforeTheDataIsPadded",
                   Riff(Concat({Fmt(1, 1000), Bytes{'L', 'I', 'S', 'T', 3, 0, 0, 0, 1, 2, 3, 0}, DataChunk(1000, 1000)})),
                   0.5f, 1000, 1},
        HeaderCase{"StreamedSizeEndsAtTheFilesEnd", Riff(Concat({Fmt(1, 1000), DataChunk(0xFFFFFFFFu, 500)})), 0.25f,
                   1000, 1},
        HeaderCase{"NotRiff", Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
        HeaderCase{"DataBeforeFormat", Riff(Concat({DataChunk(10, 10), Fmt(1, 1000)})), std::nullopt},
        HeaderCase{"FormatCutShort", Riff(Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0}), std::nullopt},
        HeaderCase{"NoSampleRate", Riff(Concat({Fmt(1, 0), DataChunk(10, 10)})), std::nullopt},
        HeaderCase{"NoDataChunk", Riff(Fmt(1, 1000)), std::nullopt},
        HeaderCase{"ChunkSizePastTheEnd", Riff(Concat({Fmt(1, 1000), Bytes{'J', 'U', 'N', 'K', 0xFF, 0xFF, 0, 0}})),
                   std::nullopt},
        HeaderCase{"Empty", Bytes{}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_P(OggHeader, LengthIsTheLastPagesSamplePosition) { ExpectHeader(GetParam(), true); }

// Vorbis divides the last position by its own rate: 88200 / 44100 = 2 s. Opus positions count at
// 48 kHz and include the pre-skip: (24312 - 312) / 48000 = 0.5 s. In the third case the last page
// has serial 2, so the length must come from the page before it, 8000 / 8000 = 1 s.
INSTANTIATE_TEST_SUITE_P(
    Files, OggHeader,
    ::testing::Values(
        HeaderCase{"VorbisTwoSeconds",
                   Concat({OggPage(7, 0, VorbisIdent(2, 44100)), OggPage(7, 44100, Bytes(40, 1)),
                           OggPage(7, 88200, Bytes(40, 2))}),
                   2.0f, 44100, 2},
        HeaderCase{"OpusCountsAt48kAfterThePreSkip",
                   Concat({OggPage(3, 0, OpusHead(1, 312)), OggPage(3, 24312, Bytes(20, 0))}), 0.5f, 48000, 1},
        HeaderCase{"PagesOfAnotherStreamAreSkipped",
                   Concat({OggPage(1, 0, VorbisIdent(1, 8000)), OggPage(1, 8000, Bytes(10, 0)),
                           OggPage(2, 999999, Bytes(10, 0))}),
                   1.0f, 8000, 1},
        HeaderCase{"NotOgg", Riff(Fmt(1, 1000)), std::nullopt},
        HeaderCase{"NeitherVorbisNorOpus", OggPage(1, 0, Bytes(30, 'x')), std::nullopt},
        HeaderCase{"PageCutShort", Bytes{'O', 'g', 'g', 'S', 0, 0}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AudioClipTest, ShippedClipsLoadByResourcePath)
{
    auto clip = Resources::Load<AudioClip>("Sound/CutPole");
    ASSERT_TRUE(clip) << Resources::LastError();
    EXPECT_NEAR(clip->Length(), 0.4f, 1e-3f);
    EXPECT_EQ(clip->Frequency(), 22050);
    EXPECT_EQ(Resources::Load<AudioClip>("Sound/NoSuchSound"), nullptr);
}

namespace {

// A source with a clip of `length` seconds on the null back end. The scene's real time runs with
// its frames, as in headless runs.
struct SourceRig {
    Scene scene;
    AudioSource* source = nullptr;

    explicit SourceRig(float length, bool loop = false)
    {
        // Null selects the silent NullAudioBackend, which the tests rely on when they cast
        // Audio::Backend() to count voices.
        Audio::SetBackend(nullptr);
        source = scene.CreateObject("Channel")->AddComponent<AudioSource>();
        source->SetLoop(loop);
        source->SetClip(std::make_shared<AudioClip>("clip", AudioClipInfo{length, 44100, 1}));
    }
    // This body runs before `scene` is destroyed, so the back end is replaced while the source
    // still exists.
    ~SourceRig() { Audio::SetBackend(nullptr); }
};

} // namespace

TEST(AudioSourceTest, OneShotPlaysForItsLengthFromTheStart)
{
    SourceRig r(0.5f);
    EXPECT_FALSE(r.source->IsPlaying());
    r.source->Play();
    EXPECT_TRUE(r.source->IsPlaying());
    // At 60 frames a second the clip lasts 30 frames. Without the restart, 20 + 29 frames would be
    // past its end; counted from the restart, 29 is just short of it and 31 just over.
    r.scene.StepFrames(20);
    r.source->Play();  // from the beginning again
    r.scene.StepFrames(29);
    EXPECT_TRUE(r.source->IsPlaying());
    r.scene.StepFrames(2);
    EXPECT_FALSE(r.source->IsPlaying());
    EXPECT_NE(r.source->Clip(), nullptr) << "an ended sound keeps its clip";
}

TEST(AudioSourceTest, LoopPlaysUntilStopped)
{
    SourceRig r(0.1f, true);
    r.source->Play();
    // Two seconds, twenty times the clip's length.
    r.scene.StepFrames(120);
    EXPECT_TRUE(r.source->IsPlaying());
    r.source->Stop();
    EXPECT_FALSE(r.source->IsPlaying());
}

TEST(AudioSourceTest, WhatEndsAPlayingSound)
{
    struct Case {
        const char* what;
        void (*act)(SourceRig&);
    };
    for (Case c : {Case{"no clip", [](SourceRig& r) { r.source->SetClip(nullptr); }},
                   Case{"another clip",
                        [](SourceRig& r) {
                            r.source->SetClip(std::make_shared<AudioClip>("other", AudioClipInfo{5.0f, 44100, 1}));
                        }},
                   Case{"object switched off", [](SourceRig& r) { r.source->Object().SetActive(false); }},
                   Case{"object removed", [](SourceRig& r) { DestroyImmediate(&r.source->Object()); }},
                   Case{"back end replaced", [](SourceRig&) { Audio::SetBackend(nullptr); }}}) {
        SCOPED_TRACE(c.what);
        // Long and looping, so the sound can't run out by itself and only `act` can end it.
        SourceRig r(5.0f, true);
        // One case destroys the object, after which `r.source` dangles; the Ref turns false
        // instead and guards the check below.
        Ref<AudioSource> ref(r.source);
        r.source->Play();
        EXPECT_EQ(static_cast<NullAudioBackend&>(Audio::Backend()).VoiceCount(), 1u);
        c.act(r);
        if (ref) {
            EXPECT_FALSE(ref->IsPlaying());
        }
        // The back end is fetched anew because one case replaces it.
        EXPECT_EQ(static_cast<NullAudioBackend&>(Audio::Backend()).VoiceCount(), 0u) << "no voice is left behind";
    }
}

TEST(AudioSourceTest, PlayWithoutClipOrOnAStoredObjectDoesNothing)
{
    SourceRig r(1.0f);
    r.source->SetClip(nullptr);
    r.source->Play();
    EXPECT_FALSE(r.source->IsPlaying());

    // Built directly rather than by a scene, so the object belongs to none and its source must not
    // start a voice.
    SceneObject stored("Stored");
    auto* dormant = stored.AddComponent<AudioSource>();
    dormant->SetClip(std::make_shared<AudioClip>("clip", AudioClipInfo{1.0f, 44100, 1}));
    dormant->Play();
    EXPECT_FALSE(dormant->IsPlaying());
    EXPECT_EQ(static_cast<NullAudioBackend&>(Audio::Backend()).VoiceCount(), 0u);
}

// SDL's dummy output stands in for a device, so the mixer back end runs on any machine.
TEST(AudioDeviceTest, MixerBackEndPlaysAndClosingFallsBackToSilence)
{
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    bool opened = Audio::OpenDevice();
    // Restored before the skip below, so neither outcome changes the environment of later tests. A
    // variable that was unset is removed again, not set to an empty string.
    if (old)
        ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        ::unsetenv("SDL_AUDIODRIVER");
    if (!opened) GTEST_SKIP() << "no SDL dummy audio driver here";

    EXPECT_TRUE(Audio::HasDevice());
    Scene scene;
    auto* source = scene.CreateObject("Channel")->AddComponent<AudioSource>();
    source->SetClip(Resources::Load<AudioClip>("Sound/CutBoard1"));
    // Looping keeps this source playing through the frames stepped below, so its end can be put
    // down to CloseDevice.
    source->SetLoop(true);
    source->Play();
    EXPECT_TRUE(source->IsPlaying());

    // A clip the mixer cannot decode plays silently for its length instead.
    auto* broken = scene.CreateObject("Broken")->AddComponent<AudioSource>();
    broken->SetClip(std::make_shared<AudioClip>("/nonexistent/clip.wav", AudioClipInfo{0.5f, 44100, 1}));
    broken->Play();
    EXPECT_TRUE(broken->IsPlaying());
    // About 0.67 s, past the broken clip's 0.5 s.
    scene.StepFrames(40);
    EXPECT_FALSE(broken->IsPlaying());

    Audio::CloseDevice();
    EXPECT_FALSE(Audio::HasDevice());
    EXPECT_FALSE(source->IsPlaying()) << "its voice went with the device";
    // Playing again works without a device, since the silent back end has taken over.
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
}

// Looking for a device that is not there says so in one log line: ALSA's own messages about each
// step of the search stay off standard error.
TEST(AudioDeviceTest, NoDeviceIsFoundQuietly)
{
    struct Env {
        const char* name;
        // Empty means the variable was unset, which differs from set to an empty string when it is
        // put back.
        std::optional<std::string> old;
    } env[] = {{"SDL_AUDIODRIVER", {}}, {"ALSA_CARD", {}}};
    for (Env& e : env)
        if (const char* v = std::getenv(e.name)) e.old = v;
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("ALSA_CARD", "td_no_such_card", 1);
    ::testing::internal::CaptureStderr();
    const bool opened = Audio::OpenDevice();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Called whatever the outcome, so a device that did open isn't left to later tests.
    Audio::CloseDevice();
    for (Env& e : env) {
        if (e.old) ::setenv(e.name, e.old->c_str(), 1);
        else ::unsetenv(e.name);
    }
    EXPECT_FALSE(opened) << "a card that does not exist opened";
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}
