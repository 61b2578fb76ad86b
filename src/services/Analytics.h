#pragma once
// The analytics layer: initialised once at launch and sent nothing, ever. It keeps the launch
// sequence in its usual shape without any data leaving the device.

namespace td {

class Analytics {
public:
    Analytics() = delete;

    static void Initialize();
    static bool IsInitialized();
    // Tests start from a clean process state.
    static void ResetForTests();
};

} // namespace td
