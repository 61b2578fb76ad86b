#pragma once
// The scene every host starts the game in: the project settings, then a copy of the "Boot"
// template, whose creation hooks start the game.

#include <memory>
#include <string>

#include "platform/core/Scene.h"

namespace td {

// Null with the reason in `error` when the settings or the template do not load, or the game
// refuses to start.
std::unique_ptr<Scene> LoadBootScene(std::string& error);

} // namespace td
