#pragma once
// The registry of the boot scene's UI canvases. Its main canvas is where the scenes put their UI.

#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/Canvas.h"
#include "services/SingletonComponent.h"

namespace td {

class CanvasManager : public SingletonComponent<CanvasManager> {
public:
    static void Reflect(TypeBuilder<CanvasManager>& t);

    Ref<Canvas> m_canvasMain;
    std::vector<Ref<Canvas>> m_canvasList;

    // The main canvas of the live registry; null only when there is no registry at all.
    static Canvas* GetMainCanvas();
    // The first registered canvas whose object has that name.
    Canvas* GetCanvas(const std::string& name);
    void AddCanvas(Canvas* canvas);
    void RemoveCanvas(Canvas* canvas);

    void OnStart() override;
};

} // namespace td
