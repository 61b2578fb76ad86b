/*
 * Turns resource paths into shared objects kept in one process-wide cache. LoadOrThrow does the
 * work, while Load and LoadResourceForField wrap it and turn exceptions into null plus a message.
 * Parsing a template can call LoadOrThrow again for the templates and assets it names, so the
 * shared state also tracks which templates are under construction. That state has no lock, so
 * callers on several threads must take turns.
 */
#include "platform/resources/Resources.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "platform/device/Log.h"
#include "platform/resources/AssetFiles.h"
#include "platform/resources/ProjectSettings.h"

#ifndef TD_DEFAULT_ASSETS_DIR
#define TD_DEFAULT_ASSETS_DIR "assets"
#endif

namespace td {

namespace fs = std::filesystem;

namespace {

struct ResourceState {
    std::string root = TD_DEFAULT_ASSETS_DIR;
    std::unordered_map<std::string, std::shared_ptr<Resource>> cache;
    std::vector<std::pair<std::string, Resources::Loader>> loaders;
    std::vector<std::string> loading;  // templates being built, to refuse cycles
    std::string lastError;
    unsigned assetGeneration = AssetFiles::Generation();  // what the cache was read from
    ProjectSettings settings = ProjectSettings::Default();
};

ResourceState& State()
{
    // Created on first call, so code running during static initialisation can already register
    // loaders.
    static ResourceState s;
    return s;
}

std::shared_ptr<Resource> LoadText(const std::string& file)
{
    return std::make_shared<TextAsset>(AssetFiles::ReadOrThrow(file));
}

} // namespace

Template::~Template()
{
    // Children first is not needed: dormant objects have no hooks; just drop parent links.
    for (auto& o : m_objects) o->GetTransform().SetParent(nullptr, false);
}

// Climbs from every object to its topmost parent and keeps the longest climb: root, child and
// grandchild give 3, and an empty template gives 0.
int Template::Height() const
{
    int height = 0;
    for (const auto& o : m_objects) {
        int levels = 1;
        for (const Transform* t = o->GetTransform().Parent(); t; t = t->Parent()) ++levels;
        height = std::max(height, levels);
    }
    return height;
}

SceneObject* Template::Adopt(std::unique_ptr<SceneObject> obj)
{
    // The object lives on the heap, so this pointer stays good when the vector grows.
    SceneObject* raw = obj.get();
    m_objects.push_back(std::move(obj));
    return raw;
}

void Resources::SetRoot(const std::string& dir)
{
    State().root = dir;
    // The same path may mean another file under the new root. Resources already handed out live on
    // with their holders.
    State().cache.clear();
    AssetFiles::MountFolder(dir);
}

const std::string& Resources::Root() { return State().root; }

std::string Resources::FileFor(const std::string& path, const std::string& extension)
{
    return path + "." + extension;
}

std::string Resources::DisplayName(const std::string& file)
{
    if (AssetFiles::IsSafePath(file)) return AssetFiles::Name(file);
    fs::path root = fs::path(State().root).lexically_normal();
    fs::path f = fs::path(file).lexically_normal();
    // With root "/g/assets" and file "/g/assets/a.wav" this is "a.wav", and the result is
    // "assets/a.wav".
    fs::path rel = f.lexically_relative(root);
    std::string rootName = root.filename().string();
    // A root written with a trailing slash has an empty filename, so the name is taken one step
    // up.
    if (rootName.empty()) rootName = root.parent_path().filename().string();
    if (rel.empty() || rel.begin()->string() == "..") return file;
    if (rel == ".") return rootName;
    return (fs::path(rootName) / rel).string();
}

void Resources::SetProjectSettings(const ProjectSettings& settings) { State().settings = settings; }
const ProjectSettings& Resources::Settings() { return State().settings; }

void Resources::RegisterLoader(const std::string& extension, Loader loader)
{
    auto& l = State().loaders;
    // Registering an extension again replaces its loader and moves it to the end of the order.
    l.erase(std::remove_if(l.begin(), l.end(), [&](auto& p) { return p.first == extension; }), l.end());
    l.emplace_back(extension, std::move(loader));
}

std::shared_ptr<Resource> Resources::LoadOrThrow(const std::string& path)
{
    ResourceState& s = State();
    if (s.assetGeneration != AssetFiles::Generation()) {
        s.cache.clear();
        s.assetGeneration = AssetFiles::Generation();
    }
    // The key is the path as written, so "Sound/cut" and "Sound/cut.wav" are cached as separate
    // resources.
    if (auto it = s.cache.find(path); it != s.cache.end()) return it->second;
    if (!AssetFiles::IsSafePath(path)) throw LoadError("resource path " + ("'" + path + "'") + " is not inside the assets folder");

    std::shared_ptr<Resource> res;
    std::string jsonFile = FileFor(path, "json");
    if (AssetFiles::Exists(jsonFile)) {
        // A template enters the cache only once it is finished, so without this test A placing B
        // placing A would recurse without end. Here it reports "A -> B -> A".
        if (std::find(s.loading.begin(), s.loading.end(), path) != s.loading.end()) {
            std::string chain;
            for (auto& p : s.loading) chain += p + " -> ";
            throw LoadError(AssetFiles::Name(jsonFile) + ": cycle of nested templates: " + chain + path);
        }
        const std::string text = AssetFiles::ReadOrThrow(jsonFile);
        s.loading.push_back(path);
        try {
            res = ParseTemplate(text, AssetFiles::Name(jsonFile));
        } catch (...) {
            // A path left behind would make the next attempt look like a cycle.
            s.loading.pop_back();
            throw;
        }
        s.loading.pop_back();
    } else {
        static const char* textExtensions[] = {"xml", "txt"};
        for (const char* ext : textExtensions) {
            std::string f = FileFor(path, ext);
            if (AssetFiles::Exists(f)) {
                res = LoadText(f);
                break;
            }
        }
        if (!res) {
            // A loader must not register loaders itself, since that would change the list being
            // walked.
            for (auto& [ext, loader] : s.loaders) {
                std::string f = FileFor(path, ext);
                if (AssetFiles::Exists(f)) {
                    res = loader(f);
                    break;
                }
            }
        }
        // A path may also name a file with its extension ("Sound/cut.wav").
        if (!res) {
            const std::string ext = AssetFiles::Extension(path);
            if (!ext.empty() && AssetFiles::Exists(path)) {
                // Here a loader registered for "xml" or "txt" goes before the plain text reader,
                // the reverse of the search by bare path above.
                for (auto& [e, loader] : s.loaders)
                    if (e == ext) res = loader(path);
                if (!res && (ext == "xml" || ext == "txt")) res = LoadText(path);
            }
        }
    }
    if (!res) throw LoadError("no resource at path '" + path + "' under " + AssetFiles::Label());
    res->SetPath(path);
    // Only successes are stored, so a failed path is tried afresh next time.
    s.cache[path] = res;
    return res;
}

std::shared_ptr<Resource> Resources::Load(const std::string& path)
{
    try {
        auto r = LoadOrThrow(path);
        return r;
    } catch (const std::exception& e) {
        // Not cleared by a later success, so read it only after a null result.
        State().lastError = e.what();
        EngineLog::Write(std::string("resource load failed: ") + e.what());
        return nullptr;
    }
}

const std::string& Resources::LastError() { return State().lastError; }

bool Resources::IsCached(const std::string& path) { return State().cache.count(path) != 0; }

int Resources::UnloadUnused()
{
    // Releasing one template can free the nested ones it held, so sweep until nothing changes.
    int total = 0;
    for (bool again = true; again;) {
        again = false;
        auto& c = State().cache;
        for (auto it = c.begin(); it != c.end();) {
            // A count of one means that only the cache holds the resource.
            if (it->second.use_count() == 1) {
                it = c.erase(it);
                ++total;
                again = true;
            } else {
                ++it;
            }
        }
    }
    return total;
}

// Holders keep their resources, but the next load of the same path makes a second, separate
// object.
void Resources::ClearCache() { State().cache.clear(); }

std::shared_ptr<Resource> LoadResourceForField(const std::string& path, std::string& error)
{
    try {
        return Resources::LoadOrThrow(path);
    } catch (const std::exception& e) {
        // Goes to the caller's string alone; LastError() is left as it was.
        error = std::string("cannot load '") + path + "': " + e.what();
        return nullptr;
    }
}

} // namespace td
