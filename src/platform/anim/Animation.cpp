/*
 * Plays key-frame clips, one at a time, on an object and its descendants. Starting a clip selects
 * it by index, shows its pose at once and notes the frame; each update then advances the time,
 * wraps it by the clip's mode and writes the tracks' values to the transforms. The selected index,
 * running time and playing flag are the state behind it all, and stopping keeps the selection.
 */
#include "platform/anim/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Scene.h"

namespace td {

TD_REGISTER_ENUM(AnimationWrapMode, {"Once", 0}, {"Loop", 1}, {"PingPong", 2}, {"ClampForever", 3})
TD_REGISTER_ENUM(AnimationProperty, {"Position", 0}, {"Rotation", 1}, {"Scale", 2}, {"Active", 3})
TD_REGISTER_COMPONENT(Animation)

void AnimationTrack::Reflect(StructBuilder<AnimationTrack>& s)
{
    s.Field("m_path", &AnimationTrack::m_path);
    s.Field("m_property", &AnimationTrack::m_property);
    s.Field("m_times", &AnimationTrack::m_times);
    s.Field("m_values", &AnimationTrack::m_values);
}

void AnimationClip::Reflect(StructBuilder<AnimationClip>& s)
{
    s.Field("m_name", &AnimationClip::m_name);
    s.Field("m_length", &AnimationClip::m_length);
    s.Field("m_wrapMode", &AnimationClip::m_wrapMode);
    s.Field("m_tracks", &AnimationClip::m_tracks);
}

void Animation::Reflect(TypeBuilder<Animation>& t)
{
    t.Field("m_clip", &Animation::m_clip);
    t.Field("m_clips", &Animation::m_clips);
    t.Field("m_playAutomatically", &Animation::m_playAutomatically);
}

// The search counts the keys at or before time. With times 0 and 0.3, time 0.15 gives next = 1 and
// w = 0.5. Where two keys share a time, the later one wins from that moment, which makes a jump.
Vec3 AnimationTrack::Evaluate(float time) const
{
    size_t n = KeyCount();
    if (n == 0) return {};
    size_t next = 0;
    while (next < n && m_times[next] <= time) ++next;
    if (next == 0) return m_values[0];
    // Active holds its previous key, since a blended flag would switch at the halfway point.
    if (next == n || m_property == AnimationProperty::Active) return m_values[next - 1];
    float t0 = m_times[next - 1], t1 = m_times[next];
    float w = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f;
    return Vec3::LerpUnclamped(m_values[next - 1], m_values[next], w);
}

float AnimationClip::Length() const
{
    // Zero is a real length here; only a negative one is replaced by the latest key time.
    if (m_length >= 0.0f) return m_length;
    float end = 0.0f;
    for (const AnimationTrack& t : m_tracks)
        if (size_t n = t.KeyCount()) end = std::max(end, *std::max_element(t.m_times.begin(), t.m_times.begin() + static_cast<long>(n)));
    return end;
}

void AnimationClip::SampleOn(Transform& root, float time) const
{
    for (const AnimationTrack& track : m_tracks) {
        // Without this an empty track would write Evaluate's zero vector, for example scaling the
        // object to nothing.
        if (track.KeyCount() == 0) continue;
        Transform* t = root.Find(track.m_path);
        if (!t) continue;
        Vec3 v = track.Evaluate(time);
        switch (track.m_property) {
        case AnimationProperty::Position: t->SetLocalPosition(v); break;
        case AnimationProperty::Rotation: t->SetLocalEulerAngles(v); break;
        case AnimationProperty::Scale: t->SetLocalScale(v); break;
        case AnimationProperty::Active: t->Object().SetActive(v.x > 0.5f); break;
        }
    }
}

const AnimationClip* Animation::ClipAt(int index) const
{
    if (index == 0) return &m_clip;
    // Indices are shifted by one: with two extra clips, 2 is the last valid index. The pointer
    // aims into m_clips, so resizing that list can invalidate it.
    if (index > 0 && static_cast<size_t>(index) <= m_clips.size()) return &m_clips[static_cast<size_t>(index - 1)];
    return nullptr;
}

int Animation::IndexOf(const std::string& name) const
{
    // The default clip comes first, so it hides an extra clip of the same name.
    if (m_clip.m_name == name) return 0;
    for (size_t i = 0; i < m_clips.size(); ++i)
        if (m_clips[i].m_name == name) return static_cast<int>(i + 1);
    return -1;
}

const AnimationClip* Animation::GetClip(const std::string& name) const { return ClipAt(IndexOf(name)); }

const AnimationClip* Animation::CurrentClip() const { return ClipAt(m_current); }

bool Animation::IsPlaying(const std::string& name) const { return m_playing && IndexOf(name) == m_current; }

bool Animation::Play() { return PlayIndex(0); }

bool Animation::Play(const std::string& name) { return PlayIndex(IndexOf(name)); }

bool Animation::PlayIndex(int index)
{
    // An unknown name arrives as -1 and is refused before any state changes.
    if (!ClipAt(index)) return false;
    if (index != m_current) {
        m_current = index;
        m_time = 0.0f;
    }
    m_playing = true;
    Scene* scene = Object().GetScene();
    // OnUpdate compares this frame number so that a clip started now does not also advance now.
    m_startFrame = scene ? scene->Time().frameCount : -1;
    Sample();
    return true;
}

void Animation::Stop()
{
    m_playing = false;
    m_time = 0.0f;
}

void Animation::Rewind()
{
    m_time = 0.0f;
    if (m_playing) Sample();
}

float Animation::WrappedTime(const AnimationClip& clip) const
{
    float length = clip.Length();
    if (length <= 0.0f) return 0.0f;
    // With length 2 and time 2.5, Loop shows 0.5, PingPong 1.5 and the other two 2.
    switch (clip.m_wrapMode) {
    case AnimationWrapMode::Loop: return Mathf::Repeat(m_time, length);
    case AnimationWrapMode::PingPong: return Mathf::PingPong(m_time, length);
    case AnimationWrapMode::Once:
    case AnimationWrapMode::ClampForever: return Mathf::Clamp(m_time, 0.0f, length);
    }
    return 0.0f;
}

void Animation::Sample()
{
    if (const AnimationClip* clip = CurrentClip()) clip->SampleOn(GetTransform(), WrappedTime(*clip));
}

void Animation::OnEnable()
{
    // A clip that is already playing is not replaced by the default one.
    if (m_playAutomatically && !m_playing) Play();
}

void Animation::OnUpdate()
{
    if (!m_playing) return;
    const AnimationClip* clip = CurrentClip();
    if (!clip) {
        m_playing = false;
        return;
    }
    Scene* scene = Object().GetScene();
    if (scene && scene->Time().frameCount != m_startFrame) m_time += scene->Time().deltaTime;
    float length = clip->Length();
    // Keep the running time small so long loops do not lose precision.
    if (length > 0.0f && clip->m_wrapMode == AnimationWrapMode::Loop) m_time = Mathf::Repeat(m_time, length);
    // A full there-and-back run takes two lengths; wrapping at one would drop the way back.
    if (length > 0.0f && clip->m_wrapMode == AnimationWrapMode::PingPong) m_time = Mathf::Repeat(m_time, 2.0f * length);
    if (clip->m_wrapMode == AnimationWrapMode::Once && m_time >= length) {
        // Sampling at exactly length shows the final pose even when the last step overshot it.
        clip->SampleOn(GetTransform(), length);
        m_playing = false;
        m_time = 0.0f;
        return;
    }
    Sample();
}

} // namespace td
