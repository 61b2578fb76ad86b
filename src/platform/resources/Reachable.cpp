/*
 * Follows reflected component fields from objects into the templates they name, depth first: a
 * template found in a field has its own objects walked before the next field is read. The set of
 * templates met lasts as long as the walker, so a second walk reports a known template again
 * without descending.
 */
#include "platform/resources/Reachable.h"

#include "platform/core/Scene.h"
#include "platform/resources/Resources.h"

namespace td {

void ReachableWalk::Walk(const Scene& scene)
{
    scene.ForEachObject(true, [&](SceneObject& o) { Object(o, nullptr); });
}

void ReachableWalk::WalkTree(const SceneObject& root)
{
    root.VisitTree(true, [&](const SceneObject& o) {
        Object(o, nullptr);
        return true;
    });
}

void ReachableWalk::Object(const SceneObject& o, const Template* from)
{
    OnObject(o, from);
    for (const auto& c : o.Components()) {
        if (!c || !ReadSettings(*c)) continue;
        if (const ComponentType* type = c->Type())
            Fields(type->Fields(), static_cast<void*>(const_cast<Component*>(c.get())));
    }
}

void ReachableWalk::Fields(const std::vector<FieldInfo>& fields, void* owner)
{
    for (const FieldInfo& f : fields) Field(f, f.address(owner), f.copiesAtOnce);
}

void ReachableWalk::Field(const FieldInfo& f, void* value, std::size_t copies)
{
    switch (f.kind) {
    case FieldKind::String: OnText(*static_cast<const std::string*>(value)); break;
    case FieldKind::Asset:
        // Asset fields of other types must not reach the cast below.
        if (f.typeName == TypeName<Template>() + " path")
            if (const auto& t = static_cast<const AssetRef<Template>*>(value)->asset) {
                // Inserted before its objects are walked, so templates that name each other end
                // the recursion.
                const bool first = m_templates.insert(t.get()).second;
                OnTemplate(*t, copies, first);
                if (const SceneObject* root = first ? t->Root() : nullptr)
                    root->VisitTree(true, [&](const SceneObject& o) {
                        Object(o, t.get());
                        return true;
                    });
            }
        break;
    case FieldKind::Struct:
        // Struct members bring their own copiesAtOnce; the struct's is dropped.
        if (f.structFields) Fields(f.structFields(), value);
        break;
    case FieldKind::Array:
        // Elements take the array's count: three references to one template with copies 4 give
        // three OnTemplate calls of 4, at most one of them first.
        if (f.element && f.arraySize && f.arrayAt)
            for (size_t i = 0, n = f.arraySize(value); i < n; ++i) Field(*f.element, f.arrayAt(value, i), copies);
        break;
    default: break;
    }
}

} // namespace td
