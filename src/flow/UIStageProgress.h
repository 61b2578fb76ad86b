#pragma once
// The progress bar at the top of the in-game UI: this stage's number on the left, the next one's
// on the right, and a bar between them filled by how far the runner has come towards the goal.
// It reads the live stage every frame and changes nothing of it.

#include <cstdint>

#include "gameplay/ObjRunner.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace td {

class UIStageProgress : public Component {
public:
    static void Reflect(TypeBuilder<UIStageProgress>& t);

    // Stretched from the bar's left end; its right anchor is the fill.
    Ref<RectTransform> m_fill;
    Ref<Text> m_textStageNo;
    Ref<Text> m_textNextStageNo;

    // 0 at the runner's start, 1 at the goal.
    float GetProgress() const { return m_progress; }

    void OnLateUpdate() override;

private:
    void SetStageNo(int32_t stageNo);

    Ref<ObjRunner> m_runner;
    float m_startZ = 0.0f;
    float m_progress = 0.0f;
    int32_t m_stageNo = 0;
};

// "Hold and drag": a hand sliding left and right over a line of text, shown while the runner
// waits for the first touch of an attempt.
class UIHoldDragHint : public Component {
public:
    static void Reflect(TypeBuilder<UIHoldDragHint>& t);

    static constexpr float SWING_PERIOD_SEC = 1.6f;

    // What shows and hides; a child, so this component keeps running while it is hidden.
    Ref<SceneObject> m_content;
    Ref<RectTransform> m_hand;
    float m_swing = 200.0f;  // canvas units either side of the middle

    void OnUpdate() override;

private:
    float m_time = 0.0f;
};

} // namespace td
