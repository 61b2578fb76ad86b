#pragma once
// The engine's own log: one line per entry on stderr. Game code never writes here except the
// save file store; the game's Debug facade is silent by design.

#include <string_view>
#include <string>
#include <vector>

namespace td {

class EngineLog {
public:
    // Writes "[log] " and the line. Line breaks inside are written as spaces so that every entry
    // stays one line.
    static void Write(std::string_view line);

    // While capturing, entries are kept (without the prefix) instead of being printed.
    static void StartCapture();
    static std::vector<std::string> Captured();
    static void StopCapture();
};

} // namespace td
