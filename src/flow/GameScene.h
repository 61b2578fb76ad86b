#pragma once
// The scene ids. They are also the events of the scene state machine, and a value's name finds
// its scene class: "Scene" followed by the name (MainGame → SceneMainGame).

#include <cstdint>
#include <string>

namespace td {

class GameScene {
public:
    enum Enum : int32_t { None = -1, Title = 0, MainGame = 1, Result = 2 };

    // "None", "Title", "MainGame", "Result"; empty for a number that is not a value.
    static std::string Name(Enum scene);
};

} // namespace td
