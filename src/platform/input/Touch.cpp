/*
 * Holds one touch state for the whole process and refreshes it once per frame.
 * InputSystem::OnFrameBegin works in a fixed order: it puts the replay's next frame into the
 * scripted slot, samples, then appends the sample to a running recording. The getters read only
 * the stored sample, so a newly set script or device source shows up at the next Sample, not at
 * once.
 */
#include "platform/input/Touch.h"

#include "platform/input/InputTrack.h"

#include <optional>

namespace td {

namespace {

struct InputState {
    Touch sampled;
    std::optional<Touch> scripted;
    std::function<Touch()> device;
};

InputState& State()
{
    static InputState s;
    return s;
}

} // namespace

Touch Input::PrimaryTouch() { return State().sampled; }

int Input::TouchCount() { return State().sampled.phase == TouchPhase::None ? 0 : 1; }

Touch Input::GetTouch(int index) { return index == 0 ? State().sampled : Touch{}; }

void Input::SetScriptedTouch(Touch touch) { State().scripted = touch; }

void Input::ClearScriptedTouch() { State().scripted.reset(); }

bool Input::HasScriptedTouch() { return State().scripted.has_value(); }

void Input::SetDeviceSource(std::function<Touch()> source) { State().device = std::move(source); }

void Input::Sample()
{
    InputState& s = State();
    if (s.scripted)
        s.sampled = *s.scripted;
    else if (s.device)
        s.sampled = s.device();
    else
        s.sampled = Touch{};
}

void Input::Reset() { State() = InputState{}; }

InputSystem::InputSystem(Scene& scene) : m_scene(scene) {}

InputSystem::~InputSystem()
{
    // The script is global: a replay must not outlive its scene.
    if (m_replaying) Input::ClearScriptedTouch();
}

void InputSystem::Replay(const InputTrack& track)
{
    // The track is copied, so the caller's may change or go away during the replay. Calling this
    // again starts over at frame 0.
    m_replay = std::make_unique<InputTrack>(track);
    m_replayFrame = 0;
    m_replaying = true;
}

void InputSystem::StopReplay()
{
    if (m_replaying) Input::ClearScriptedTouch();
    m_replaying = false;
    m_replay.reset();
}

void InputSystem::StartRecording()
{
    m_record = std::make_unique<InputTrack>();
    m_recording = true;
}

InputTrack InputSystem::StopRecording()
{
    m_recording = false;
    InputTrack out = m_record ? std::move(*m_record) : InputTrack{};
    m_record.reset();
    return out;
}

void InputSystem::OnFrameBegin()
{
    if (m_replaying) {
        if (m_replayFrame < m_replay->FrameCount()) {
            Input::SetScriptedTouch(m_replay->At(m_replayFrame++));
        } else {
            // Sample has not run yet, so this is still the previous frame's touch. With a track of
            // Began, Moved, the third frame finds Moved and scripts Canceled; the fourth finds
            // Canceled, stops, and samples live input in that same frame.
            Touch last = Input::PrimaryTouch();
            bool held = last.phase == TouchPhase::Began || last.phase == TouchPhase::Moved ||
                        last.phase == TouchPhase::Stationary;
            // A touch the track leaves held would otherwise vanish without ever ending.
            if (held)
                Input::SetScriptedTouch({last.position, TouchPhase::Canceled});
            else
                StopReplay();
        }
    }
    Input::Sample();
    // The step goes with the touch: the window runs at real speed, and a replay must step the same.
    if (m_recording) m_record->Append(Input::PrimaryTouch(), m_scene.Time().deltaTime);
}

} // namespace td
