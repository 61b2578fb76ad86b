// Feeds arbitrary text to the template loader: it must refuse or build, never crash or leak.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/Scene.h"
#include "platform/resources/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static td::Scene scene;
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto tpl = td::Resources::ParseTemplate(text, "fuzz.json");
        if (tpl && tpl->Root()) {
            td::SceneObject* copy = scene.Instantiate(*tpl->Root());
            scene.DestroyImmediate(copy);
        }
    } catch (const td::LoadError&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
