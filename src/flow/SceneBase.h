#pragma once
// Base of a scene: a state of the scene state machine (context: the scene manager) that runs an
// inner machine of its own phases (context: the scene). Entering the scene runs `Begin`, each step
// `Ctrl`, leaving it `End`. It also loads resources under the scene's key and copies templates.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Scene.h"
#include "platform/fsm/StateMachine.h"
#include "platform/resources/Resources.h"

namespace td {

class GameSceneManager;

class SceneBase : public State<GameSceneManager, int32_t> {
public:
    using InnerMachine = StateMachine<SceneBase, int32_t>;
    using InnerState = State<SceneBase, int32_t>;

    // One step in it lets the inner machine return to the state pushed before the detour here.
    class StateAppExit : public InnerState {
    public:
        void Enter() override {}
        void Update() override { Machine().PopState(); }
    };

    void Enter() final { Begin(); }
    void Update() final { Ctrl(); }
    void Exit() final { End(); }

    virtual std::string GetResKey() const = 0;
    // Only when the scene is entered through ChangeScene.
    virtual void Load() {}
    virtual void Begin() {}
    virtual void Ctrl() {}
    virtual void End() {}

    // Loading is synchronous, so a scene is always ready.
    bool IsLoaded() const { return true; }

    std::shared_ptr<Resource> ResourcesLoad(const std::string& path);
    std::shared_ptr<Resource> ResourcesLoad(const std::string& key, const std::string& path);
    void ResourcesUnload();

    // A parentless copy of the template at `path`, loaded under `key`; none when nothing loads or
    // the resource is not a template.
    SceneObject* CreateObject(const std::string& key, const std::string& path);
    SceneObject* CreateObject(const std::string& path);
    template <class T>
    T* CreateObject(const std::string& key, const std::string& path)
    {
        SceneObject* obj = CreateObject(key, path);
        return obj ? obj->GetComponent<T>() : nullptr;
    }
    template <class T>
    T* CreateObject(const std::string& path)
    {
        return CreateObject<T>(GetResKey(), path);
    }

    // To the inner machine; dropped when the scene has none yet.
    void SendEvent(int32_t eventId);

    InnerMachine* GetStateMachine() const { return m_stateMachine.get(); }

protected:
    // Made by the scene's Begin.
    std::unique_ptr<InnerMachine> m_stateMachine;
};

} // namespace td
