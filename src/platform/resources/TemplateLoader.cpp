// JSON → dormant object tree.
//
// {
//   "name": "Board", "tag": "Board", "layer": "Default", "active": true,
//   "position": [0, 0, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//   "components": [ { "type": "ObjBoard", "enabled": true, "m_parts": ["P1", "P2"] } ],
//   "children": [
//     { "name": "P1", ... },
//     { "template": "Scene/MainGame/Parts/Pillar", "name": "Pillar2", "position": [0, 0, 4],
//       "overrides": [ { "path": "Top", "active": false, "components": [ { "type": "ObjPillar", "m_x": 1 } ] } ] }
//   ]
// }
//
// Object and component references are paths of names from this file's root ("" is the root).

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "platform/core/Clone.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Reflect.h"
#include "platform/resources/Resources.h"

namespace td {

using json = nlohmann::json;

namespace {

// A reference waiting for the whole tree to exist, since its path may name an object that appears
// later in the file.
struct PendingRef {
    // Points into the field tables, not at a copy, so the entry must stay in place until
    // ResolveRefs has run.
    const FieldInfo* field;
    void* addr;
    std::string path;
    // Where the value stood in the JSON, kept for the error message.
    std::string pointer;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Worded to follow "found" in a message, article included.
std::string KindOf(const json& j)
{
    switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "something else";
    }
}

// Far deeper than any real object tree, and shallow enough that every walk of a tree (copies,
// visits, removal) stays well inside the stack.
constexpr int MAX_NESTING = 64;

// Builds the tree of one file. BuildNode creates the objects and queues the references, then
// ResolveRefs fills them in. Every error goes through Fail, which throws, so there is no partial
// result to handle.
class Builder {
public:
    Builder(Template& tpl, std::string file) : m_tpl(tpl), m_file(std::move(file)) {}

    // Being noreturn lets functions with a result end in a call to it. A wrong tag gives, for
    // example, "assets/Boot.json: /children/0/tag: unknown tag 'x'"; the empty pointer of the root
    // is shown as "/".
    [[noreturn]] void Fail(const std::string& pointer, const std::string& what) const
    {
        throw LoadError(m_file + ": " + (pointer.empty() ? "/" : pointer) + ": " + what);
    }

    // Adopts the object before descending to its children, which makes the first object adopted
    // the template's root. `depth` counts levels from 1 at the root.
    SceneObject* BuildNode(const json& j, const std::string& ptr, SceneObject* parent, int depth = 1)
    {
        // Level 64 is accepted and level 65 refused, before anything is created for it.
        if (depth > MAX_NESTING)
            Fail(ptr, "objects nested deeper than " + std::to_string(MAX_NESTING) + " levels");
        if (!j.is_object()) Fail(ptr, "expected an object, found " + KindOf(j));
        static const char* known[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                      "components", "children", "template", "overrides"};
        // Unknown keys are refused so that a misspelt one is reported instead of silently having
        // no effect.
        for (auto it = j.begin(); it != j.end(); ++it)
            if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }) ==
                std::end(known))
                Fail(ptr + "/" + it.key(), "unknown key " + Quote(it.key()));

        SceneObject* obj = nullptr;
        if (j.contains("template")) {
            obj = PlaceTemplate(j["template"], ptr + "/template", depth);
        } else {
            obj = m_tpl.Adopt(std::make_unique<SceneObject>("GameObject"));
        }
        if (j.contains("overrides") && !j.contains("template"))
            Fail(ptr + "/overrides", "overrides are only allowed on a placed template");
        if (parent) obj->GetTransform().SetParent(&parent->GetTransform(), false);
        // Only the keys present are written, so a placed template keeps its own values for the
        // rest.
        ApplyObjectKeys(*obj, j, ptr);

        // Runs before this node's components and children are added, so override paths and
        // component indexes see only what came with the placed template.
        if (j.contains("overrides")) {
            const json& ov = j["overrides"];
            if (!ov.is_array()) Fail(ptr + "/overrides", "expected an array, found " + KindOf(ov));
            for (size_t i = 0; i < ov.size(); ++i) ApplyOverride(*obj, ov[i], ptr + "/overrides/" + std::to_string(i));
        }
        if (j.contains("components")) AddComponents(*obj, j["components"], ptr + "/components");
        if (j.contains("children")) {
            const json& ch = j["children"];
            if (!ch.is_array()) Fail(ptr + "/children", "expected an array, found " + KindOf(ch));
            // Also applies to a placed template: these children are added to the ones it brought
            // along.
            for (size_t i = 0; i < ch.size(); ++i) BuildNode(ch[i], ptr + "/children/" + std::to_string(i), obj, depth + 1);
        }
        return obj;
    }

    // Paths start at this file's root, even for a reference set by an override inside a placed
    // template. The placed template's own references were resolved when it was parsed and are not
    // in this list.
    void ResolveRefs()
    {
        SceneObject* root = m_tpl.Root();
        for (const PendingRef& r : m_refs) {
            SceneObject* target = nullptr;
            if (Transform* t = root->GetTransform().Find(r.path)) target = &t->Object();
            if (!target) Fail(r.pointer, "no object at path " + Quote(r.path));
            if (r.field->kind == FieldKind::ObjectRef) {
                r.field->setRef(r.addr, target);
            } else {
                Component* c = r.field->findOn(*target);
                // Drops "reference to " (13 characters), so "reference to ObjPillar" is reported
                // as "ObjPillar".
                if (!c) Fail(r.pointer, "no " + r.field->typeName.substr(13) + " on the object at path " + Quote(r.path));
                r.field->setRef(r.addr, c);
            }
        }
    }

private:
    // Copies another template's tree into this one and returns the copy's root; the cached
    // original is not edited by the overrides that follow.
    SceneObject* PlaceTemplate(const json& j, const std::string& ptr, int depth)
    {
        if (!j.is_string()) Fail(ptr, "expected a template path string, found " + KindOf(j));
        std::string path = j.get<std::string>();
        std::shared_ptr<Template> nested;
        try {
            // Goes through the cache, so a template placed ten times is parsed once, and a
            // template that places itself is caught there.
            nested = std::dynamic_pointer_cast<Template>(Resources::LoadOrThrow(path));
        } catch (const LoadError& e) {
            // The inner message already names its own file and position, so the final text shows
            // the chain from the placing file to the cause.
            Fail(ptr, std::string("cannot place ") + Quote(path) + ": " + e.what());
        }
        if (!nested || !nested->Root()) Fail(ptr, Quote(path) + " is not a template");
        // The copy's root takes the current level itself, hence the minus one. At depth 60 a
        // template of height 5 reaches 59 + 5 = 64 and fits; one of height 6 is refused.
        if (depth - 1 + nested->Height() > MAX_NESTING)
            Fail(ptr, "placing " + Quote(path) + " here nests objects deeper than " + std::to_string(MAX_NESTING) +
                          " levels");
        ClonedTree copy = CloneTree(*nested->Root());
        // Taken before the loop moves ownership away; the object itself does not move.
        SceneObject* root = copy.objects.front().get();
        for (auto& o : copy.objects) m_tpl.Adopt(std::move(o));
        return root;
    }

    // Serves both nodes and overrides. Every key is optional, and a missing one leaves the
    // object's current value.
    void ApplyObjectKeys(SceneObject& obj, const json& j, const std::string& ptr)
    {
        if (j.contains("name")) obj.SetName(String(j["name"], ptr + "/name"));
        if (j.contains("tag")) {
            std::string tag = String(j["tag"], ptr + "/tag");
            // Checked against the settings in force now, so project settings must be set before
            // templates are loaded.
            if (!Resources::Settings().HasTag(tag)) Fail(ptr + "/tag", "unknown tag " + Quote(tag));
            obj.SetTag(tag);
        }
        if (j.contains("layer")) {
            const json& l = j["layer"];
            int layer = -1;
            if (l.is_string()) {
                layer = Resources::Settings().NameToLayer(l.get<std::string>());
                if (layer < 0) Fail(ptr + "/layer", "unknown layer " + Quote(l.get<std::string>()));
            } else if (l.is_number_integer()) {
                // Whole numbers only: 3 is taken as a layer, while 3.0 is a floating-point value
                // in JSON and falls to the error below.
                layer = Int(l, ptr + "/layer");
                if (layer < 0 || layer > 31) Fail(ptr + "/layer", "layer number out of range 0-31");
            } else {
                Fail(ptr + "/layer", "expected a layer name, found " + KindOf(l));
            }
            obj.SetLayer(layer);
        }
        if (j.contains("active")) obj.SetActive(Bool(j["active"], ptr + "/active"));
        Transform& t = obj.GetTransform();
        if (j.contains("position")) t.SetLocalPosition(ReadPlace(j["position"], ptr + "/position", MAX_POSITION));
        if (j.contains("rotation")) t.SetLocalRotation(ReadQuat(j["rotation"], ptr + "/rotation"));
        if (j.contains("scale")) t.SetLocalScale(ReadPlace(j["scale"], ptr + "/scale", MAX_SCALE));
    }

    // Changes one object inside a freshly placed copy. Entries run in list order on the same tree,
    // so each one works on what the earlier ones left.
    void ApplyOverride(SceneObject& instance, const json& o, const std::string& ptr)
    {
        if (!o.is_object()) Fail(ptr, "expected an object, found " + KindOf(o));
        // Without a path the override applies to the root of the placed template.
        std::string path = o.contains("path") ? String(o["path"], ptr + "/path") : "";
        // Searched from the placed copy, unlike references, which start at the file's root.
        Transform* t = instance.GetTransform().Find(path);
        if (!t) Fail(ptr + "/path", "no object at path " + Quote(path) + " in the placed template");
        SceneObject& target = t->Object();
        // Sorts out components and refuses unknown keys first; "children" and "template" are among
        // those refused, so an override cannot add objects.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const std::string& k = it.key();
            if (k == "path") continue;
            if (k == "components") {
                const json& comps = it.value();
                if (!comps.is_array()) Fail(ptr + "/components", "expected an array, found " + KindOf(comps));
                for (size_t i = 0; i < comps.size(); ++i)
                    OverrideComponent(target, comps[i], ptr + "/components/" + std::to_string(i));
            } else if (k == "name" || k == "tag" || k == "layer" || k == "active" || k == "position" ||
                       k == "rotation" || k == "scale") {
                // handled below
            } else {
                Fail(ptr + "/" + k, "unknown key " + Quote(k));
            }
        }
        ApplyObjectKeys(target, o, ptr);
    }

    // Sets fields on the target's existing component of that class (the first, or "index").
    void OverrideComponent(SceneObject& target, const json& c, const std::string& ptr)
    {
        if (!c.is_object()) Fail(ptr, "expected an object, found " + KindOf(c));
        if (!c.contains("type")) Fail(ptr, "missing key 'type'");
        std::string typeName = String(c["type"], ptr + "/type");
        const ComponentType* type = ComponentRegistry::Get().Find(typeName);
        if (!type) Fail(ptr + "/type", "unknown component " + Quote(typeName));
        int index = c.contains("index") ? Int(c["index"], ptr + "/index") : 0;
        int seen = 0;
        Component* found = nullptr;
        // `seen` advances only on components of exactly this class, not on subclasses. With
        // components A, B, A and index 1, the first A is counted, B is passed over and the second
        // A is chosen. An index that is negative or too large finds nothing and is reported below.
        for (auto& comp : target.Components())
            if (comp->Type() == type && seen++ == index) {
                found = comp.get();
                break;
            }
        if (!found) Fail(ptr + "/type", "the object has no " + typeName + " to override");
        // "index" was used above to choose the component, so it must not be looked up as a field.
        // AddComponents does not skip it, and there it is an ordinary field name.
        SetFields(*found, *type, c, ptr, {"type", "index"});
    }

    void AddComponents(SceneObject& obj, const json& comps, const std::string& ptr)
    {
        if (!comps.is_array()) Fail(ptr, "expected an array, found " + KindOf(comps));
        for (size_t i = 0; i < comps.size(); ++i) {
            const json& c = comps[i];
            std::string cp = ptr + "/" + std::to_string(i);
            if (!c.is_object()) Fail(cp, "expected an object, found " + KindOf(c));
            if (!c.contains("type")) Fail(cp, "missing key 'type'");
            std::string typeName = String(c["type"], cp + "/type");
            const ComponentType* type = ComponentRegistry::Get().Find(typeName);
            if (!type) Fail(cp + "/type", "unknown component " + Quote(typeName));
            if (!type->create) Fail(cp + "/type", "component " + Quote(typeName) + " cannot be created (abstract)");
            // Attached before its fields are read, so the addresses queued for references belong
            // to the component in its final place.
            Component* comp = obj.AttachComponent(type->create());
            SetFields(*comp, *type, c, cp, {"type"});
        }
    }

    // Writes the fields named in the JSON and leaves the others alone: a new component keeps its
    // constructor's defaults, an overridden one the template's values.
    void SetFields(Component& comp, const ComponentType& type, const json& c, const std::string& ptr,
                   std::initializer_list<const char*> skip)
    {
        for (auto it = c.begin(); it != c.end(); ++it) {
            const std::string& k = it.key();
            if (std::find_if(skip.begin(), skip.end(), [&](const char* s) { return k == s; }) != skip.end()) continue;
            if (k == "enabled") {
                comp.SetEnabled(Bool(it.value(), ptr + "/enabled"));
                continue;
            }
            const FieldInfo* f = type.FindField(k);
            if (!f) Fail(ptr + "/" + k, "unknown field " + Quote(k) + " of " + type.name);
            // `comp` is a Component&, so the pointer passed has exactly the type that `address`
            // casts back to.
            LoadValue(*f, f->address(&comp), it.value(), ptr + "/" + k);
        }
    }

    // Writes one JSON value to `addr`, which must hold the type that `f.kind` stands for. Structs
    // and arrays call it again for their parts, extending the pointer text, so an error names the
    // innermost value.
    void LoadValue(const FieldInfo& f, void* addr, const json& v, const std::string& ptr)
    {
        switch (f.kind) {
        case FieldKind::Bool: *static_cast<bool*>(addr) = Bool(v, ptr); return;
        case FieldKind::Int: *static_cast<int*>(addr) = Int(v, ptr); return;
        case FieldKind::Float: *static_cast<float*>(addr) = Float(v, ptr); return;
        case FieldKind::Double: *static_cast<double*>(addr) = Number(v, ptr); return;
        case FieldKind::String: *static_cast<std::string*>(addr) = String(v, ptr); return;
        case FieldKind::Vec2: {
            auto n = Numbers(v, ptr, 2, 2, "[x, y]");
            *static_cast<Vec2*>(addr) = Vec2(n[0], n[1]);
            return;
        }
        case FieldKind::Vec3: *static_cast<Vec3*>(addr) = ReadVec3(v, ptr); return;
        case FieldKind::Quat: *static_cast<Quat*>(addr) = ReadQuat(v, ptr); return;
        case FieldKind::Rgba: *static_cast<Rgba*>(addr) = ReadColour(v, ptr); return;
        case FieldKind::Enum: f.setInt(addr, ReadEnum(f, v, ptr)); return;
        case FieldKind::ObjectRef:
        case FieldKind::ComponentRef:
            // Null clears the reference at once; a path is only queued, because its target may not
            // exist yet.
            if (v.is_null()) {
                f.setRef(addr, nullptr);
                return;
            }
            if (!v.is_string()) Fail(ptr, "expected an object path string or null, found " + KindOf(v));
            // Stores the address of `f`, so callers must pass an entry of a field table and not a
            // temporary.
            m_refs.push_back({&f, addr, v.get<std::string>(), ptr});
            return;
        case FieldKind::Asset: {
            if (v.is_null()) {
                std::string none;
                // An empty path resets both the stored path and the asset, and does not fail.
                f.loadAsset(addr, "", none);
                return;
            }
            if (!v.is_string()) Fail(ptr, "expected a resource path string or null, found " + KindOf(v));
            std::string error;
            // Loaded right away, not queued. A field naming the template that is being loaded is
            // therefore refused as a cycle.
            if (!f.loadAsset(addr, v.get<std::string>(), error)) Fail(ptr, error);
            return;
        }
        case FieldKind::Struct: {
            if (!v.is_object()) Fail(ptr, "expected an object for " + f.typeName + ", found " + KindOf(v));
            const auto& fields = f.structFields();
            // Fields the object does not mention keep their values, so an override can change a
            // single member.
            for (auto it = v.begin(); it != v.end(); ++it) {
                auto sf = std::find_if(fields.begin(), fields.end(), [&](const FieldInfo& x) { return x.name == it.key(); });
                if (sf == fields.end()) Fail(ptr + "/" + it.key(), "unknown field " + Quote(it.key()) + " of " + f.typeName);
                LoadValue(*sf, sf->address(addr), it.value(), ptr + "/" + it.key());
            }
            return;
        }
        case FieldKind::Array: {
            if (!v.is_array()) Fail(ptr, "expected an array, found " + KindOf(v));
            // Sets the final length before any element is read. Growing step by step could move
            // the elements and leave queued reference addresses pointing at freed memory. The list
            // replaces the old length: one value over three elements leaves one, and a struct
            // element that remains keeps the fields not named.
            f.arrayResize(addr, v.size());
            for (size_t i = 0; i < v.size(); ++i) LoadValue(*f.element, f.arrayAt(addr, i), v[i], ptr + "/" + std::to_string(i));
            return;
        }
        }
    }

    // Accepts a registered name or a whole number. An enumeration that was never registered has no
    // names to match, so it takes any int.
    int ReadEnum(const FieldInfo& f, const json& v, const std::string& ptr)
    {
        const EnumInfo* info = EnumRegistry::Get().Find(f.enumType);
        if (v.is_string()) {
            if (info)
                for (auto& [name, value] : info->values)
                    if (name == v.get<std::string>()) return value;
            std::string names;
            if (info)
                for (auto& [name, value] : info->values) names += (names.empty() ? "" : ", ") + name;
            Fail(ptr, "unknown " + f.typeName + " value " + Quote(v.get<std::string>()) +
                          (names.empty() ? "" : " (expected one of " + names + ")"));
        }
        int n = Int(v, ptr);
        if (info && std::none_of(info->values.begin(), info->values.end(), [&](auto& p) { return p.second == n; }))
            Fail(ptr, std::to_string(n) + " is not a value of " + f.typeName);
        return n;
    }

    bool Bool(const json& v, const std::string& ptr)
    {
        if (!v.is_boolean()) Fail(ptr, "expected a boolean, found " + KindOf(v));
        return v.get<bool>();
    }
    int Int(const json& v, const std::string& ptr)
    {
        if (v.is_number_integer() || v.is_number_unsigned()) {
            // Tested as unsigned first, because reading a huge value as int64_t would wrap:
            // 18446744073709551615 would turn into -1 and pass the range check below.
            if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max()))
                Fail(ptr, "integer out of range");
            if (v.is_number_integer()) {
                int64_t x = v.get<int64_t>();
                if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
                    Fail(ptr, "integer out of range");
                return static_cast<int>(x);
            }
            return static_cast<int>(v.get<uint64_t>());
        }
        Fail(ptr, "expected an integer, found " + KindOf(v));
    }
    double Number(const json& v, const std::string& ptr)
    {
        if (!v.is_number()) Fail(ptr, "expected a number, found " + KindOf(v));
        double d = v.get<double>();
        if (!std::isfinite(d)) Fail(ptr, "expected a finite number");
        return d;
    }
    float Float(const json& v, const std::string& ptr)
    {
        double d = Number(v, ptr);
        // 1e39 fits a double but not a float, and converting it would be undefined behaviour.
        if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) Fail(ptr, "number out of range");
        return static_cast<float>(d);
    }
    std::string String(const json& v, const std::string& ptr)
    {
        if (!v.is_string()) Fail(ptr, "expected a string, found " + KindOf(v));
        return v.get<std::string>();
    }
    // Returns between minN and maxN floats, so callers can index up to minN without checking.
    // `shape` is the wording for the error: [1, 2] for a Vec3 gives "expected [x, y, z], found an
    // array".
    std::vector<float> Numbers(const json& v, const std::string& ptr, size_t minN, size_t maxN, const char* shape)
    {
        if (!v.is_array() || v.size() < minN || v.size() > maxN)
            Fail(ptr, std::string("expected ") + shape + ", found " + KindOf(v));
        std::vector<float> out;
        for (size_t i = 0; i < v.size(); ++i) out.push_back(Float(v[i], ptr + "/" + std::to_string(i)));
        return out;
    }
    Vec3 ReadVec3(const json& v, const std::string& ptr)
    {
        auto n = Numbers(v, ptr, 3, 3, "[x, y, z]");
        return {n[0], n[1], n[2]};
    }
    // A float that fits is not yet a place: at 3e38 every distance, bound and matrix built from
    // it overflows. Far past any course, far short of that.
    static constexpr float MAX_POSITION = 1.0e5f;
    static constexpr float MAX_SCALE = 1.0e4f;
    // The limit itself is allowed: 100000 passes as a position, 100001 does not. It guards an
    // object's position and scale; Vec3 fields of components use ReadVec3 and have no such limit.
    Vec3 ReadPlace(const json& v, const std::string& ptr, float limit)
    {
        const Vec3 p = ReadVec3(v, ptr);
        // Copied into an array so that the index can name the offending number, as in
        // "/position/2".
        const float c[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            if (std::fabs(c[i]) > limit)
                Fail(ptr + "/" + std::to_string(i), "expected a number within +-" + std::to_string(static_cast<int>(limit)));
        return p;
    }
    // Three numbers are Euler angles in degrees; four are a quaternion (x, y, z, w).
    Quat ReadQuat(const json& v, const std::string& ptr)
    {
        auto n = Numbers(v, ptr, 3, 4, "[x, y, z] Euler degrees or [x, y, z, w]");
        if (n.size() == 3) return Quat::Euler(n[0], n[1], n[2]);
        Quat q{n[0], n[1], n[2], n[3]};
        // Compares the squared length, so anything shorter than about one millionth is refused
        // before normalising would divide by it.
        if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < 1e-12f) Fail(ptr, "zero quaternion");
        // The input need not have unit length: [0, 0, 0, 2] becomes [0, 0, 0, 1].
        return q.Normalized();
    }
    Rgba ReadColour(const json& v, const std::string& ptr)
    {
        if (v.is_string()) {
            std::string s = v.get<std::string>();
            if ((s.size() == 7 || s.size() == 9) && s[0] == '#' &&
                s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
                // The digits were checked above, so stoi cannot throw here. "#FF8000" reads FF, 80
                // and 00 as 255, 128 and 0, giving 1.0, about 0.502 and 0, with alpha 1 because
                // the string has no fourth pair.
                auto byte = [&](size_t i) { return static_cast<float>(std::stoi(s.substr(i, 2), nullptr, 16)) / 255.0f; };
                return {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
            }
            Fail(ptr, "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", found " + Quote(s));
        }
        auto n = Numbers(v, ptr, 3, 4, "[r, g, b] or [r, g, b, a]");
        // Taken as written, without scaling: 255 here stays 255 and does not become 1.
        return {n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.0f};
    }

    // Only borrowed, so the template must outlive the builder.
    Template& m_tpl;
    std::string m_file;
    std::vector<PendingRef> m_refs;
};

} // namespace

std::shared_ptr<Template> Resources::ParseTemplate(const std::string& text, const std::string& file)
{
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        // Turn the byte offset into a line and column a person can find.
        size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        size_t line = 1, col = 1;
        for (size_t i = 0; i < byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        std::string what = e.what();
        // Cuts off the library's own prefix with its position, which would repeat the one worked
        // out here.
        auto p = what.find("syntax error");
        if (p != std::string::npos) what = what.substr(p);
        throw LoadError(file + ": line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + what);
    } catch (const json::exception& e) {
        // Number overflow and the like: nlohmann reports them apart from syntax errors.
        std::string what = e.what();
        // Skips the bracketed exception name at the start of the library's message.
        auto p = what.find("] ");
        throw LoadError(file + ": " + (p == std::string::npos ? what : what.substr(p + 2)));
    }
    // Owns each object once adopted, so a throw from either call below releases whatever was
    // built.
    auto tpl = std::make_shared<Template>();
    Builder b(*tpl, file);
    b.BuildNode(j, "", nullptr);
    // Must come after the whole tree is built, since a reference may point to any object in it.
    b.ResolveRefs();
    return tpl;
}

} // namespace td
