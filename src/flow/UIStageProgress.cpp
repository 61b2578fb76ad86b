/*
 * Drives two independent parts of the in-game UI by polling the live stage, so nothing has to
 * notify them when a stage copy is replaced. The progress bar measures the runner's z between a
 * remembered start and the goal, after the frame's updates. The hint swings its hand while the
 * runner is in the Ready state.
 */
#include "flow/UIStageProgress.h"

#include <cmath>
#include <string>

#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/StageController.h"
#include "gameplay/GameDefine.h"
#include "gameplay/ObjGoal.h"
#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_COMPONENT(UIStageProgress)
TD_REGISTER_COMPONENT(UIHoldDragHint)

void UIStageProgress::Reflect(TypeBuilder<UIStageProgress>& t)
{
    t.Field("m_fill", &UIStageProgress::m_fill);
    t.Field("m_textStageNo", &UIStageProgress::m_textStageNo);
    t.Field("m_textNextStageNo", &UIStageProgress::m_textNextStageNo);
}

void UIStageProgress::SetStageNo(int32_t stageNo)
{
    m_stageNo = stageNo;
    // The last stage wraps round: with STAGE_MAX at 8, stage 7 shows 8 as next and stage 8 shows
    // 1.
    const int32_t next = stageNo < GameDefine::STAGE_MAX ? stageNo + 1 : 1;
    if (m_textStageNo) m_textStageNo->SetText(std::to_string(stageNo));
    if (m_textNextStageNo) m_textNextStageNo->SetText(std::to_string(next));
}

void UIStageProgress::OnLateUpdate()
{
    GameSceneManager* manager = GameSceneManager::Instance();
    // In any other scene the cast gives null and the labels keep their last numbers.
    if (auto* main = manager ? dynamic_cast<SceneMainGame*>(manager->GetCurrentScene()) : nullptr)
        if (main->GetStageNo() != m_stageNo) SetStageNo(main->GetStageNo());

    StageController* stage = StageController::Instance();
    ObjRunner* runner = stage ? stage->GetRunner() : nullptr;
    ObjGoal* goal = stage ? stage->GetGoal() : nullptr;
    if (!runner || !goal) return;
    const float z = runner->GetTransform().Position().z;
    if (m_runner.Get() != runner) {
        // A new stage copy: its runner starts the bar from empty wherever it stands.
        m_runner = Ref<ObjRunner>(runner);
        m_startZ = z;
    }
    const float length = goal->GetTransform().Position().z - m_startZ;
    // From a start at z 2 with the goal at 42, a runner at 12 gives 10 / 40 = 0.25. A cleared
    // runner counts as full wherever it stopped, and a goal level with or behind the start gives 0
    // instead of a division by zero or a negative length.
    m_progress = runner->IsClear() ? 1.0f : (length > 1e-3f ? Mathf::Clamp01((z - m_startZ) / length) : 0.0f);
    if (RectTransform* fill = m_fill.Get()) fill->SetAnchorMax({m_progress, fill->AnchorMax().y});
}

void UIHoldDragHint::Reflect(TypeBuilder<UIHoldDragHint>& t)
{
    t.Field("m_content", &UIHoldDragHint::m_content);
    t.Field("m_hand", &UIHoldDragHint::m_hand);
    t.Field("m_swing", &UIHoldDragHint::m_swing);
}

void UIHoldDragHint::OnUpdate()
{
    StageController* stage = StageController::Instance();
    ObjRunner* runner = stage ? stage->GetRunner() : nullptr;
    const bool waiting = runner && runner->GetState() == ObjRunner::State::Ready;
    if (SceneObject* content = m_content.Get(); content && content->ActiveSelf() != waiting) content->SetActive(waiting);
    if (!waiting) {
        // Starting again from zero puts the hand in the middle when the next wait begins.
        m_time = 0.0f;
        return;
    }
    m_time += Time::DeltaTime();
    if (RectTransform* hand = m_hand.Get()) {
        const Vec2 at = hand->AnchoredPosition();
        // With a swing of 200 and the 1.6 s period, x is 200 at 0.4 s, 0 at 0.8 s and -200 at 1.2
        // s.
        hand->SetAnchoredPosition({m_swing * std::sin(2.0f * Mathf::PI * m_time / SWING_PERIOD_SEC), at.y});
    }
}

} // namespace td
