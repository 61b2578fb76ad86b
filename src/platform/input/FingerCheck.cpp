/*
 * Walks the track once, holding each touch against the frame before it, and sorts what it finds
 * into four tallies: outside the picture, too fast, too sudden, too even. A tally keeps its first
 * case, a count and the worst value, so even a long bad track gives at most four lines, in a fixed
 * order. The loop carries position, velocity and the even run from frame to frame, and drops the
 * last two whenever a touch does not follow a held one.
 */
#include "platform/input/FingerCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace td {

namespace {

bool IsHeld(TouchPhase p) { return p == TouchPhase::Began || p == TouchPhase::Moved || p == TouchPhase::Stationary; }

// One kind of problem: where it first showed, how often, and the worst of it.
struct Finding {
    size_t first = 0;
    size_t count = 0;
    float worst = 0.0f;
    std::string firstText;

    void Add(size_t frame, float value, const std::string& text)
    {
        if (count == 0) {
            first = frame;
            firstText = text;
        }
        ++count;
        worst = std::max(worst, value);
    }
};

std::string Fmt(const char* f, double a, double b = 0.0, double c = 0.0)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

} // namespace

std::vector<std::string> FingerProblems(const InputTrack& track, const FingerLimits& limits)
{
    const Vec2 picture = track.PictureSize().x > 0.0f ? track.PictureSize() : Vec2{1080.0f, 1920.0f};
    const float w = picture.x;
    Finding outside, fast, jolt, even;

    bool prevHeld = false;
    Vec2 prevPos, velocity;  // velocity in pixels per second, of the last held frame
    bool velocityKnown = false;
    float runStep = -1.0f;
    int run = 0;
    for (size_t f = 0; f < track.FrameCount(); ++f) {
        const Touch t = track.At(f);
        const float dt = track.StepAt(f, 1.0f / 60.0f);
        if (t.phase != TouchPhase::None) {
            const Vec2 p = t.position;
            // Written as a negation so that a NaN coordinate counts as outside; the edges
            // themselves are inside.
            if (!(p.x >= 0.0f && p.x <= w && p.y >= 0.0f && p.y <= picture.y)) {
                const float beyond = std::max({-p.x, p.x - w, -p.y, p.y - picture.y});
                outside.Add(f, beyond, Fmt("at (%.1f, %.1f), outside the picture of %.0f", p.x, p.y, w) + " x " +
                                           Fmt("%.0f", picture.y));
            }
        }
        // The lifting frame is measured for speed too, though not for acceleration. Began never
        // is, since a new finger may land anywhere.
        const bool followsHeld = prevHeld && t.phase != TouchPhase::None && t.phase != TouchPhase::Began;
        if (followsHeld) {
            const Vec2 step = t.position - prevPos;
            const float moved = std::sqrt(step.x * step.x + step.y * step.y);
            // 81 px in 1/60 s is 4860 px/s, or 4.5 widths a second on a picture 1080 wide: over
            // the default limit of 4.
            const float speed = moved / dt / w;
            if (speed > limits.maxSpeed)
                fast.Add(f, speed, Fmt("moves %.1f px in %.1f ms, %.2f picture widths a second", moved, dt * 1000.0f, speed));
            const Vec2 v = step * (1.0f / dt);
            if (velocityKnown && IsHeld(t.phase)) {
                const Vec2 dv = v - velocity;
                const float a = std::sqrt(dv.x * dv.x + dv.y * dv.y) / dt / w;
                if (a > limits.maxAcceleration)
                    jolt.Add(f, a, Fmt("changes speed by %.0f px/s in one frame, %.0f picture widths a second squared",
                                       std::sqrt(dv.x * dv.x + dv.y * dv.y), a));
            }
            velocity = v;
            velocityKnown = true;
            if (t.phase == TouchPhase::Moved) {
                if (run > 0 && std::fabs(moved - runStep) <= limits.evenTolerance) {
                    // Equality, so a run is reported once however long it grows: with the default
                    // of 8, at its ninth move. Steps are compared with the run's first step, not
                    // the latest, so a slow drift ends the run.
                    if (++run == limits.maxEvenSteps + 1)
                        even.Add(f, static_cast<float>(run), Fmt("%.0f moves in a row of %.2f px each", run, runStep));
                } else {
                    runStep = moved;
                    run = 1;
                }
            } else {
                run = 0;
            }
        } else {
            // A finger comes down at rest.
            velocity = {};
            // After Began the first move is judged against rest: at 1/60 s and 1080 wide, 18 px
            // gives 60 widths a second squared and 27 px gives 90, over the default 80. Otherwise
            // the velocity is unknown and the next jolt test is skipped.
            velocityKnown = t.phase == TouchPhase::Began;
            run = 0;
        }
        prevHeld = IsHeld(t.phase);
        prevPos = t.position;
    }

    std::vector<std::string> out;
    auto report = [&](const Finding& k, const char* what) {
        if (k.count == 0) return;
        out.push_back("frame " + std::to_string(k.first) + ": " + k.firstText + "; " + std::to_string(k.count) +
                      " such frames in all (" + what + ")");
    };
    report(outside, Fmt("at most %.1f px outside", outside.worst).c_str());
    report(fast, Fmt("at most %.2f widths a second, a finger's limit %.2f", fast.worst, limits.maxSpeed).c_str());
    report(jolt, Fmt("at most %.0f widths a second squared, a finger's limit %.0f", jolt.worst, limits.maxAcceleration).c_str());
    report(even, "a finger's steps vary");
    return out;
}

} // namespace td
