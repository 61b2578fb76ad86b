#pragma once
// The game's logging and debug drawing. The shipped game writes no log and draws no debug lines,
// so every operation has an empty body; calls stay in the code where a developer wants them.

#include "platform/core/Math.h"

namespace td {

class Debug {
public:
    Debug() = delete;

    // Any message, optionally followed by a context object or format arguments.
    template <class... Args>
    static void Log(const Args&...) {}
    template <class... Args>
    static void LogFormat(const Args&...) {}
    template <class... Args>
    static void LogWarning(const Args&...) {}
    template <class... Args>
    static void LogWarningFormat(const Args&...) {}
    template <class... Args>
    static void LogError(const Args&...) {}
    template <class... Args>
    static void LogErrorFormat(const Args&...) {}
    template <class... Args>
    static void LogException(const Args&...) {}
    template <class... Args>
    static void LogAssertion(const Args&...) {}
    template <class... Args>
    static void Assert(bool condition, const Args&...) {}
    template <class... Args>
    static void AssertFormat(bool condition, const Args&...) {}

    static void DrawLine(Vec3 start, Vec3 end, Rgba color = Rgba::White(), float duration = 0.0f, bool depthTest = true) {}
    static void DrawRay(Vec3 start, Vec3 dir, Rgba color = Rgba::White(), float duration = 0.0f, bool depthTest = true) {}
    static void Break() {}
    static void ClearDeveloperConsole() {}
};

} // namespace td
