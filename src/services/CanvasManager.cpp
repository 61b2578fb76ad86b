/*
 * Keeps references to canvases and finds one by its object's name or, through the live singleton,
 * as the main one. OnStart appends the main canvas to whatever the list already holds. An entry
 * whose canvas is gone reads as null, stays in the list and is skipped by name lookups.
 */
#include "services/CanvasManager.h"

#include <algorithm>

namespace td {

TD_REGISTER_COMPONENT(CanvasManager)

void CanvasManager::Reflect(TypeBuilder<CanvasManager>& t)
{
    ReflectSingleton(t);
    t.Field("m_canvasMain", &CanvasManager::m_canvasMain);
    t.Field("m_canvasList", &CanvasManager::m_canvasList);
}

void CanvasManager::OnStart() { m_canvasList.push_back(m_canvasMain); }

Canvas* CanvasManager::GetMainCanvas()
{
    CanvasManager* m = Instance();
    return m ? m->m_canvasMain.Get() : nullptr;
}

Canvas* CanvasManager::GetCanvas(const std::string& name)
{
    for (const Ref<Canvas>& c : m_canvasList)
        if (c && c->Object().Name() == name) return c.Get();
    return nullptr;
}

void CanvasManager::AddCanvas(Canvas* canvas)
{
    if (!canvas) return;
    if (std::find(m_canvasList.begin(), m_canvasList.end(), Ref<Canvas>(canvas)) == m_canvasList.end())
        m_canvasList.emplace_back(canvas);
}

void CanvasManager::RemoveCanvas(Canvas* canvas)
{
    // Null would match the entry of a canvas that is gone, not a registered one.
    if (!canvas) return;
    auto it = std::find(m_canvasList.begin(), m_canvasList.end(), Ref<Canvas>(canvas));
    // Erases the first match; an unregistered canvas leaves the list as it was.
    if (it != m_canvasList.end()) m_canvasList.erase(it);
}

} // namespace td
