/*
 * Drives SoundManager over a known set of channels and checks which one a request takes and when
 * it is freed. A looping sound holds its channel and counts repeated plays of the same id, so it
 * needs as many stops. A one-shot takes a free channel or replaces an older sound, and the
 * manager's update frees it once it has ended. Music has its own channel outside these rules. The
 * manager takes over its effect channels in its first frame, so a scene must be stepped once
 * before sounds are requested.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/core/Scene.h"
#include "services/ComponentPlaySE.h"
#include "services/SoundManager.h"

using namespace td;

namespace {

using SeID = GameDefine::SeID;

// A manager with its own channel objects and clips of a given length, past its first frame.
// Real time is set by hand: it is what the channel rules compare.
struct SoundRig {
    Scene scene;
    SoundManager* sm = nullptr;
    std::vector<AudioSource*> loops;
    std::vector<AudioSource*> shots;

    SoundRig(int loopCount, int shotCount, float clipLength = 10.0f)
    {
        Audio::SetBackend(nullptr);
        sm = scene.CreateObject("SoundManager")->AddComponent<SoundManager>();
        // Ids index this list: CutPole is 0 and CutBoard1 to CutBoard3 are 1 to 3, which makes 4
        // the first id without a clip.
        for (int i = 0; i < 4; ++i)
            sm->m_seList.push_back({"se" + std::to_string(i),
                                    std::make_shared<AudioClip>("se" + std::to_string(i), AudioClipInfo{clipLength, 44100, 1})});
        for (int i = 0; i < loopCount; ++i) {
            auto* s = scene.CreateObject("Loop" + std::to_string(i))->AddComponent<AudioSource>();
            s->m_loop = true;
            loops.push_back(s);
            sm->m_loopSeChannel.emplace_back(s);
        }
        for (int i = 0; i < shotCount; ++i) {
            auto* s = scene.CreateObject("Shot" + std::to_string(i))->AddComponent<AudioSource>();
            shots.push_back(s);
            sm->m_oneShotSeChannel.emplace_back(s);
        }
        scene.Step(1.0f / 60);
    }
    // Stepping the scene moves this clock too, so a test that needs exact start times sets it and
    // makes its requests without a step in between.
    void At(double t) { scene.Time().realTime = t; }
    const SoundManager::AudioSourceInfo& Loop(int i) const { return sm->LoopChannels()[static_cast<size_t>(i)]; }
    const SoundManager::AudioSourceInfo& Shot(int i) const { return sm->OneShotChannels()[static_cast<size_t>(i)]; }
};

// Checks the full state of an unused channel. A failed ASSERT leaves this helper and not the
// calling test, which is enough to keep a null source from being used.
void ExpectFree(const SoundManager::AudioSourceInfo& c)
{
    EXPECT_EQ(c.id, -1);
    EXPECT_EQ(c.callCount, 0);
    EXPECT_EQ(c.startTime, -1.0f);
    EXPECT_FALSE(c.overwriteInvalid);
    ASSERT_TRUE(c.source);
    EXPECT_EQ(c.source->Clip(), nullptr);
    EXPECT_FALSE(c.source->IsPlaying());
}

} // namespace

TEST(SoundManagerTest, RequestsBeforeTheFirstFrameFindNoChannels)
{
    Scene scene;
    auto* sm = scene.CreateObject("SoundManager")->AddComponent<SoundManager>();
    sm->m_seList.push_back({"se0", std::make_shared<AudioClip>("se0", AudioClipInfo{1.0f, 44100, 1})});
    auto* loop = scene.CreateObject("Loop")->AddComponent<AudioSource>();
    sm->m_loopSeChannel.emplace_back(loop);
    sm->m_oneShotSeChannel.emplace_back(scene.CreateObject("Shot")->AddComponent<AudioSource>());
    // The channel lists are filled but not yet taken over. Both requests are dropped and not
    // queued: after the step the one-shot channel is still free.
    EXPECT_EQ(sm->PlaySELoop(SeID::CutPole), nullptr);
    sm->PlaySEOneShot(SeID::CutPole);
    EXPECT_TRUE(sm->LoopChannels().empty());
    scene.Step(1.0f / 60);
    ASSERT_EQ(sm->LoopChannels().size(), 1u);
    ASSERT_EQ(sm->OneShotChannels().size(), 1u);
    ExpectFree(sm->OneShotChannels()[0]);
    EXPECT_EQ(sm->PlaySELoop(SeID::CutPole), loop);
}

TEST(SoundManagerTest, LoopChannelChoice)
{
    {
        SoundRig r(2, 0);
        // The last free channel wins, so channels fill from the end: CutBoard1 goes to channel 1
        // and CutBoard2 to channel 0.
        EXPECT_EQ(r.sm->PlaySELoop(SeID::CutBoard1), r.loops[1]) << "both free: the last free channel";
        EXPECT_EQ(r.sm->PlaySELoop(SeID::CutBoard2), r.loops[0]) << "only A free";
        EXPECT_EQ(r.sm->PlaySELoop(SeID::CutBoard3), nullptr) << "none free";
        EXPECT_EQ(r.Loop(0).id, 2);
        EXPECT_EQ(r.Loop(1).id, 1);
        EXPECT_TRUE(r.loops[0]->IsPlaying());
    }
    {
        SoundRig r(0, 0);
        EXPECT_EQ(r.sm->PlaySELoop(SeID::CutBoard1), nullptr);
        r.sm->PlaySEOneShot(SeID::CutBoard1);  // nothing to take it, nothing breaks
    }
}

TEST(SoundManagerTest, LoopReferenceCounts)
{
    struct Case {
        int plays;
        int stops;
        bool playing;
    };
    for (Case c : {Case{1, 1, false}, Case{2, 1, true}, Case{2, 2, false}, Case{3, 2, true}, Case{3, 3, false}}) {
        SoundRig r(3, 0);
        AudioSource* first = r.sm->PlaySELoop(SeID::CutBoard2);
        for (int i = 1; i < c.plays; ++i) EXPECT_EQ(r.sm->PlaySELoop(SeID::CutBoard2), first);
        // The count holds the plays beyond the first. Three plays give 2; two stops bring it to 0
        // with the sound still on, and the third stop finds 0 and frees the channel.
        EXPECT_EQ(r.Loop(2).callCount, c.plays - 1);
        for (int i = 0; i < c.stops; ++i) r.sm->StopSE(SeID::CutBoard2);
        SCOPED_TRACE(testing::Message() << c.plays << " plays, " << c.stops << " stops");
        EXPECT_EQ(first->IsPlaying(), c.playing);
        EXPECT_EQ(r.Loop(2).id, c.playing ? 2 : -1);
        if (!c.playing) ExpectFree(r.Loop(2));
    }
}

TEST(SoundManagerTest, StopOfAnIdNoChannelCarriesChangesNothing)
{
    SoundRig r(2, 1);
    r.sm->PlaySELoop(SeID::CutBoard1);
    r.sm->PlaySEOneShot(SeID::CutBoard2);
    r.sm->StopSE(SeID::CutBoard3);
    r.sm->StopSE(SeID::CutBoard2);  // one-shot channels are never stopped by id
    r.sm->StopSE(SeID::None);
    EXPECT_EQ(r.Loop(1).id, 1);
    EXPECT_EQ(r.Loop(1).callCount, 0);
    EXPECT_EQ(r.Shot(0).id, 2);
    EXPECT_TRUE(r.shots[0]->IsPlaying());
}

TEST(SoundManagerTest, IdsWithoutAClipAreDropped)
{
    SoundRig r(2, 2);
    r.sm->PlaySELoop(SeID::CutBoard1);
    EXPECT_EQ(r.sm->PlaySELoop(SeID::None), nullptr);
    // One past the last clip. A dropped request must neither take free channel 0 nor count as a
    // repeat of the sound on channel 1.
    EXPECT_EQ(r.sm->PlaySELoop(static_cast<SeID>(4)), nullptr);
    r.sm->PlaySEOneShot(SeID::None);
    r.sm->PlaySEOneShot(static_cast<SeID>(9));
    EXPECT_EQ(r.Loop(0).id, -1);
    EXPECT_EQ(r.Loop(0).callCount, 0);
    EXPECT_EQ(r.Loop(1).callCount, 0);
    ExpectFree(r.Shot(0));
    ExpectFree(r.Shot(1));
}

// One-shot choice: the first free channel, else the unprotected channel that started earliest
// (the earlier channel on a tie), else the request is dropped.
TEST(SoundManagerTest, OneShotChannelChoice)
{
    struct Play {
        double at;
        bool protect;
    };
    struct Case {
        const char* name;
        int channels;
        std::vector<Play> before;
        int expected;  // channel of the last request, -1 when dropped
    };
    // In the tie case the plays at 0.5 fill channels 0, 1 and 2, and the one at 1.0 replaces 0.
    // Channels 1 and 2 are then tied at 0.5, so the last request takes 1. In the protected case
    // channel 0 started first, at 0.1, but may not be replaced, so channel 1 with 0.2 is chosen.
    const std::vector<Case> cases = {
        {"first free channel", 3, {{0.1, false}}, 1},
        {"earliest start, earlier channel on a tie", 3, {{0.5, false}, {0.5, false}, {0.5, false}, {1.0, false}}, 1},
        {"protected channel skipped", 3, {{0.1, true}, {0.2, false}, {0.3, false}}, 1},
        {"every channel protected", 2, {{0.1, true}, {0.2, true}}, -1},
        {"no channels", 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig's clips last 10 s, so no sound ends before the last request at 2.0, and no step
        // is made that could free a channel.
        SoundRig r(0, c.channels);
        for (const Play& p : c.before) {
            r.At(p.at);
            r.sm->PlaySEOneShot(SeID::CutPole, p.protect);
        }
        std::vector<float> startsBefore;
        for (auto& info : r.sm->OneShotChannels()) startsBefore.push_back(info.startTime);
        r.At(2.0);
        // No earlier play uses CutBoard3, so a channel with id 3 can only have got it from this
        // request.
        r.sm->PlaySEOneShot(SeID::CutBoard3);
        for (int i = 0; i < c.channels; ++i) {
            if (i == c.expected) {
                EXPECT_EQ(r.Shot(i).id, 3);
                EXPECT_EQ(r.Shot(i).startTime, 2.0f);
                EXPECT_FALSE(r.Shot(i).overwriteInvalid);
                EXPECT_TRUE(r.shots[static_cast<size_t>(i)]->IsPlaying());
            } else {
                EXPECT_NE(r.Shot(i).id, 3) << "channel " << i;
                EXPECT_EQ(r.Shot(i).startTime, startsBefore[static_cast<size_t>(i)]) << "channel " << i;
            }
        }
    }
}

TEST(SoundManagerTest, EndedOneShotIsFreedByTheNextHousekeeping)
{
    SoundRig r(0, 2, 0.1f);
    r.At(1.0);
    // Protected, because a channel that is merely busy could be replaced; this way the next
    // request has to be dropped.
    r.sm->PlaySEOneShot(SeID::CutPole, true);
    r.sm->PlaySEOneShot(SeID::CutBoard1, true);
    // Both sounds are over, but their clips are still set: the channels count as busy.
    r.At(1.5);
    EXPECT_FALSE(r.shots[0]->IsPlaying());
    r.sm->PlaySEOneShot(SeID::CutBoard2);
    EXPECT_EQ(r.Shot(0).id, 0);
    EXPECT_EQ(r.Shot(1).id, 1);

    r.scene.Step(1.0f / 60);
    ExpectFree(r.Shot(0));
    ExpectFree(r.Shot(1));
    r.sm->PlaySEOneShot(SeID::CutBoard2);
    EXPECT_EQ(r.Shot(0).id, 2);
}

// A silent source is no reason to free a loop channel; that takes a stop, an expired lifetime or
// StopSEAll.
TEST(SoundManagerTest, HousekeepingLeavesLoopChannelsAlone)
{
    SoundRig r(1, 0, 0.1f);
    AudioSource* s = r.sm->PlaySELoop(SeID::CutBoard1);
    s->Stop();  // silenced behind the manager's back: the channel keeps its id
    r.scene.StepFrames(3);
    EXPECT_EQ(r.Loop(0).id, 1);
}

TEST(SoundManagerTest, LifetimeExpiryActsAsOneStop)
{
    SoundRig r(2, 0);
    AudioSource* s = r.sm->PlaySELoop(SeID::CutBoard1, 0.5f);
    // Raises the count to 1. The 40 frames are 0.67 s, so the first play's 0.5 s lifetime runs out
    // and takes one off, while this play still holds the channel.
    r.sm->PlaySELoop(SeID::CutBoard1);
    r.scene.StepFrames(40);
    EXPECT_EQ(r.Loop(1).callCount, 0);
    EXPECT_TRUE(s->IsPlaying());
    r.sm->StopSE(SeID::CutBoard1);
    ExpectFree(r.Loop(1));
}

TEST(SoundManagerTest, LifetimeExpiryStopsWhatTheChannelCarriesThen)
{
    // With a single channel, CutBoard2 has to reuse the one whose timer was started for CutBoard1.
    // StopSE does not cancel that timer, so at 0.5 s it stops CutBoard2, which was given no
    // lifetime of its own.
    SoundRig r(1, 0);
    r.sm->PlaySELoop(SeID::CutBoard1, 0.5f);
    r.sm->StopSE(SeID::CutBoard1);
    AudioSource* s = r.sm->PlaySELoop(SeID::CutBoard2);
    r.scene.StepFrames(40);
    EXPECT_FALSE(s->IsPlaying());
    ExpectFree(r.Loop(0));
}

TEST(SoundManagerTest, StopSEAllFreesEveryChannel)
{
    SoundRig r(2, 2);
    r.sm->PlaySELoop(SeID::CutBoard1);
    // Raises the count to 1, so one StopSE would not free this channel; StopSEAll must do so in a
    // single call.
    r.sm->PlaySELoop(SeID::CutBoard1);
    r.sm->PlaySELoop(SeID::CutBoard2);
    r.sm->PlaySEOneShot(SeID::CutPole, true);
    r.sm->PlaySEOneShot(SeID::CutPole);
    r.sm->StopSEAll();
    for (int i = 0; i < 2; ++i) {
        ExpectFree(r.Loop(i));
        ExpectFree(r.Shot(i));
    }
}

// Music: one piece on its own channel. Asking again for what plays does not restart it; a stage
// start (StopSEAll) leaves it alone; an id without a clip changes nothing.
TEST(SoundManagerTest, MusicPlaysOnItsChannelUntilStopped)
{
    // A one-second clip played once: a restart would show as still playing after 1.1 s.
    SoundRig r(1, 1, 1.0f);
    auto* bgm = r.scene.CreateObject("Bgm")->AddComponent<AudioSource>();
    // Set after the first frame and still used: unlike the effect channels, the music channel is
    // read when music is requested.
    r.sm->m_bgmChannel = Ref<AudioSource>(bgm);
    r.sm->m_bgmList.push_back(r.sm->m_seList[2]);

    // Neither None nor 1, which is one past the single entry, has a clip, so the playing id stays
    // at -1.
    r.sm->PlayBGM(GameDefine::BgmID::None);
    r.sm->PlayBGM(static_cast<GameDefine::BgmID>(1));
    EXPECT_FALSE(bgm->IsPlaying());
    EXPECT_EQ(r.sm->m_playingBgmId, -1);

    r.sm->PlayBGM(GameDefine::BgmID::Main);
    EXPECT_TRUE(bgm->IsPlaying());
    EXPECT_EQ(bgm->Clip(), r.sm->m_bgmList[0].Get());
    EXPECT_EQ(r.sm->m_playingBgmId, 0);
    r.scene.StepFrames(30);
    r.sm->PlayBGM(GameDefine::BgmID::Main);
    r.sm->StopSEAll();
    r.scene.StepFrames(36);
    EXPECT_FALSE(bgm->IsPlaying()) << "asking for the music that plays restarted it";

    // The piece has run out by now, so asking for the same id starts it again: a request is
    // ignored while the music plays, not because the id was the last one used.
    r.sm->PlayBGM(GameDefine::BgmID::Main);
    EXPECT_TRUE(bgm->IsPlaying());
    r.sm->StopBGM();
    EXPECT_FALSE(bgm->IsPlaying());
    EXPECT_EQ(bgm->Clip(), nullptr);
    EXPECT_EQ(r.sm->m_playingBgmId, -1);
}

// Both chainsaws break in the same frame: their debris asks for the same sounds, heard once.
TEST(SoundManagerTest, PlaySEComponentsDoNotDoubleASoundInOneFrame)
{
    SoundRig r(1, 4);
    // The ids are assigned after the component is added, so the sounds are requested in the step
    // that follows and not here.
    auto debris = [&] {
        r.scene.CreateObject("Debris")->AddComponent<ComponentPlaySE>()->m_seIds = {SeID::CutBoard1, SeID::CutPole};
    };
    auto carrying = [&](SeID id) {
        const auto& c = r.sm->OneShotChannels();
        return std::count_if(c.begin(), c.end(), [&](const SoundManager::AudioSourceInfo& i) { return i.id == static_cast<int32_t>(id); });
    };
    r.At(1.0);
    debris();
    debris();
    r.scene.Step(1.0f / 60);
    EXPECT_EQ(carrying(SeID::CutBoard1), 1);
    EXPECT_EQ(carrying(SeID::CutPole), 1);
    r.At(1.5);
    // Two of the four channels are still busy with 10 s clips, so this pair lands on the free ones
    // and the count rises to 2.
    debris();
    r.scene.Step(1.0f / 60);
    EXPECT_EQ(carrying(SeID::CutPole), 2) << "a later break is heard again";
}

// The manager as the boot data sets it up: clips by resource path, channels by object path, the
// loop flag on the channels' own sources.
TEST(SoundManagerTemplateTest, ChannelsAndClipsComeFromTheData)
{
    Audio::SetBackend(nullptr);
    auto tpl = Resources::ParseTemplate(R"({"name": "Sound",
      "components": [{"type": "SoundManager", "m_seList": ["Sound/CutPole", "Sound/CutBoard1"],
                      "m_loopSeChannel": ["Loop0", "Loop1"], "m_oneShotSeChannel": ["Shot0"], "m_bgmChannel": "Bgm"}],
      "children": [
        {"name": "Loop0", "components": [{"type": "AudioSource", "m_loop": true}]},
        {"name": "Loop1", "components": [{"type": "AudioSource", "m_loop": true}]},
        {"name": "Shot0", "components": [{"type": "AudioSource"}]},
        {"name": "Bgm", "components": [{"type": "AudioSource", "m_loop": true}]}]})",
                                        "SoundManagerTemplate.json");
    Scene scene;
    // The channel paths resolve within this copy: Find on its root gives the very sources the
    // manager plays on.
    SceneObject* root = scene.Instantiate(*tpl->Root());
    scene.Step(1.0f / 60);
    SoundManager* sm = SoundManager::Instance();
    ASSERT_EQ(sm, root->GetComponent<SoundManager>());
    ASSERT_EQ(sm->LoopChannels().size(), 2u);
    ASSERT_EQ(sm->OneShotChannels().size(), 1u);

    // CutPole is 0.4 s long: about 24 frames, then the next housekeeping frees the channel.
    sm->PlaySEOneShot(SeID::CutPole);
    AudioSource* shot = root->GetTransform().Find("Shot0")->Object().GetComponent<AudioSource>();
    EXPECT_EQ(shot->Clip()->File(), Resources::FileFor("Sound/CutPole", "wav"));
    // 22 frames are 0.37 s and 26 are 0.43 s, one on each side of the clip's length.
    scene.StepFrames(22);
    EXPECT_TRUE(shot->IsPlaying());
    EXPECT_EQ(sm->OneShotChannels()[0].id, 0);
    scene.StepFrames(4);
    EXPECT_EQ(sm->OneShotChannels()[0].id, -1);

    AudioSource* loop = sm->PlaySELoop(SeID::CutBoard1);
    // Both loop channels are free, so the last one is taken. The 180 frames that follow are three
    // times the clip's length.
    ASSERT_EQ(loop, root->GetTransform().Find("Loop1")->Object().GetComponent<AudioSource>());
    scene.StepFrames(180);
    EXPECT_TRUE(loop->IsPlaying()) << "a one-second clip repeats on a loop channel";
    sm->StopSE(SeID::CutBoard1);
    EXPECT_FALSE(loop->IsPlaying());
}
