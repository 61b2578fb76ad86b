#pragma once
// Whether an input track is one a real finger could have made on the picture it names: every
// touch inside the picture, no faster than a quick drag, no sudden jolts while held, and not the
// same step frame after frame the way a script moves. Speeds are in picture widths per second so
// the limits hold at any picture size.

#include <string>
#include <vector>

#include "platform/input/InputTrack.h"

namespace td {

struct FingerLimits {
    // A quick, controlled drag across a phone: about a quarter of a metre a second.
    float maxSpeed = 4.0f;           // picture widths per second
    float maxAcceleration = 80.0f;   // picture widths per second², between held frames
    // This many moves in a row with steps within `evenTolerance` pixels of each other is a script.
    int maxEvenSteps = 8;
    float evenTolerance = 0.05f;     // pixels
};

// One line per problem, "frame N: what" (empty when the track is finger-like). A track without a
// picture size is measured against 1080 × 1920.
std::vector<std::string> FingerProblems(const InputTrack& track, const FingerLimits& limits = {});

} // namespace td
