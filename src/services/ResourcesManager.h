#pragma once
// Resources loaded by path, cached per path and held by owner keys. A scene loads under its own
// key (or one of its choosing, like the current stage's) and releases everything the key holds
// with one call; a path loaded under several keys stays until the last of them lets go.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources/Resources.h"
#include "services/SingletonComponent.h"

namespace td {

class ResourcesManager : public SingletonComponent<ResourcesManager> {
public:
    enum class ResStatus : int32_t { None = 0, Loading = 1, Usable = 2 };

    struct ResData {
        ResStatus Status = ResStatus::None;
        std::shared_ptr<Resource> Res;
        // Owner keys, each once, in the order they first loaded the entry.
        std::vector<std::string> Key;
    };

    static void Reflect(TypeBuilder<ResourcesManager>& t);

    // Through the live instance; none (and nothing cached) when there is no instance.
    static std::shared_ptr<Resource> Load(const std::string& key, const std::string& path);
    static void Unload(const std::string& key);

    std::shared_ptr<Resource> _Load(const std::string& key, const std::string& path);
    void _UnloadByKey(const std::string& key);

    const std::map<std::string, ResData>& LoadList() const { return m_loadList; }

private:
    std::map<std::string, ResData> m_loadList;
};

} // namespace td
