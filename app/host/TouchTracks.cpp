/*
 * Builds repeatable touch tracks from a kind of gesture and a seed. MakeTouchTrack draws positions
 * and durations from Rng and plays them through Finger, which turns them into one touch entry per
 * frame with the right phase. Finger ignores calls once the track is full, so gestures can be
 * strung together without counting frames and the last one is simply cut off.
 */
#include "host/TouchTracks.h"

#include <algorithm>
#include <cmath>

namespace td {

namespace {

constexpr float W = 1080.0f, H = 1920.0f;

// Our own generator rather than the standard distributions, whose numbers differ between
// libraries: a track named by its seed must be the same track on every machine.
struct Rng {
    uint64_t s;
    // This is SplitMix64: the state advances by a fixed odd step and the output is a scrambled
    // copy, so a seed of zero works like any other.
    uint64_t Next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 24 bits fit a float exactly, so the fraction runs from 0 to just below 1.
    float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() >> 40) / 16777216.0f; }
    // Both ends are included: Int(3, 6) takes a remainder of 0 to 3 and adds 3. hi must not be
    // below lo.
    int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
    bool Chance(float p) { return Uniform(0.0f, 1.0f) < p; }
};

// Writes frames one by one and keeps the phases honest: began after no touch, moved or
// stationary while down, ended when lifted.
class Finger {
public:
    Finger(InputTrack& t, size_t frames) : m_t(t), m_frames(frames) {}
    bool Full() const { return m_t.FrameCount() >= m_frames; }
    Vec2 At() const { return m_at; }
    bool Down() const { return m_down; }
    void Hold(Vec2 at)
    {
        if (Full()) return;
        // Clamped before the phase is chosen, so a finger pushed further against the left edge
        // stays at 0 and counts as Stationary, not Moved.
        at = {std::clamp(at.x, 0.0f, W - 1.0f), std::clamp(at.y, 0.0f, H - 1.0f)};
        TouchPhase phase = !m_down ? TouchPhase::Began : (at.x == m_at.x && at.y == m_at.y ? TouchPhase::Stationary : TouchPhase::Moved);
        m_t.Append({at, phase});
        m_at = at;
        m_down = true;
    }
    void Lift()
    {
        if (Full()) return;
        // The first lifted frame reports Ended at the last position; further ones are empty, so
        // each release ends once.
        m_t.Append(m_down ? Touch{m_at, TouchPhase::Ended} : Touch{});
        m_down = false;
    }
    // From where the finger is to `to` in `n` frames, evenly.
    void Move(Vec2 to, int n)
    {
        // Copied because Hold changes m_at on every step. From 0 to 100 in 4 frames gives 25, 50,
        // 75 and 100.
        const Vec2 from = m_at;
        for (int i = 1; i <= n && !Full(); ++i) {
            const float k = static_cast<float>(i) / static_cast<float>(n);
            Hold({from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
        }
    }
    void Still(int n)
    {
        // After a lift this puts the finger down again where it last was, starting with Began.
        for (int i = 0; i < n && !Full(); ++i) Hold(m_at);
    }
    void Away(int n)
    {
        for (int i = 0; i < n && !Full(); ++i) Lift();
    }

private:
    InputTrack& m_t;
    size_t m_frames;
    Vec2 m_at{W / 2, H / 4};
    bool m_down = false;
};

} // namespace

const char* TouchKindName(TouchKind kind)
{
    switch (kind) {
    case TouchKind::Drags: return "drags";
    case TouchKind::Taps: return "taps";
    case TouchKind::Flicks: return "flicks";
    case TouchKind::EdgeSwipes: return "edge swipes";
    case TouchKind::LongHolds: return "long holds";
    }
    return "?";
}

InputTrack MakeTouchTrack(TouchKind kind, uint64_t seed, size_t frames)
{
    InputTrack t;
    t.SetPictureSize({W, H});
    // Adding the kind gives the same seed a different sequence for each gesture. Adding or
    // removing a draw below changes the rest of every track that reaches it.
    Rng rng{seed * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(kind)};
    Finger f(t, frames);
    // Somewhere in the lower half, where a thumb rests.
    auto anywhere = [&] { return Vec2{rng.Uniform(0.0f, W), rng.Uniform(H * 0.1f, H * 0.6f)}; };
    f.Hold(anywhere());
    // Each case has to add at least one frame per pass, or the loop would not end.
    while (!f.Full()) {
        switch (kind) {
        case TouchKind::Drags: {
            Vec2 to = f.At();
            to.x = rng.Uniform(0.0f, W);
            to.y = std::clamp(to.y + rng.Uniform(-400.0f, 400.0f), 0.0f, H);
            f.Move(to, rng.Int(8, 90));
            if (rng.Chance(0.3f)) f.Still(rng.Int(1, 40));
            break;
        }
        case TouchKind::Taps:
            // In the first pass this also lifts the finger put down above the loop.
            f.Away(rng.Int(2, 60));
            f.Hold(anywhere());
            f.Still(rng.Int(0, 12));
            f.Lift();
            break;
        case TouchKind::Flicks: {
            f.Still(rng.Int(5, 50));
            Vec2 to = f.At();
            to.x = std::clamp(to.x + rng.Uniform(-900.0f, 900.0f), 0.0f, W);
            to.y += rng.Uniform(-250.0f, 250.0f);
            f.Move(to, rng.Int(1, 6));
            if (rng.Chance(0.2f)) f.Away(rng.Int(1, 20));
            break;
        }
        case TouchKind::EdgeSwipes: {
            // Aims at the far edge, so a swipe crosses at least about half the width: from x 300
            // it runs to 1079, and the next one back to 0.
            const float edge = f.At().x < W / 2 ? W - 1.0f : 0.0f;
            f.Move({edge, f.At().y}, rng.Int(3, 6));
            f.Still(rng.Int(0, 20));
            break;
        }
        case TouchKind::LongHolds:
            f.Still(rng.Int(60, 600));
            if (rng.Chance(0.5f)) {
                f.Away(rng.Int(1, 30));
                f.Hold(anywhere());
            } else {
                f.Move(anywhere(), rng.Int(10, 60));
            }
            break;
        }
    }
    return t;
}

} // namespace td
