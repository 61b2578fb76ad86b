/*
 * Turns the settings JSON into a ProjectSettings and answers questions about layers and tags.
 * Parse starts from Default and lays each key of the file over it, so a key left out keeps its
 * default value. The first fault throws a LoadError with the JSON pointer, and no half-read
 * settings are returned. Layer names become numbers through NameToLayer, and pairs of layers are
 * bits in the collides matrix, which SetLayersCollide keeps symmetric.
 */
#include "platform/resources/ProjectSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/resources/AssetFiles.h"
#include "platform/resources/Resources.h"

namespace td {

using json = nlohmann::json;

namespace {

constexpr double MAX_GRAVITY = 1000.0;
constexpr double MIN_FIXED_STEP = 0.001;

// An integer from lo to hi, read whole: a 64-bit number is not cut down to its low bits first.
template <class Fail>
int IntIn(const json& v, int lo, int hi, Fail&& fail)
{
    if (v.is_number_unsigned()) {
        // Compared as 64 bits: 4294967297 would be 1 if cut to 32 bits and slip into 1-100. `fail`
        // has to throw, since the code after it relies on a checked value.
        if (v.get<uint64_t>() > static_cast<uint64_t>(hi)) fail();
    } else if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi) {
        fail();
    }
    const auto n = static_cast<int>(v.get<int64_t>());
    // The unsigned branch has only checked the upper bound, so the lower one is checked here.
    if (n < lo) fail();
    return n;
}

} // namespace

ProjectSettings ProjectSettings::Default()
{
    ProjectSettings s;
    // Layers 3 and 6 to 31 stay unnamed, free for the project to name.
    s.layers[0] = "Default";
    s.layers[1] = "TransparentFX";
    s.layers[2] = "Ignore Raycast";
    s.layers[4] = "Water";
    s.layers[5] = "UI";
    // All 32 bits in all 32 rows, so even unnamed layers collide. A plain ProjectSettings{} has
    // zeros here and no pair collides.
    s.collides.fill(0xFFFFFFFFu);
    s.tags = {"Untagged", "Respawn", "Finish", "EditorOnly", "MainCamera", "Player", "GameController"};
    return s;
}

ProjectSettings ProjectSettings::Load(const std::string& file)
{
    return Parse(AssetFiles::ReadOrThrow(file), AssetFiles::Name(file));
}

ProjectSettings ProjectSettings::Parse(const std::string& text, const std::string& name)
{
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        throw LoadError(name + ": " + e.what());
    }
    // Throws on every call, so the code after a failed check can rely on the type or range it
    // asked for.
    auto fail = [&](const std::string& ptr, const std::string& what) { throw LoadError(name + ": " + ptr + ": " + what); };
    if (!j.is_object()) fail("/", "expected an object");

    ProjectSettings s = Default();
    // Keys come in name order, so "ignoreCollisions" would be read before the "layers" it names:
    // the layers are read first.
    std::vector<std::string> keys;
    if (j.contains("layers")) keys.push_back("layers");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "layers") keys.push_back(it.key());
    for (const std::string& k : keys) {
        const json& v = j[k];
        std::string ptr = "/" + k;
        if (k == "tags") {
            if (!v.is_array()) fail(ptr, "expected an array of tag names");
            for (size_t i = 0; i < v.size(); ++i) {
                if (!v[i].is_string()) fail(ptr + "/" + std::to_string(i), "expected a string");
                // Tags are added to the built-in ones; one that is already there is skipped.
                if (!s.HasTag(v[i].get<std::string>())) s.tags.push_back(v[i].get<std::string>());
            }
        } else if (k == "layers") {
            if (!v.is_object()) fail(ptr, "expected an object of layer number to name");
            for (auto l = v.begin(); l != v.end(); ++l) {
                // stoi throws for a key that is no number or overflows an int; n then stays -1 and
                // the range check below reports it.
                int n = -1;
                try {
                    n = std::stoi(l.key());
                } catch (...) {
                }
                if (n < 0 || n > 31) fail(ptr + "/" + l.key(), "layer number out of range 0-31");
                if (!l.value().is_string()) fail(ptr + "/" + l.key(), "expected a layer name");
                // Replaces a built-in name: with "4": "River", a later lookup of "Water" finds
                // nothing.
                s.layers[static_cast<size_t>(n)] = l.value().get<std::string>();
            }
        } else if (k == "ignoreCollisions") {
            if (!v.is_array()) fail(ptr, "expected an array of layer name pairs");
            for (size_t i = 0; i < v.size(); ++i) {
                const json& p = v[i];
                std::string pp = ptr + "/" + std::to_string(i);
                // The size is tested before p[0] and p[1], because indexing a const array past its
                // end is undefined.
                if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
                    fail(pp, "expected [\"LayerA\", \"LayerB\"]");
                int a = s.NameToLayer(p[0].get<std::string>()), b = s.NameToLayer(p[1].get<std::string>());
                if (a < 0) fail(pp + "/0", "unknown layer '" + p[0].get<std::string>() + "'");
                if (b < 0) fail(pp + "/1", "unknown layer '" + p[1].get<std::string>() + "'");
                // The same name twice is allowed and stops a layer from colliding with itself.
                s.SetLayersCollide(a, b, false);
            }
        } else if (k == "gravity") {
            // Checked as the float it becomes: 1e300 is a fine double and an infinite float.
            auto axis = [&](size_t i) {
                const double d = v[i].get<double>();
                // Written as not (d <= max), so that a NaN would fail as well.
                if (!(std::fabs(d) <= MAX_GRAVITY)) fail(ptr + "/" + std::to_string(i), "expected metres per second squared within +-1000");
                return static_cast<float>(d);
            };
            // Types are checked before axis runs: get<double> on a string would throw the JSON
            // library's own exception, without the file name and pointer.
            if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
                fail(ptr, "expected [x, y, z]");
            s.gravity = {axis(0), axis(1), axis(2)};
        } else if (k == "fixedStep") {
            // Below a millisecond a frame would need thousands of steps (and 1e-300 is 0 as a float).
            if (!v.is_number() || !(v.get<double>() >= MIN_FIXED_STEP) || v.get<double>() > 1.0)
                fail(ptr, "expected seconds from 0.001 to 1");
            s.fixedStep = v.get<float>();
        } else if (k == "maxFixedStepsPerFrame") {
            s.maxFixedStepsPerFrame = IntIn(v, 1, 100, [&] { fail(ptr, "expected an integer in 1-100"); });
        } else if (k == "drawCallBudget") {
            s.drawCallBudget = IntIn(v, 0, 100000, [&] { fail(ptr, "expected an integer in 0-100000 (0: no budget)"); });
        } else if (k == "queriesHitTriggers") {
            if (!v.is_boolean()) fail(ptr, "expected a boolean");
            s.queriesHitTriggers = v.get<bool>();
        } else {
            // A misspelt key is refused, as it would otherwise quietly leave the default in force.
            fail(ptr, "unknown key '" + k + "'");
        }
    }
    return s;
}

int ProjectSettings::NameToLayer(const std::string& name) const
{
    // Unnamed layers hold an empty string, so without this an empty name would match the first of
    // them. When two layers share a name, the lowest number wins.
    if (name.empty()) return -1;
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i] == name) return static_cast<int>(i);
    return -1;
}

const std::string& ProjectSettings::LayerToName(int layer) const
{
    // Static, so the returned reference stays valid after the call.
    static const std::string none;
    return layer >= 0 && layer < 32 ? layers[static_cast<size_t>(layer)] : none;
}

uint32_t ProjectSettings::GetMask(const std::vector<std::string>& layerNames) const
{
    uint32_t m = 0;
    // {"Default", "Water"} gives bits 0 and 4, a mask of 17. Unknown names add nothing, so a list
    // of only unknown names gives 0.
    for (auto& n : layerNames)
        if (int l = NameToLayer(n); l >= 0) m |= 1u << l;
    return m;
}

bool ProjectSettings::HasTag(const std::string& tag) const { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

bool ProjectSettings::LayersCollide(int a, int b) const
{
    // Numbers outside 0-31 collide with nothing; they would also index past the array and make the
    // shift undefined.
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (collides[static_cast<size_t>(a)] >> b) & 1u;
}

void ProjectSettings::SetLayersCollide(int a, int b, bool collide)
{
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    // Sets or clears bit y of row x. It is called for both orders, so LayersCollide(4, 5) and
    // LayersCollide(5, 4) agree.
    auto set = [&](int x, int y) {
        if (collide)
            collides[static_cast<size_t>(x)] |= 1u << y;
        else
            collides[static_cast<size_t>(x)] &= ~(1u << y);
    };
    set(a, b);
    set(b, a);
}

} // namespace td
