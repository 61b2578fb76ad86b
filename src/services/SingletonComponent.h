#pragma once
// Base of the single-instance services. `Instance` finds the live component of its class on first
// use (and again after that one went away) and never creates one; a second component of the same
// class removes itself when it is created, so the first one stays in charge.

#include "platform/core/Scene.h"
#include "platform/resources/Reflect.h"

namespace td {

template <class T>
class SingletonComponent : public Component {
public:
    // Editor-set: the service's object outlives scene changes. The engine runs one scene for the
    // whole process, so there is nothing to mark; the flag is kept for the data.
    bool dontDestroyOnLoad = false;

    static T* Instance()
    {
        if (!instance) {
            Scene* scene = Scene::CurrentOrNull();
            instance = Ref<T>(scene ? scene->FindObjectOfType<T>() : nullptr);
        }
        return instance.Get();
    }

    static bool ExistsInstance() { return static_cast<bool>(instance); }

    // Overrides call this first. A duplicate is only marked for removal here (its hooks are still
    // running), so an override checks `Instance() != this` before doing its own set-up.
    void OnCreate() override
    {
        if (Instance() != static_cast<T*>(this)) {
            td::Destroy(this);
            return;
        }
    }

    // For the Reflect of a derived service: the field the data may set.
    template <class D>
    static void ReflectSingleton(TypeBuilder<D>& t)
    {
        t.Field("dontDestroyOnLoad", &SingletonComponent::dontDestroyOnLoad);
    }

private:
    static inline Ref<T> instance;
};

} // namespace td
