// A running stage takes nothing from the heap in a frame that cuts nothing: every stage played
// from its own track on the real game data, from a fresh boot, and every allocation of this
// program counted. Each test is its own process under ctest, so each stage starts as cold as a
// launch straight into it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "game/GameHooks.h"
#include "host/BootScene.h"
#include "platform/core/Scene.h"
#include "platform/input/InputTrack.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/resources/Resources.h"

// The sanitizer's own allocator stays in place under it (its checks need it), and this test
// skips itself there: the object pool keeps nothing under the sanitizer, by design.
#if !defined(__SANITIZE_ADDRESS__)
namespace {
// Process-wide tally that the counting forms of operator new below raise and Allocations() reads.
// It is atomic because operator new may run on several threads at once; relaxed order is enough,
// since no other data is published through it. Its constant initialisation means allocations made
// by static constructors already find it ready.
std::atomic<uint64_t> g_allocations{0};

// Asks malloc for one byte when n is 0: operator new must return a non-null pointer, while
// malloc(0) may return null, which would be taken here for running out of memory.
void* Counted(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* CountedAligned(std::size_t n, std::align_val_t a)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    // Rounds the size up to a whole multiple of the alignment, as aligned_alloc may demand: 100
    // bytes at alignment 64 become (100 + 63) / 64 * 64 = 128. A size of 0 counts as 1 and so
    // takes one full unit.
    if (void* p = std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return Counted(n); }
void* operator new[](std::size_t n) { return Counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return CountedAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return CountedAligned(n, a); }
// The nothrow forms don't go through Counted(), whose bad_alloc would end the program on leaving a
// noexcept function; they hand malloc's null back to the caller.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
// Every form of delete ends in free, which takes memory from both malloc and aligned_alloc. These
// must be replaced together with the forms of new above, and frees are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

using namespace td;

namespace {

constexpr int STAGE_COUNT = 8;

// The sanitizer build has no counter, so a constant 0 keeps the test body compiling there.
uint64_t Allocations()
{
#if !defined(__SANITIZE_ADDRESS__)
    return g_allocations.load(std::memory_order_relaxed);
#else
    return 0;
#endif
}

class SteadyFrames : public ::testing::TestWithParam<int> {};

std::string StageName(const ::testing::TestParamInfo<int>& p) { return "Stage_" + std::to_string(p.param); }

} // namespace

TEST_P(SteadyFrames, TakeNothingFromTheHeap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the object pool keeps nothing under the sanitizer";
#endif
    const int stage = GetParam();
    Resources::SetRoot(TD_SOURCE_DIR "/assets");
    Resources::ClearCache();
    std::string error;
    const std::string trackFile = Resources::Root() + "/Tracks/Stage_" + std::to_string(stage) + ".track";
    const auto recorded = InputTrack::Load(trackFile, &error);
    ASSERT_TRUE(recorded) << trackFile << ": " << error;
    std::unique_ptr<Scene> scene = LoadBootScene(error);
    ASSERT_TRUE(scene) << error;
    // A track with a picture width under 16 is played at 1080 by 1920 instead.
    const Vec2 size = recorded->PictureSize().x >= 16 ? recorded->PictureSize() : Vec2{1080.0f, 1920.0f};
    const IntRect picture = LetterboxRect(static_cast<int>(size.x), static_cast<int>(size.y));
    scene->GetSystem<RenderSystem>().SetNullTargetSize(static_cast<int>(size.x), static_cast<int>(size.y));
    Screen::SetSize({static_cast<float>(picture.width), static_cast<float>(picture.height)});
    ASSERT_TRUE(game::StartAtStage(stage, error)) << error;

    Input::Reset();
    auto& input = scene->GetSystem<InputSystem>();
    // The touches are scaled to the same letterboxed size that Screen was given above; if the two
    // differed, the finger would land elsewhere than in the recording.
    input.Replay(recorded->ScaledTo({static_cast<float>(picture.width), static_cast<float>(picture.height)}));

    int steady = 0, allocating = 0, firstFrame = -1;
    uint64_t total = 0, firstCount = 0;
    std::string outcome;
    // Allows 600 frames past the track's end, ten seconds at this step, for a runner still on its
    // way.
    const int limit = static_cast<int>(recorded->FrameCount()) + 600;
    for (int f = 0; f < limit && outcome.empty(); ++f) {
        // Only Step() lies between the two readings, so the strings this loop makes for the phase
        // and outcome are not charged to the game.
        const uint64_t before = Allocations();
        scene->Step(1.0f / 60.0f);
        const uint64_t n = Allocations() - before;
        const std::string phase = game::CurrentPhase();
        outcome = game::OutcomeOfPhase(phase);
        // The run under way, and nothing cut in the frame.
        if (phase != "main" || scene->LastProfile().slices != 0) continue;
        ++steady;
        if (!n) continue;
        total += n;
        // Only the first allocating frame is kept for the failure message, while total goes on
        // summing over all of them.
        if (++allocating == 1) {
            firstFrame = f;
            firstCount = n;
        }
    }
    input.StopReplay();
    Input::Reset();
    EXPECT_EQ(outcome, "clear") << "stage " << stage << " did not clear, so its later frames went unchecked";
    // Guards against an empty pass: with few or no steady frames, the zero checked below would
    // prove nothing.
    EXPECT_GT(steady, 600) << "stage " << stage << ": too few running frames to say anything";
    EXPECT_EQ(allocating, 0) << "stage " << stage << ": " << total << " heap allocations in " << allocating << " of "
                             << steady << " steady frames, the first " << firstCount << " at frame " << firstFrame
                             << " (bench_game --alloc-sites lists where they come from)";
}

// Range leaves out its end, so this runs stages 1 to 8.
INSTANTIATE_TEST_SUITE_P(Replay, SteadyFrames, ::testing::Range(1, STAGE_COUNT + 1), StageName);
