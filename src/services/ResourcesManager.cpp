/*
 * Keeps one entry per resource path, holding the loaded resource and the owner keys that asked for
 * it. The static calls forward to the live component; Load adds a key to the path's entry, and
 * Unload takes the key off every entry and drops those left without owners.
 */
#include "services/ResourcesManager.h"

#include <algorithm>

namespace td {

TD_REGISTER_COMPONENT(ResourcesManager)

void ResourcesManager::Reflect(TypeBuilder<ResourcesManager>& t) { ReflectSingleton(t); }

std::shared_ptr<Resource> ResourcesManager::Load(const std::string& key, const std::string& path)
{
    ResourcesManager* self = Instance();
    return self ? self->_Load(key, path) : nullptr;
}

void ResourcesManager::Unload(const std::string& key)
{
    if (ResourcesManager* self = Instance()) self->_UnloadByKey(key);
}

std::shared_ptr<Resource> ResourcesManager::_Load(const std::string& key, const std::string& path)
{
    auto it = m_loadList.find(path);
    if (it == m_loadList.end()) {
        ResData data;
        data.Res = Resources::Load(path);
        // A failed load is not remembered, so the next request asks the engine again.
        if (!data.Res) return nullptr;
        data.Status = ResStatus::Usable;
        it = m_loadList.emplace(path, std::move(data)).first;
    }
    ResData& entry = it->second;
    // A key counts once per path: two loads under the same key are undone by a single Unload.
    if (std::find(entry.Key.begin(), entry.Key.end(), key) == entry.Key.end()) entry.Key.push_back(key);
    return entry.Status == ResStatus::Usable ? entry.Res : nullptr;
}

void ResourcesManager::_UnloadByKey(const std::string& key)
{
    std::vector<std::string> released;
    for (auto& [path, entry] : m_loadList) {
        auto k = std::find(entry.Key.begin(), entry.Key.end(), key);
        if (k == entry.Key.end()) continue;
        entry.Key.erase(k);
        // Paths are collected and erased after the loop, because erasing here would invalidate the
        // iterator the loop stands on.
        if (entry.Key.empty()) released.push_back(path);
    }
    for (const std::string& path : released) m_loadList.erase(path);
    if (!released.empty()) Resources::UnloadUnused();
}

} // namespace td
