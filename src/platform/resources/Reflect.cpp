#include "platform/resources/Reflect.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "platform/core/Clone.h"
#include "platform/core/Scene.h"

namespace td {

EnumRegistry& EnumRegistry::Get()
{
    static EnumRegistry r;
    return r;
}

ComponentRegistry& ComponentRegistry::Get()
{
    static ComponentRegistry r;
    return r;
}

ComponentType& ComponentRegistry::Add(const std::string& name, std::type_index type)
{
    auto& slot = m_byName[name];
    // Adding a name again reuses its record. Records sit behind unique_ptr, so the pointers kept
    // in m_byType stay valid when the map grows.
    if (!slot) slot = std::make_unique<ComponentType>();
    slot->name = name;
    slot->type = type;
    m_byType[type] = slot.get();
    return *slot;
}

const ComponentType* ComponentRegistry::Find(const std::string& name) const
{
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second.get();
}

const ComponentType* ComponentRegistry::Find(std::type_index type) const
{
    auto it = m_byType.find(type);
    return it == m_byType.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::Names() const
{
    std::vector<std::string> n;
    for (auto& [k, v] : m_byName) n.push_back(k);
    // Sorted, so the result does not depend on the order of the map.
    std::sort(n.begin(), n.end());
    return n;
}

const std::vector<FieldInfo>& ComponentType::Fields() const
{
    if (!m_resolved) {
        m_all.clear();
        if (base) {
            // The base resolves its own base in turn, so the list runs from the topmost class down
            // to this one's fields.
            if (const ComponentType* b = ComponentRegistry::Get().Find(*base)) m_all = b->Fields();
        }
        for (const FieldInfo& f : ownFields) m_all.push_back(f);
        // The list is built once; as long as this flag stays set, fields added to ownFields later
        // do not show up.
        m_resolved = true;
    }
    return m_all;
}

const FieldInfo* ComponentType::FindField(const std::string& fieldName) const
{
    // Inherited fields come first, so on equal names the base's field is found.
    for (const FieldInfo& f : Fields())
        if (f.name == fieldName) return &f;
    return nullptr;
}

bool FieldInfo::HoldsRefs() const
{
    switch (kind) {
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: return true;
    // Decided from the field descriptions alone, not from values: an empty array of references
    // still counts.
    case FieldKind::Array: return element->HoldsRefs();
    case FieldKind::Struct:
        for (const FieldInfo& f : structFields())
            if (f.HoldsRefs()) return true;
        return false;
    default: return false;
    }
}

// typeid of *this gives the object's actual class, so an unregistered subclass gives null and not
// its base's type.
const ComponentType* Component::Type() const { return ComponentRegistry::Get().Find(std::type_index(typeid(*this))); }

// ---- Copying ----------------------------------------------------------------------------------

namespace {

// Original → copy, sorted by the original once every object is copied (references are remapped
// only then), so a copy's table is two flat lists that keep their storage between copies.
using RemapEntry = std::pair<const LiveObject*, LiveObject*>;
using RemapTable = std::vector<RemapEntry>;

LiveObject* Remapped(const RemapTable& remap, const LiveObject* original)
{
    auto it = std::lower_bound(remap.begin(), remap.end(), original,
                               [](const RemapEntry& e, const LiveObject* key) { return std::less<const LiveObject*>()(e.first, key); });
    return it != remap.end() && it->first == original ? it->second : nullptr;
}

void RemapValue(const FieldInfo& f, void* addr, const RemapTable& remap)
{
    switch (f.kind) {
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
        LiveObject* target = f.getRef(addr);
        if (!target) return;
        if (LiveObject* copy = Remapped(remap, target)) f.setRef(addr, copy);
        return;
    }
    case FieldKind::Array: {
        if (!f.element->HoldsRefs()) return;
        size_t n = f.arraySize(addr);
        for (size_t i = 0; i < n; ++i) RemapValue(*f.element, f.arrayAt(addr, i), remap);
        return;
    }
    case FieldKind::Struct:
        for (const FieldInfo& sf : f.structFields())
            if (sf.HoldsRefs()) RemapValue(sf, sf.address(addr), remap);
        return;
    default: return;
    }
}

// One object and its components, without its children.
SceneObject* CloneNode(const SceneObject& src, SceneObject* parent, ClonedTree& out, RemapTable& remap,
                       std::vector<std::pair<Component*, const ComponentType*>>& made)
{
    auto obj = std::make_unique<SceneObject>(src.Name());
    SceneObject* o = obj.get();
    out.objects.push_back(std::move(obj));
    o->SetTag(src.Tag());
    o->SetLayer(src.Layer());
    o->SetActive(src.ActiveSelf());
    const Transform& st = src.GetTransform();
    o->GetTransform().SetLocalPosition(st.LocalPosition());
    o->GetTransform().SetLocalRotation(st.LocalRotation());
    o->GetTransform().SetLocalScale(st.LocalScale());
    if (parent) o->GetTransform().SetParent(&parent->GetTransform(), false);
    remap.emplace_back(&src, o);

    for (auto& c : src.Components()) {
        if (!c->IsAlive() || Scene::IsPendingRemoval(*c)) continue;
        const Component& comp = *c;
        const ComponentType* type = comp.Type();
        if (!type || !type->create)
            throw std::runtime_error("cannot copy '" + src.Name() + "': component class " +
                                     ShortTypeName(typeid(comp)) + " is not registered");
        std::unique_ptr<Component> nc = type->create();
        for (const FieldInfo& f : type->Fields()) f.assign(f.address(nc.get()), f.address(c.get()));
        nc->SetEnabled(c->Enabled());
        nc->OnCopied(*c);
        Component* raw = o->AttachComponent(std::move(nc));
        remap.emplace_back(c.get(), raw);
        made.emplace_back(raw, type);
    }
    return o;
}

} // namespace

struct TreeCopier::State {
    ClonedTree out;
    RemapTable remap;
    std::vector<std::pair<Component*, const ComponentType*>> made;
    // Objects still to copy, the next on top, with the copy of their parent: popped in pre-order.
    std::vector<std::pair<const SceneObject*, SceneObject*>> pending;
    // Components of `made` whose references point into the copy: once every object is copied.
    size_t remapped = 0;
    bool remapSorted = false;

    void Clear()
    {
        out.objects.clear();
        remap.clear();
        made.clear();
        pending.clear();
        remapped = 0;
        remapSorted = false;
    }
};

namespace {
// States of finished copies, kept with their lists' storage for the next copy (copies may nest:
// a copied component's hook can copy again, so there is one per depth at most).
std::vector<std::unique_ptr<TreeCopier::State>>& SpareStates()
{
    // Never destroyed: a copier may still go during the program's exit.
    static auto* spare = new std::vector<std::unique_ptr<TreeCopier::State>>;
    return *spare;
}

std::unique_ptr<TreeCopier::State> TakeState()
{
    auto& spare = SpareStates();
    if (spare.empty()) return std::make_unique<TreeCopier::State>();
    std::unique_ptr<TreeCopier::State> s = std::move(spare.back());
    spare.pop_back();
    return s;
}

void GiveBack(std::unique_ptr<TreeCopier::State> s)
{
    if (!s) return;
    constexpr size_t KEPT = 4;
    auto& spare = SpareStates();
    s->Clear();
    if (spare.size() < KEPT) spare.push_back(std::move(s));
}
} // namespace

namespace {
// Remapping a component's references takes about a fifth of the time copying an object does; a
// step's budget of objects buys this many remaps, so a slice costs no more than a copying one.
constexpr size_t REMAPS_PER_OBJECT = 5;
} // namespace

TreeCopier::TreeCopier(const SceneObject& original) : m_original(&original), m_state(TakeState())
{
    m_state->pending.emplace_back(&original, nullptr);
}

TreeCopier::~TreeCopier() { GiveBack(std::move(m_state)); }

bool TreeCopier::Done() const { return m_state->pending.empty() && m_state->remapped == m_state->made.size(); }

bool TreeCopier::Step(size_t objects)
{
    State& s = *m_state;
    size_t n = 0;
    for (; n < objects && !s.pending.empty(); ++n) {
        auto [src, parent] = s.pending.back();
        s.pending.pop_back();
        SceneObject* o = CloneNode(*src, parent, s.out, s.remap, s.made);
        const auto& children = src->GetTransform().Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (!(*it)->Object().IsMarkedForRemoval()) s.pending.emplace_back(&(*it)->Object(), o);
    }
    // References may point at any object of the tree, so they wait for the last one.
    if (!s.pending.empty()) return false;
    if (!s.remapSorted) {
        std::sort(s.remap.begin(), s.remap.end(),
                  [](const RemapEntry& a, const RemapEntry& b) { return std::less<const LiveObject*>()(a.first, b.first); });
        s.remapSorted = true;
    }
    const size_t left = objects - n;
    const size_t remaps = left > SIZE_MAX / REMAPS_PER_OBJECT ? SIZE_MAX : left * REMAPS_PER_OBJECT;
    for (size_t k = 0; k < remaps && s.remapped < s.made.size(); ++k, ++s.remapped) {
        auto& [c, type] = s.made[s.remapped];
        for (const FieldInfo& f : type->Fields())
            if (f.HoldsRefs()) RemapValue(f, f.address(c), s.remap);
    }
    return Done();
}

ClonedTree TreeCopier::Finish()
{
    Step(SIZE_MAX);
    State& s = *m_state;
    ClonedTree out = std::move(s.out);
    s.Clear();
    return out;
}

ClonedTree CloneTree(const SceneObject& original) { return TreeCopier(original).Finish(); }

} // namespace td
