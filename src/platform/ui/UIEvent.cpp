/*
 * Holds a table of component methods keyed by "Class.Method" and runs the one a UI event call
 * names. Invoke picks a component on the target, then searches from its type up through the base
 * types for a registered key.
 */
#include "platform/ui/UIEvent.h"

#include <unordered_map>

namespace td {

namespace {

std::unordered_map<std::string, UIEventMethods::Method>& Methods()
{
    // Local to the function so that it exists for the first registration, even one made during
    // static initialisation of another source file.
    static std::unordered_map<std::string, UIEventMethods::Method> m;
    return m;
}

const UIEventMethods::Method* FindFor(const ComponentType* type, const std::string& method)
{
    for (; type; type = type->base ? ComponentRegistry::Get().Find(*type->base) : nullptr) {
        auto it = Methods().find(type->name + "." + method);
        if (it != Methods().end()) return &it->second;
    }
    return nullptr;
}

} // namespace

void UIEventMethods::Register(const std::string& className, const std::string& method, Method call)
{
    // Registering the same key again replaces the earlier method.
    Methods()[className + "." + method] = std::move(call);
}

bool UIEventMethods::Invoke(const UIEventCall& call)
{
    SceneObject* target = call.m_target.Get();
    if (!target) return false;
    std::string className;
    std::string method = call.m_method;
    // Splits at the last dot, so the class part may itself contain dots.
    if (auto dot = method.rfind('.'); dot != std::string::npos) {
        className = method.substr(0, dot);
        method = method.substr(dot + 1);
    }
    for (auto& c : target->Components()) {
        if (!c->IsAlive()) continue;
        const ComponentType* type = c->Type();
        if (!className.empty()) {
            // The named class or one derived from it.
            bool matches = false;
            for (const ComponentType* t = type; t && !matches;
                 t = t->base ? ComponentRegistry::Get().Find(*t->base) : nullptr)
                matches = t->name == className;
            if (!matches) continue;
        }
        // The search starts at the component's own type, not the named class, so a derived class's
        // registration wins over its base's. Only the first match runs.
        if (const Method* m = FindFor(type, method)) {
            (*m)(*c, call);
            return true;
        }
    }
    return false;
}

} // namespace td
