#pragma once
// Shared set-up for the game-flow tests: the small templates under tests/fixtures/flow (a boot
// template with the services and the main camera, the in-game and title UIs and their effects,
// eight tiny stages without a runner), checked against the game's own tags and layers, and a
// headless scene stepped at a fixed 60 frames per second.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "flow/GameSceneManager.h"
#include "platform/core/Scene.h"
#include "platform/device/Device.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Resources.h"

namespace td::testing {

inline const ProjectSettings& FlowProjectSettings()
{
    static const ProjectSettings settings = ProjectSettings::Load();
    return settings;
}

// Points the resource root at the flow fixtures, and puts every global the flow touches back.
class FlowFixtureRoot {
public:
    FlowFixtureRoot()
    {
        Resources::SetProjectSettings(FlowProjectSettings());
        Resources::SetRoot(TD_SOURCE_DIR "/tests/fixtures/flow");
        Resources::ClearCache();
        Device::SetSystemLanguageForTests("en");
        Screen::SetSize({1080, 1920});
        Input::Reset();
    }
    ~FlowFixtureRoot()
    {
        Input::Reset();
        Resources::ClearCache();
        Resources::SetRoot(TD_SOURCE_DIR "/assets");
        Device::SetSystemLanguageForTests(std::nullopt);
    }
    FlowFixtureRoot(const FlowFixtureRoot&) = delete;
    FlowFixtureRoot& operator=(const FlowFixtureRoot&) = delete;
};

constexpr float FRAME_DT = 1.0f / 60.0f;

struct FlowRig {
    FlowFixtureRoot root;
    Scene scene{FlowProjectSettings()};

    // Copies the boot template: its scene manager builds the game inside its creation hook.
    GameSceneManager& Boot(const std::string& path = "Boot")
    {
        auto boot = Resources::Load<Template>(path);
        if (!boot || !boot->Root()) throw std::runtime_error("fixture " + path + ": " + Resources::LastError());
        scene.Instantiate(*boot->Root());
        return *GameSceneManager::Instance();
    }

    void Frames(int n = 1) { scene.StepFrames(n, FRAME_DT); }
    // Frames stepped until `done` holds after a frame; -1 when it did not within `limit`.
    int FramesUntil(const std::function<bool()>& done, int limit = 600)
    {
        for (int n = 1; n <= limit; ++n) {
            Frames();
            if (done()) return n;
        }
        return -1;
    }

    // A finger held down in the lower middle of the screen, from the next frame on.
    static void Hold() { Input::SetScriptedTouch({{540.0f, 300.0f}, TouchPhase::Stationary}); }
    static void Release() { Input::ClearScriptedTouch(); }
};

} // namespace td::testing
