// The soak's made-up fingers: the same numbers give the same track, every track is one a real
// finger could make, and each kind does what its name says.

#include <gtest/gtest.h>

#include <cmath>

#include "host/TouchTracks.h"

using namespace td;

// Each kind is built twice from seed 7 and the two text forms must match, while seed 8 must give a
// different text. The frames are then walked in order, each phase judged by whether the frame
// before it had a finger down.
TEST(TouchTracks, AreReproducibleAndHonestFingers)
{
    for (int k = 0; k < TOUCH_KIND_COUNT; ++k) {
        const auto kind = static_cast<TouchKind>(k);
        SCOPED_TRACE(TouchKindName(kind));
        const InputTrack a = MakeTouchTrack(kind, 7, 3000);
        EXPECT_EQ(a.ToText(), MakeTouchTrack(kind, 7, 3000).ToText());
        EXPECT_NE(a.ToText(), MakeTouchTrack(kind, 8, 3000).ToText());
        ASSERT_EQ(a.FrameCount(), 3000u);
        EXPECT_EQ(a.At(0).phase, TouchPhase::Began);
        // True when the previous frame held a finger. It starts false so that the Began on frame 0
        // passes; an Ended frame does not count as held, so it clears this and a later Began is
        // accepted.
        bool down = false;
        for (size_t f = 0; f < a.FrameCount(); ++f) {
            const Touch t = a.At(f);
            const bool held = t.phase == TouchPhase::Began || t.phase == TouchPhase::Moved || t.phase == TouchPhase::Stationary;
            if (t.phase == TouchPhase::Began) {
                EXPECT_FALSE(down) << "frame " << f << ": began while down";
            } else if (t.phase != TouchPhase::None) {
                EXPECT_TRUE(down) << "frame " << f << ": " << static_cast<int>(t.phase) << " with no finger down";
            }
            if (held) {
                EXPECT_TRUE(t.position.x >= 0 && t.position.x < 1080 && t.position.y >= 0 && t.position.y < 1920)
                    << "frame " << f;
                // Frame 0 has no predecessor, and f - 1 would wrap around in an unsigned index.
                if (f > 0 && t.phase == TouchPhase::Stationary) {
                    EXPECT_TRUE(t.position.x == a.At(f - 1).position.x && t.position.y == a.At(f - 1).position.y);
                }
            }
            down = held;
        }
    }
}

TEST(TouchTracks, EachKindMovesAsNamed)
{
    auto stats = [](TouchKind kind) {
        const InputTrack t = MakeTouchTrack(kind, 3, 3600);
        struct {
            int lifts = 0, fastest = 0;  // fastest: most pixels sideways in one frame
            bool bothEdges = false;
        } s;
        bool left = false, right = false;
        for (size_t f = 1; f < t.FrameCount(); ++f) {
            const Touch a = t.At(f - 1), b = t.At(f);
            if (b.phase == TouchPhase::Ended) ++s.lifts;
            // Only Moved frames count, so the jump from one touch's end to the next one's start is
            // not taken for speed. The cast drops the fraction: 179.8 pixels count as 179.
            if (b.phase == TouchPhase::Moved)
                s.fastest = std::max(s.fastest, static_cast<int>(std::fabs(b.position.x - a.position.x)));
            left = left || (b.phase == TouchPhase::Moved && b.position.x < 1.0f);
            right = right || (b.phase == TouchPhase::Moved && b.position.x > 1078.0f);
        }
        s.bothEdges = left && right;
        return s;
    };
    EXPECT_GT(stats(TouchKind::Taps).lifts, 30);
    EXPECT_TRUE(stats(TouchKind::EdgeSwipes).bothEdges);
    // Crossing 1079 pixels in six frames needs at least one step of 179.8 or more; the integer
    // division gives 179.
    EXPECT_GE(stats(TouchKind::EdgeSwipes).fastest, 1079 / 6);
    EXPECT_EQ(stats(TouchKind::EdgeSwipes).lifts, 0);
    EXPECT_GT(stats(TouchKind::Flicks).fastest, 100);
    EXPECT_LT(stats(TouchKind::Drags).fastest, 1080 / 8);
    EXPECT_LT(stats(TouchKind::LongHolds).lifts, 12);
}
