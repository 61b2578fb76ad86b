#pragma once
// Project-wide settings: tags, layer names, the layer collision matrix and the physics setup.
// Stored in assets/ProjectSettings.json.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace td {

struct ProjectSettings {
    std::vector<std::string> tags{"Untagged"};
    std::array<std::string, 32> layers{};
    // collides[a] has bit b set when layers a and b collide (kept symmetric).
    std::array<uint32_t, 32> collides{};
    Vec3 gravity{0.0f, -9.81f, 0.0f};
    float fixedStep = 1.0f / 60.0f;
    int maxFixedStepsPerFrame = 8;
    bool queriesHitTriggers = true;
    // Draw calls a frame may take, shadow pass included; past it the renderer leaves out the
    // farthest shadow casters, then the farthest meshes. 0: no budget.
    int drawCallBudget = 0;

    // Built-in layers and every pair colliding.
    static ProjectSettings Default();
    // From the asset file (read through AssetFiles). Throws LoadError naming the file and the
    // JSON pointer of what is wrong.
    static ProjectSettings Load(const std::string& file = SETTINGS_FILE);
    // `name` names the text in messages.
    static ProjectSettings Parse(const std::string& text, const std::string& name);
    static constexpr const char* SETTINGS_FILE = "ProjectSettings.json";

    int NameToLayer(const std::string& name) const;  // -1 when unknown
    const std::string& LayerToName(int layer) const;
    uint32_t GetMask(const std::vector<std::string>& layerNames) const;
    bool HasTag(const std::string& tag) const;
    bool LayersCollide(int a, int b) const;
    void SetLayersCollide(int a, int b, bool collide);
};

} // namespace td
