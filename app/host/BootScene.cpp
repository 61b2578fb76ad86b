#include "host/BootScene.h"

#include <exception>

#include "platform/render/RenderSystem.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Resources.h"

namespace td {

std::unique_ptr<Scene> LoadBootScene(std::string& error)
{
    try {
        ProjectSettings settings = ProjectSettings::Load();
        Resources::SetProjectSettings(settings);
        auto scene = std::make_unique<Scene>(settings);
        auto boot = Resources::Load<Template>("Boot");
        if (!boot || !boot->Root()) {
            error = "the Boot template does not load: " + Resources::LastError();
            return nullptr;
        }
        // Drawn from the start, so the first stage the boot builds reads what it will draw then.
        scene->GetSystem<RenderSystem>();
        scene->Instantiate(*boot->Root());
        return scene;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

} // namespace td
