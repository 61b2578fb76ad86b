#pragma once
// Resources by path under the assets root: templates (JSON object trees), text files and the
// asset kinds other engine modules register (sounds, textures, meshes).
//
// "Scene/MainGame/Stage/Stage_3" → assets/Scene/MainGame/Stage/Stage_3.json. Loads are cached per
// path; UnloadUnused() releases what nothing refers to any more.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace td {

struct ProjectSettings;

class Resource {
public:
    virtual ~Resource() = default;
    const std::string& Path() const { return m_path; }
    void SetPath(std::string p) { m_path = std::move(p); }

private:
    std::string m_path;
};

class TextAsset : public Resource {
public:
    explicit TextAsset(std::string text) : m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// A stored object tree. Its objects are dormant: they never get hooks and only serve as the
// original of copies.
class Template : public Resource {
public:
    Template() = default;
    ~Template() override;
    SceneObject* Root() const { return m_objects.empty() ? nullptr : m_objects.front().get(); }
    // Takes ownership of a dormant object (the first one added is the root).
    SceneObject* Adopt(std::unique_ptr<SceneObject> obj);
    size_t ObjectCount() const { return m_objects.size(); }
    // Levels from the root to the deepest object (a lone root is 1).
    int Height() const;

private:
    std::vector<std::unique_ptr<SceneObject>> m_objects;
};

// A refused resource: the message names the file, the JSON pointer and what was expected.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Resources {
public:
    // Gets the asset file of the resource ("Sound/SE/CutPole.wav") and reads it through AssetFiles.
    using Loader = std::function<std::shared_ptr<Resource>(const std::string& file)>;

    // Reads the assets from the folder `dir` from now on (see AssetFiles for other sources).
    static void SetRoot(const std::string& dir);
    // The folder last set; for tools that look beside the assets (input tracks).
    static const std::string& Root();
    // Asset file of a resource path with the given extension ("Sound/CutPole" -> "Sound/CutPole.wav").
    static std::string FileFor(const std::string& path, const std::string& extension);
    // How files are named in messages: an asset file as AssetFiles names it ("assets/Boot.json"),
    // a file on disk relative to the root's parent.
    static std::string DisplayName(const std::string& file);

    // Tags and layers that templates are checked against (defaults until set).
    static void SetProjectSettings(const ProjectSettings& settings);
    static const ProjectSettings& Settings();

    // Null when the path loads nothing; the reason is in LastError() and the engine log.
    static std::shared_ptr<Resource> Load(const std::string& path);
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path)
    {
        return std::dynamic_pointer_cast<T>(Load(path));
    }
    static std::shared_ptr<Resource> LoadOrThrow(const std::string& path);
    static const std::string& LastError();
    static bool IsCached(const std::string& path);

    // Releases cached resources nothing else holds; returns how many went.
    static int UnloadUnused();
    static void ClearCache();

    // Extensions are tried in registration order after "json".
    static void RegisterLoader(const std::string& extension, Loader loader);

    // Builds a template from JSON text; `file` names it in messages. Throws LoadError.
    static std::shared_ptr<Template> ParseTemplate(const std::string& jsonText, const std::string& file);
};

} // namespace td
