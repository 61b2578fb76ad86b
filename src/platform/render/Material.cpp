/*
 * Reads material files into Material objects and keeps one shared instance per name in a
 * process-wide cache. Get asks the cache first, then has Parse read the file's text, and stores
 * what comes out under the name. Parse throws on the first thing it does not accept; Get catches
 * that, logs it and falls back to a plain white material. Add and Clear change the same cache,
 * which has no lock, so calls must not overlap between threads.
 */
#include "platform/render/Material.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/device/Log.h"
#include "platform/resources/AssetFiles.h"

namespace td {

namespace {

struct LibraryState {
    std::unordered_map<std::string, std::shared_ptr<Material>> cache;
};

LibraryState& State()
{
    static LibraryState s;
    return s;
}

std::string FileOf(const std::string& name) { return Resources::FileFor("Materials/" + name, "json"); }

bool ValidName(const std::string& name)
{
    // Names become file names: refuse anything that could leave the Materials folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
    return name != "." && name != "..";
}

float Channel(const nlohmann::json& v, const std::string& where)
{
    if (!v.is_number()) throw LoadError(where + ": expected a number");
    // A number past what a float holds would become infinity and paint everything it touches.
    const double d = v.get<double>();
    // Checked as a double, before narrowing: 1e39 is finite there but beyond a float's largest
    // value, about 3.4e38. Values below 0 or above 1 pass unclamped.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) throw LoadError(where + ": number out of range");
    return static_cast<float>(d);
}

} // namespace

std::shared_ptr<Material> MaterialLibrary::Parse(const std::string& jsonText, const std::string& name, const std::string& file)
{
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors and numbers too big for a double (1e999) alike.
        throw LoadError(file + ": not valid JSON (" + e.what() + ")");
    }
    if (!j.is_object()) throw LoadError(file + ": expected an object");
    auto m = std::make_shared<Material>(name);
    // The keys come in sorted order, not file order, so when both spellings are given "colour" is
    // applied after "color" and wins.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& v = it.value();
        const std::string where = file + ": /" + key;
        if (key == "colour" || key == "color") {
            if (!v.is_array() || (v.size() != 3 && v.size() != 4))
                throw LoadError(where + ": expected [r, g, b] or [r, g, b, a]");
            Rgba c{Channel(v[0], where + "/0"), Channel(v[1], where + "/1"), Channel(v[2], where + "/2"),
                   v.size() == 4 ? Channel(v[3], where + "/3") : 1.0f};
            m->SetColor(c);
        } else if (key == "texture") {
            if (!v.is_string()) throw LoadError(where + ": expected a resource path");
            const std::string path = v.get<std::string>();
            // An empty path counts as no texture, while a path that fails to load rejects the
            // whole file.
            if (path.empty()) continue;
            auto tex = Resources::Load<Texture>(path);
            if (!tex) throw LoadError(where + ": no texture at '" + path + "' (" + Resources::LastError() + ")");
            m->SetMainTexture(tex);
        } else if (key == "transparent" || key == "unlit" || key == "additive" || key == "doubleSided" ||
                   key == "castShadows") {
            if (!v.is_boolean()) throw LoadError(where + ": expected true or false");
            bool b = v.get<bool>();
            if (key == "transparent") m->SetTransparent(b);
            else if (key == "unlit") m->SetUnlit(b);
            else if (key == "additive") m->SetAdditive(b);
            else if (key == "doubleSided") m->SetDoubleSided(b);
            else m->SetCastShadows(b);
        } else {
            throw LoadError(where + ": unknown key");
        }
    }
    return m;
}

bool MaterialLibrary::IsCached(const std::string& name) { return State().cache.count(name) != 0; }

bool MaterialLibrary::Exists(const std::string& name)
{
    return ValidName(name) && AssetFiles::Exists(FileOf(name));
}

std::shared_ptr<Material> MaterialLibrary::Get(const std::string& name)
{
    auto& cache = State().cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::shared_ptr<Material> m;
    if (Exists(name)) {
        const std::string file = FileOf(name);
        try {
            m = Parse(AssetFiles::ReadOrThrow(file), name, AssetFiles::Name(file));
        } catch (const std::exception& e) {
            EngineLog::Write(std::string("material load failed: ") + e.what());
        }
    } else if (!name.empty()) {
        EngineLog::Write("material '" + name + "' has no file under Materials/; drawn plain white");
    }
    // Also reached after a failed load. Caching the plain material keeps later lookups from
    // reading the file and logging again until Clear or Add changes the entry.
    if (!m) m = std::make_shared<Material>(name);
    cache[name] = m;
    return m;
}

void MaterialLibrary::Add(std::shared_ptr<Material> material)
{
    if (!material) return;
    // std::move is only a cast; the pointer is emptied by the assignment, after Name() has given
    // the key.
    State().cache[material->Name()] = std::move(material);
}

// Materials still held elsewhere live on, but the next Get makes a new instance, so old holders no
// longer see changes made to it.
void MaterialLibrary::Clear() { State().cache.clear(); }

} // namespace td
