#include "platform/resources/Resources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/device/Log.h"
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
    ProjectSettings settings = ProjectSettings::Default();
};

ResourceState& State()
{
    static ResourceState s;
    return s;
}

bool ReadFile(const std::string& file, std::string& out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    out = ss.str();
    return true;
}

std::shared_ptr<Resource> LoadText(const std::string& file)
{
    std::string text;
    if (!ReadFile(file, text)) throw LoadError(Resources::DisplayName(file) + ": cannot read file");
    return std::make_shared<TextAsset>(std::move(text));
}

// Paths are relative to the root and never leave it.
bool SafeRelative(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
    for (const auto& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

} // namespace

Template::~Template()
{
    // Children first is not needed: dormant objects have no hooks; just drop parent links.
    for (auto& o : m_objects) o->GetTransform().SetParent(nullptr, false);
}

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
    SceneObject* raw = obj.get();
    m_objects.push_back(std::move(obj));
    return raw;
}

void Resources::SetRoot(const std::string& dir)
{
    State().root = dir;
    State().cache.clear();
}

const std::string& Resources::Root() { return State().root; }

std::string Resources::FileFor(const std::string& path, const std::string& extension)
{
    return (fs::path(State().root) / (path + "." + extension)).string();
}

std::string Resources::DisplayName(const std::string& file)
{
    fs::path root = fs::path(State().root).lexically_normal();
    fs::path f = fs::path(file).lexically_normal();
    fs::path rel = f.lexically_relative(root);
    std::string rootName = root.filename().string();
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
    l.erase(std::remove_if(l.begin(), l.end(), [&](auto& p) { return p.first == extension; }), l.end());
    l.emplace_back(extension, std::move(loader));
}

std::shared_ptr<Resource> Resources::LoadOrThrow(const std::string& path)
{
    ResourceState& s = State();
    if (auto it = s.cache.find(path); it != s.cache.end()) return it->second;
    if (!SafeRelative(path)) throw LoadError("resource path " + ("'" + path + "'") + " is not inside the assets folder");

    std::shared_ptr<Resource> res;
    std::string jsonFile = FileFor(path, "json");
    if (fs::exists(jsonFile)) {
        if (std::find(s.loading.begin(), s.loading.end(), path) != s.loading.end()) {
            std::string chain;
            for (auto& p : s.loading) chain += p + " -> ";
            throw LoadError(DisplayName(jsonFile) + ": cycle of nested templates: " + chain + path);
        }
        std::string text;
        if (!ReadFile(jsonFile, text)) throw LoadError(DisplayName(jsonFile) + ": cannot read file");
        s.loading.push_back(path);
        try {
            res = ParseTemplate(text, DisplayName(jsonFile));
        } catch (...) {
            s.loading.pop_back();
            throw;
        }
        s.loading.pop_back();
    } else {
        static const char* textExtensions[] = {"xml", "txt"};
        for (const char* ext : textExtensions) {
            std::string f = FileFor(path, ext);
            if (fs::exists(f)) {
                res = LoadText(f);
                break;
            }
        }
        if (!res) {
            for (auto& [ext, loader] : s.loaders) {
                std::string f = FileFor(path, ext);
                if (fs::exists(f)) {
                    res = loader(f);
                    break;
                }
            }
        }
        // A path may also name a file with its extension ("Sound/cut.wav").
        if (!res) {
            std::string f = (fs::path(s.root) / path).string();
            std::string ext = fs::path(path).extension().string();
            if (!ext.empty() && fs::is_regular_file(f)) {
                ext = ext.substr(1);
                for (auto& [e, loader] : s.loaders)
                    if (e == ext) res = loader(f);
                if (!res && (ext == "xml" || ext == "txt")) res = LoadText(f);
            }
        }
    }
    if (!res) throw LoadError("no resource at path '" + path + "' under " + DisplayName(s.root));
    res->SetPath(path);
    s.cache[path] = res;
    return res;
}

std::shared_ptr<Resource> Resources::Load(const std::string& path)
{
    try {
        auto r = LoadOrThrow(path);
        return r;
    } catch (const std::exception& e) {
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

void Resources::ClearCache() { State().cache.clear(); }

std::shared_ptr<Resource> LoadResourceForField(const std::string& path, std::string& error)
{
    try {
        return Resources::LoadOrThrow(path);
    } catch (const std::exception& e) {
        error = std::string("cannot load '") + path + "': " + e.what();
        return nullptr;
    }
}

} // namespace td
