#pragma once
// The primary touch, as the game sees it: one finger (or the mouse on desktop), screen position
// in pixels with the origin at the bottom left of the game picture, and its phase this frame.
//
// A frame's touch is sampled once, at the start of the frame, by the scene's InputSystem, so every
// component reads the same touch during that frame whatever its update order. Where the sample
// comes from: a device source the host installs (SDL events), or a scripted touch for tests and
// replays, which wins while it is set.

#include <functional>
#include <memory>

#include "platform/core/Math.h"
#include "platform/core/Scene.h"

namespace td {

enum class TouchPhase { None = 0, Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    Vec2 position;
    TouchPhase phase = TouchPhase::None;
};

class Input {
public:
    // The touch sampled at the start of this frame; phase None when no finger is down.
    static Touch PrimaryTouch();
    // 0 or 1: the game only ever follows one finger.
    static int TouchCount();
    // Touch 0 is the primary touch; any other index reads as no touch.
    static Touch GetTouch(int index);

    // Scripted input: the touch that every following frame samples until it is changed or cleared.
    // Scripts set one value per frame; nothing here turns Began into Stationary by itself.
    static void SetScriptedTouch(Touch touch);
    static void ClearScriptedTouch();
    static bool HasScriptedTouch();

    // The live source (the host's SDL mapping). Called once per frame, at sampling.
    static void SetDeviceSource(std::function<Touch()> source);

    // Takes the frame's touch from the scripted touch, else the device source, else none.
    static void Sample();
    // Forgets the sampled touch, the script and the device source (tests start clean).
    static void Reset();
};

class InputTrack;

// Samples the primary touch at the start of every frame of its scene. UI event dispatch and any
// component that asks Input::PrimaryTouch() therefore see one consistent touch per frame.
//
// It also records and replays input tracks (InputTrack.h). A replay feeds the track's frames, one
// per frame from the next frame on, through the scripted touch, so live input is ignored while it
// runs; after the last frame a touch still held is canceled for one frame, then the script is
// cleared. A recording keeps every sampled touch, replayed ones included.
class InputSystem : public SceneSystem {
public:
    explicit InputSystem(Scene& scene);
    ~InputSystem() override;
    void OnFrameBegin() override;

    void Replay(const InputTrack& track);
    void StopReplay();
    bool IsReplaying() const { return m_replaying; }
    // Frames of the replay sampled so far.
    size_t ReplayFrame() const { return m_replayFrame; }

    void StartRecording();
    // The frames sampled since StartRecording (empty when none was started).
    InputTrack StopRecording();
    bool IsRecording() const { return m_recording; }

private:
    Scene& m_scene;
    std::unique_ptr<InputTrack> m_replay;
    std::unique_ptr<InputTrack> m_record;
    size_t m_replayFrame = 0;
    bool m_replaying = false;
    bool m_recording = false;
};

} // namespace td
