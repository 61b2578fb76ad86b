#pragma once
// Small scenes for looking at what the engine's tests check: slices of a board of parts and of a
// pillar, the slicer on a concave and on a holed mesh, trigger reports drawn as colours. The
// testbed program shows them in a window; tests/app builds the same scenes headless and asserts
// on them, so what a test checks can also be looked at.

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Scene.h"

namespace td::testbed {

struct SceneEntry {
    std::string name;
    std::string about;  // one line: what to look for
    std::function<void(Scene&)> build;
};

// In the order the testbed lists them (keys 1, 2, ...).
const std::vector<SceneEntry>& Scenes();

// Colours the trigger scene paints its spheres with.
inline constexpr Rgba COLOR_OUTSIDE{0.7f, 0.7f, 0.75f, 1};
inline constexpr Rgba COLOR_ENTER{0.1f, 0.9f, 0.2f, 1};
inline constexpr Rgba COLOR_STAY{1.0f, 0.85f, 0.1f, 1};
inline constexpr Rgba COLOR_EXIT{0.95f, 0.2f, 0.15f, 1};

} // namespace td::testbed
