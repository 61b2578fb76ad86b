/*
 * Sends loads, unloads and template copies to ResourcesManager under a key, the scene's own when
 * none is given, and forwards events to the inner machine.
 */
#include "flow/SceneBase.h"

#include "services/ResourcesManager.h"

namespace td {

std::shared_ptr<Resource> SceneBase::ResourcesLoad(const std::string& path) { return ResourcesLoad(GetResKey(), path); }

std::shared_ptr<Resource> SceneBase::ResourcesLoad(const std::string& key, const std::string& path)
{
    return ResourcesManager::Load(key, path);
}

// Resources loaded under another key are not covered and need an Unload with that key.
void SceneBase::ResourcesUnload() { ResourcesManager::Unload(GetResKey()); }

SceneObject* SceneBase::CreateObject(const std::string& key, const std::string& path)
{
    // The cast gives null for a failed load and for another resource type alike.
    auto tpl = std::dynamic_pointer_cast<Template>(ResourcesLoad(key, path));
    if (!tpl || !tpl->Root()) return nullptr;
    return Instantiate(*tpl->Root());
}

SceneObject* SceneBase::CreateObject(const std::string& path) { return CreateObject(GetResKey(), path); }

void SceneBase::SendEvent(int32_t eventId)
{
    if (m_stateMachine) m_stateMachine->SendEvent(eventId);
}

} // namespace td
