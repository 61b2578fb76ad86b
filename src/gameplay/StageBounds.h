#pragma once
// What a stage holds that bounds the lists a runner and its chainsaws keep through an attempt:
// each holds at most one entry per board, blade hazard collider, dangerous pillar or ground
// collider of the stage, so they are given that room when the runner starts rather than growing
// in the running frames that meet those objects.

#include <cstddef>

#include "platform/core/Object.h"

namespace td {

struct StageBounds {
    size_t boards = 0;           // ObjBoard
    size_t hazardColliders = 0;  // colliders on objects tagged Sword
    size_t dangerPillars = 0;    // ObjPillar on objects tagged Pillar_Danger
    size_t groundColliders = 0;  // colliders on objects tagged Ground

    // The stage around `inside`: its topmost ancestor and everything below it, active or not.
    static StageBounds Of(const SceneObject& inside);
};

} // namespace td
