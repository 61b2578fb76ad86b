#pragma once
// The chainsaws' idle buzz: a loop sound from the start of the run until the runner reaches the
// goal or dies. It only listens to the runner's state and changes nothing of the run.

#include "gameplay/GameDefine.h"
#include "gameplay/ObjRunner.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class PartRunnerIdleSound : public Component {
public:
    static void Reflect(TypeBuilder<PartRunnerIdleSound>& t);

    Ref<ObjRunner> m_runner;
    GameDefine::SeID m_seId = GameDefine::SeID::ChainsawIdle;

    bool IsPlaying() const { return m_playing; }

    void OnLateUpdate() override;
    void OnRemove() override;

private:
    bool m_playing = false;
};

} // namespace td
