#pragma once
// What the host programs need to know of the game itself: which stage is live, what the attempt
// is doing, and the restart button. Everything else they do goes through the engine.

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Scene.h"

namespace td::game {

// Replaces the stage the game started with by stage `stageNo` (a freshly booted scene, before its
// first frame). False when the game is not running its main scene or the stage does not build.
bool StartAtStage(int stageNo, std::string& error);
// 0 while no stage is live.
int CurrentStage();
// "in", "ready", "main", "clear", "gameover", "restart", or "" outside the main game scene.
std::string CurrentPhase();
// "clear" and "game over" for the phases that end an attempt that way, "restart" for a restart.
std::string OutcomeOfPhase(const std::string& phase);
// Clicks the restart button as a tap would: only while it is there and interactable.
bool PressRestart();

// What an attempt at a stage did, read off the live stage copy after each frame (nothing in the
// game is told). A cut is a piece thrown off a board or pillar; a pick-up is one taken, however
// often the runner's trigger reported it.
class StageWatch {
public:
    void Observe(const Scene& scene);

    int Cuts() const { return static_cast<int>(m_thrownPieces.size()); }
    int PickUps() const { return static_cast<int>(m_takenPickUps.size()); }
    // Blade levels (left, right) in the last frame of the run, or in the frame it cleared.
    int LeftLevel() const { return m_left; }
    int RightLevel() const { return m_right; }
    // Where the runner and the goal were last seen along the course; NaN before either is.
    float RunnerZ() const { return m_runnerZ; }
    // Where the runner was last seen across the course; NaN before it is.
    float RunnerX() const { return m_runnerX; }
    float GoalZ() const { return m_goalZ; }

private:
    // Life tokens rather than addresses: a freed object's address can come back for a new one.
    std::set<LiveToken> m_thrownPieces, m_takenPickUps;
    int m_left = 0, m_right = 0;
    float m_runnerZ = std::numeric_limits<float>::quiet_NaN();
    float m_runnerX = std::numeric_limits<float>::quiet_NaN();
    float m_goalZ = std::numeric_limits<float>::quiet_NaN();
    bool m_levelsFrozen = false;
};

// A digest of the frame's game state: runner pose and state, chainsaw tilt and levels, phase and
// the number of objects in the scene. Two replays of one track give the same digests frame by
// frame, or something in the game depends on more than its input.
uint64_t StateHash(const Scene& scene);

} // namespace td::game
