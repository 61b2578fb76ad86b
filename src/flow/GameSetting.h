#pragma once
// Global settings applied once at launch by the scene manager.

namespace td {

class GameSetting {
public:
    GameSetting() = delete;

    // Target frame rate 60, the string table for the device language, the analytics layer.
    static void Init();
    static void Exit();
};

} // namespace td
