#pragma once
// The title: a start button that fades out and changes to the main game scene, an exit
// confirmation dialog and a return-button detour. The scene table has no route here, so the game
// never shows it; it is kept complete as a unit.

#include <cstdint>
#include <string>

#include "flow/SceneBase.h"
#include "platform/core/Object.h"

namespace td {

class UITitle;

class SceneTitle : public SceneBase {
public:
    enum EventId : int32_t { FadeEnd = 0, GotoGame = 1, AppExit = 2 };

    // Idle from the second step on; no fade-in.
    class StateIn : public InnerState {
    public:
        void Update() override;
    };
    class StateIdle : public InnerState {};
    class StateOut : public InnerState {
    public:
        void Enter() override;
        void Update() override;
    };
    class StateEnd : public InnerState {
    public:
        void Enter() override;
    };

    static inline const std::string UI_PATH = "Scene/Title/UITitle";

    SceneTitle();

    const std::string RESOURCE_KEY;

    std::string GetResKey() const override { return RESOURCE_KEY; }
    void Load() override;
    void Begin() override;
    void Ctrl() override;
    void End() override;

    void OnClickStart();
    // Ignored while a fade runs.
    void ProcReturnBtn();

    UITitle* GetUITitle() const { return m_uiTitle.Get(); }

private:
    Ref<UITitle> m_uiTitle;
};

} // namespace td
