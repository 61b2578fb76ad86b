#pragma once
// Makes a stage's input track the way a player would: a finger on the picture that steers the
// runner along a route, watching where the runner really is each frame. The finger keeps to a
// finger's speeds, its steps vary from frame to frame, and near the edge of the picture it lifts
// and comes down again further in, as a thumb on a phone does.
//
// A route is what the runner should do, in course units, so it outlives changes to the camera,
// the picture size or the runner's speed: its x at points along the course, and the tilt of the
// chainsaws from a point on. The file is text:
//
//   td-route 1
//   # z x tilt
//   0 0 -35
//   14.5 1.2 -35
//   50 1.2 10
//
// x is linear between points and flat past either end; tilt is in degrees, -35 with the finger
// where it came down (the blades' rest) to 35 dragged fully down, and holds until the next point.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/input/InputTrack.h"

namespace td::game {

class Route {
public:
    struct Point {
        float z = 0.0f;
        float x = 0.0f;
        float tilt = -35.0f;
    };

    std::vector<Point> points;  // ascending z

    float XAt(float z) const;
    float TiltAt(float z) const;

    std::string ToText() const;
    // Null on malformed text, with "line N: what" in `error`.
    static std::optional<Route> FromText(std::string_view text, std::string* error = nullptr);
    bool Save(const std::string& file) const;
    static std::optional<Route> Load(const std::string& file, std::string* error = nullptr);
};

struct MakerOptions {
    uint32_t seed = 1;      // the finger's irregularities: another seed, another track
    int maxFrames = 60 * 120;
    float step = 1.0f / 60.0f;
};

struct MadeTrack {
    InputTrack track;
    std::string outcome;  // "clear", "game over", "restart", or "" when the run found none
    int64_t outcomeFrame = -1;
    float runnerX = 0.0f, runnerZ = 0.0f;  // where the runner was last seen
    float worstMiss = 0.0f;                // the largest distance from the route while steering, in units
    int lifts = 0;                         // times the finger lifted to come down further in
};

// Plays `scene` (booted, moved to its stage, before its first frame; the picture's size set) with
// a finger that steers along `route`. The track ends with the finger lifted, a little after the
// first outcome.
MadeTrack MakeTrack(Scene& scene, const Route& route, const MakerOptions& options);

// The route the runner took when `scene` (as for MakeTrack) played `track`, as few points as keep
// it within `tolerance` units of the way it went.
Route RouteOf(Scene& scene, const InputTrack& track, float tolerance = 0.1f);

} // namespace td::game
