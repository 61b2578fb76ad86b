#pragma once
// UI events: what a button does when clicked, authored in templates or added in code.
//
// A template binds an event to methods of components by name:
//
//   {"type": "Button", "m_onClick": {"m_persistentCalls": [
//       {"m_target": "", "m_method": "UIDialogBase.OnClick", "m_int": 1}]}}
//
// m_target is an object path from the template's root as everywhere in templates ("" is the root
// itself, "Window/Ok" a descendant); m_method is "Class.Method" (or just
// "Method", taking the first component on the target that has it). The argument fields are the
// call's fixed argument; which one is read is up to the method's registration:
//
//   TD_REGISTER_UI_METHOD(UIDialogBase, OnClick, [](UIDialogBase& d, const UIEventCall& c) { d.OnClick(c.m_int); })
//
// Code adds run-time listeners; they run after the template's calls, and copies of an object do
// not take them (they belong to whoever added them, not to the data).

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/TypeName.h"
#include "platform/resources/Reflect.h"

namespace td {

struct UIEventCall {
    static void Reflect(StructBuilder<UIEventCall>& s)
    {
        s.Field("m_target", &UIEventCall::m_target);
        s.Field("m_method", &UIEventCall::m_method);
        s.Field("m_int", &UIEventCall::m_int);
        s.Field("m_float", &UIEventCall::m_float);
        s.Field("m_string", &UIEventCall::m_string);
        s.Field("m_bool", &UIEventCall::m_bool);
    }
    Ref<SceneObject> m_target;
    std::string m_method;
    int m_int = 0;
    float m_float = 0.0f;
    std::string m_string;
    bool m_bool = false;
};

class UIEventMethods {
public:
    using Method = std::function<void(Component&, const UIEventCall&)>;
    static void Register(const std::string& className, const std::string& method, Method call);
    // Calls the bound method on the target object; false when the target is gone or nothing on
    // it has the method.
    static bool Invoke(const UIEventCall& call);
};

template <class T>
struct UIMethodRegistration {
    UIMethodRegistration(const char* method, std::function<void(T&, const UIEventCall&)> f)
    {
        UIEventMethods::Register(TypeName<T>(), method,
                                 [f = std::move(f)](Component& c, const UIEventCall& call) { f(static_cast<T&>(c), call); });
    }
};

#define TD_REGISTER_UI_METHOD(T, M, F) \
    static const ::td::UIMethodRegistration<T> TD_CONCAT(td_ui_method_, __LINE__)(#M, F);

template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    std::vector<UIEventCall> m_persistentCalls;

    UIEvent() = default;
    UIEvent(const UIEvent& o) : m_persistentCalls(o.m_persistentCalls) {}
    UIEvent& operator=(const UIEvent& o)
    {
        m_persistentCalls = o.m_persistentCalls;
        return *this;
    }

    template <class S>
    static void ReflectCalls(StructBuilder<S>& s)
    {
        s.template Field<std::vector<UIEventCall>>("m_persistentCalls", &S::m_persistentCalls);
    }
    static void Reflect(StructBuilder<UIEvent>& s) { ReflectCalls(s); }

    void AddListener(Listener l) { m_listeners.push_back(std::move(l)); }
    void RemoveAllListeners() { m_listeners.clear(); }
    size_t ListenerCount() const { return m_listeners.size(); }

    void Invoke(Args... args)
    {
        // Copies: a call may add or remove listeners, or remove the object that holds this event.
        std::vector<UIEventCall> calls = m_persistentCalls;
        std::vector<Listener> listeners = m_listeners;
        for (const UIEventCall& c : calls) UIEventMethods::Invoke(c);
        for (Listener& l : listeners) l(args...);
    }

private:
    std::vector<Listener> m_listeners;
};

} // namespace td
