#pragma once
// What the host programs need to know of the game itself: which stage is live, what the attempt
// is doing, and the restart button. Everything else they do goes through the engine.

#include <string>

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

} // namespace td::game
