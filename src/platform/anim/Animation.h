#pragma once
// Clip animations: key frames on the transforms of an object and its descendants.
//
// Clips are stored inline in the component's data (no separate clip files: every clip in the
// game belongs to one template, and a template can be placed as often as needed). A clip is a
// list of tracks; a track names an object by a path of names below the component's object ("" is
// the object itself), a property, and key times (seconds, ascending) with one value per key:
//
//   position, scale   [x, y, z], linear between keys
//   rotation          Euler degrees [x, y, z], linear per angle (so 0 → 720 spins twice)
//   active            [1, 0, 0] or [0, 0, 0]: x above 0.5 shows the object; holds until the next key
//
// Before the first key a track shows the first value, after the last key the last one. The clip
// lasts m_length seconds, or up to its last key when m_length is negative.
//
//   { "type": "Animation", "m_playAutomatically": false,
//     "m_clip": { "m_name": "Take", "m_wrapMode": "Once", "m_tracks": [
//         { "m_path": "Model", "m_property": "Scale", "m_times": [0, 0.3], "m_values": [[1, 1, 1], [0, 0, 0]] },
//         { "m_path": "Model", "m_property": "Rotation", "m_times": [0, 0.3], "m_values": [[0, 0, 0], [0, 360, 0]] } ] },
//     "m_clips": [ { "m_name": "Spin", "m_wrapMode": "Loop", "m_tracks": [ ... ] } ] }
//
// Wrap modes: Once plays to the end, shows the last frame and stops (time back to 0); Loop
// starts over; PingPong runs forwards and backwards; ClampForever holds the last frame and
// counts as playing until stopped.
//
// One clip plays at a time. Playing the clip that is already playing does not rewind it;
// playing another one starts it from its beginning. Stop() stops and rewinds without touching
// the pose; Rewind() puts the time back to 0 and, while playing, shows the first frame at once.
// A playing clip is sampled in the frame update; a clip started during a frame shows its first
// frame at once and advances from the next frame on, whatever the order of the frame updates.

#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

enum class AnimationWrapMode { Once = 0, Loop = 1, PingPong = 2, ClampForever = 3 };
enum class AnimationProperty { Position = 0, Rotation = 1, Scale = 2, Active = 3 };

struct AnimationTrack {
    static void Reflect(StructBuilder<AnimationTrack>& s);
    std::string m_path;
    AnimationProperty m_property = AnimationProperty::Position;
    std::vector<float> m_times;
    std::vector<Vec3> m_values;

    // The track's value at a time (keys beyond the shorter of the two arrays are ignored).
    Vec3 Evaluate(float time) const;
    size_t KeyCount() const { return m_times.size() < m_values.size() ? m_times.size() : m_values.size(); }
};

struct AnimationClip {
    static void Reflect(StructBuilder<AnimationClip>& s);
    std::string m_name;
    float m_length = -1.0f;
    AnimationWrapMode m_wrapMode = AnimationWrapMode::Once;
    std::vector<AnimationTrack> m_tracks;

    float Length() const;
    // Puts every track's value at `time` on the objects below `root`; missing objects are skipped.
    void SampleOn(Transform& root, float time) const;
};

class Animation : public Component {
public:
    static void Reflect(TypeBuilder<Animation>& t);

    AnimationClip m_clip;                // the default clip
    std::vector<AnimationClip> m_clips;  // more clips, by name
    bool m_playAutomatically = true;     // play the default clip when the object becomes active

    // False (and nothing changes) when there is no such clip.
    bool Play();
    bool Play(const std::string& name);
    void Stop();
    void Rewind();
    bool IsPlaying() const { return m_playing; }
    bool IsPlaying(const std::string& name) const;

    // The clip last played (the default clip before any Play), by name; null when none.
    const AnimationClip* CurrentClip() const;
    const AnimationClip* GetClip(const std::string& name) const;
    // Time into the current clip, seconds, before wrapping.
    float GetTime() const { return m_time; }
    void SetTime(float time) { m_time = time; }
    // Shows the current clip at the current time (wrapped), playing or not.
    void Sample();

    void OnEnable() override;
    void OnUpdate() override;

private:
    const AnimationClip* ClipAt(int index) const;
    int IndexOf(const std::string& name) const;
    bool PlayIndex(int index);
    float WrappedTime(const AnimationClip& clip) const;

    int m_current = 0;  // 0: m_clip, i > 0: m_clips[i - 1]
    float m_time = 0.0f;
    bool m_playing = false;
    int64_t m_startFrame = -1;
};

} // namespace td
