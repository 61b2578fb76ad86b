/*
 * Turns named parameters into bone rotations through layered state machines. Binding comes first:
 * it resolves the names in the authored data to indices and stores each bone's rest rotation, on
 * creation or at the first call that needs it. An evaluation then steps the layers bottom to top,
 * each step picking a transition, advancing the clocks and writing the layer's output pose, before
 * those outputs are folded into one offset per bone. Layers share the parameter values, so a
 * trigger used up by a lower layer is already clear when a higher one is stepped.
 */
#include "platform/anim/Animator.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Scene.h"
#include "platform/device/Log.h"

namespace td {

TD_REGISTER_ENUM(AnimatorParameterType, {"Float", 0}, {"Int", 1}, {"Bool", 2}, {"Trigger", 3})
TD_REGISTER_ENUM(AnimatorConditionMode, {"If", 0}, {"IfNot", 1}, {"Greater", 2}, {"Less", 3}, {"Equals", 4},
                 {"NotEqual", 5})
TD_REGISTER_COMPONENT(Animator)

void AnimatorParameter::Reflect(StructBuilder<AnimatorParameter>& s)
{
    s.Field("m_name", &AnimatorParameter::m_name);
    s.Field("m_type", &AnimatorParameter::m_type);
    s.Field("m_default", &AnimatorParameter::m_default);
}

void AnimatorBone::Reflect(StructBuilder<AnimatorBone>& s)
{
    s.Field("m_name", &AnimatorBone::m_name);
    s.Field("m_target", &AnimatorBone::m_target);
    s.Field("m_path", &AnimatorBone::m_path);
}

void AnimatorBonePose::Reflect(StructBuilder<AnimatorBonePose>& s)
{
    s.Field("m_bone", &AnimatorBonePose::m_bone);
    s.Field("m_rotation", &AnimatorBonePose::m_rotation);
    s.Field("m_swing", &AnimatorBonePose::m_swing);
    s.Field("m_phase", &AnimatorBonePose::m_phase);
}

void AnimatorCondition::Reflect(StructBuilder<AnimatorCondition>& s)
{
    s.Field("m_parameter", &AnimatorCondition::m_parameter);
    s.Field("m_mode", &AnimatorCondition::m_mode);
    s.Field("m_threshold", &AnimatorCondition::m_threshold);
}

void AnimatorState::Reflect(StructBuilder<AnimatorState>& s)
{
    s.Field("m_name", &AnimatorState::m_name);
    s.Field("m_bones", &AnimatorState::m_bones);
    s.Field("m_cycleTime", &AnimatorState::m_cycleTime);
    s.Field("m_speedParameter", &AnimatorState::m_speedParameter);
}

void AnimatorTransition::Reflect(StructBuilder<AnimatorTransition>& s)
{
    s.Field("m_from", &AnimatorTransition::m_from);
    s.Field("m_to", &AnimatorTransition::m_to);
    s.Field("m_conditions", &AnimatorTransition::m_conditions);
    s.Field("m_exitTime", &AnimatorTransition::m_exitTime);
    s.Field("m_duration", &AnimatorTransition::m_duration);
}

void AnimatorLayer::Reflect(StructBuilder<AnimatorLayer>& s)
{
    s.Field("m_name", &AnimatorLayer::m_name);
    s.Field("m_weight", &AnimatorLayer::m_weight);
    s.Field("m_blendTime", &AnimatorLayer::m_blendTime);
    s.Field("m_states", &AnimatorLayer::m_states);
    s.Field("m_transitions", &AnimatorLayer::m_transitions);
}

void Animator::Reflect(TypeBuilder<Animator>& t)
{
    t.Field("m_parameters", &Animator::m_parameters);
    t.Field("m_bones", &Animator::m_bones);
    t.Field("m_layers", &Animator::m_layers);
}

namespace {

// Binding stores -1 both for this and for a name not found, so callers ask here to tell the two
// apart.
bool IsAny(const std::string& from) { return from.empty() || from == "Any"; }

} // namespace

void Animator::OnCreate() { EnsureBound(); }

void Animator::OnUpdate()
{
    Scene* scene = Object().GetScene();
    Evaluate(scene ? scene->Time().deltaTime : 0.0f);
}

void Animator::EnsureBound() const
{
    // Getters may be called before the creation hook (the object may still be inactive).
    if (!m_bound) const_cast<Animator*>(this)->Bind();
}

// Builds lists that run parallel to the authored ones: m_runs to m_layers, m_rig to m_bones, and
// within a run one entry per state, transition and condition. Later steps index across them
// without checking, so the authored lists must keep their size and order once this has run.
void Animator::Bind()
{
    m_bound = true;
    auto warn = [&](const std::string& what) { EngineLog::Write("Animator on '" + Name() + "': " + what); };

    m_names.clear();
    m_values.clear();
    for (const AnimatorParameter& p : m_parameters) {
        if (Slot(p.m_name) >= 0) {
            warn("parameter '" + p.m_name + "' is declared twice; the first one counts");
            continue;
        }
        Value v;
        v.type = p.m_type;
        v.f = p.m_default;
        // Rounds to the nearest whole number, halves away from zero, so a default of 2.5 gives 3.
        v.i = static_cast<int>(std::lround(p.m_default));
        // A trigger starts unset whatever its default says.
        v.b = p.m_default != 0.0f && p.m_type == AnimatorParameterType::Bool;
        m_names.push_back(p.m_name);
        m_values.push_back(v);
    }

    m_rig.clear();
    for (const AnimatorBone& b : m_bones) {
        SceneObject* obj = b.m_target.Get();
        if (!obj && !b.m_path.empty())
            if (Transform* t = GetTransform().Find(b.m_path)) obj = &t->Object();
        if (!obj) warn("bone '" + b.m_name + "' has no object");
        // A bone without an object still gets an entry, so indices into m_rig keep matching
        // m_bones. The rotation found now is the rest that later offsets build on.
        m_rig.push_back({b.m_name, Ref<SceneObject>(obj), obj ? obj->GetTransform().LocalRotation() : Quat::Identity()});
    }
    auto boneIndex = [&](const std::string& name) {
        for (size_t i = 0; i < m_rig.size(); ++i)
            if (m_rig[i].name == name) return static_cast<int>(i);
        return -1;
    };

    m_runs.assign(m_layers.size(), LayerRun{});
    for (size_t li = 0; li < m_layers.size(); ++li) {
        const AnimatorLayer& layer = m_layers[li];
        LayerRun& run = m_runs[li];
        // A pose per bone in each of the run's three poses, so no step grows one (the first
        // cross-fade copies the output into `from`).
        run.from.reserve(m_rig.size());
        run.output.reserve(m_rig.size());
        run.spare.reserve(m_rig.size());
        for (const AnimatorState& s : layer.m_states) {
            std::vector<int> bones;
            for (const AnimatorBonePose& p : s.m_bones) {
                int b = boneIndex(p.m_bone);
                if (b < 0) warn("state '" + s.m_name + "' poses unknown bone '" + p.m_bone + "'");
                // Pushed even when -1, to keep the list in step with s.m_bones; PoseOf skips such
                // entries.
                bones.push_back(b);
            }
            run.poseBones.push_back(std::move(bones));
        }
        for (const AnimatorTransition& tr : layer.m_transitions) {
            int to = StateIndex(layer, tr.m_to);
            int from = IsAny(tr.m_from) ? -1 : StateIndex(layer, tr.m_from);
            if (to < 0) warn("transition to unknown state '" + tr.m_to + "'");
            if (from < 0 && !IsAny(tr.m_from)) {
                warn("transition from unknown state '" + tr.m_from + "'");
                to = -1;  // never fires rather than firing from every state
            }
            std::vector<int> slots;
            for (const AnimatorCondition& c : tr.m_conditions) {
                int slot = Slot(c.m_parameter);
                if (slot < 0) warn("condition on unknown parameter '" + c.m_parameter + "'");
                // A slot of -1 makes ConditionHolds false, so a transition with an unknown
                // parameter can't fire.
                slots.push_back(slot);
            }
            run.transitionTarget.push_back(to);
            run.transitionSource.push_back(from);
            run.conditionSlots.push_back(std::move(slots));
        }
    }
}

// Index into both m_names and m_values, or -1. It doesn't bind by itself, so Bind can use it while
// filling the lists; other callers must be bound already.
int Animator::Slot(const std::string& name) const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name) return static_cast<int>(i);
    return -1;
}

// Binds first, so that a value set before the creation hook isn't overwritten by the defaults
// later.
Animator::Value* Animator::Find(const std::string& name, AnimatorParameterType type)
{
    EnsureBound();
    int slot = Slot(name);
    if (slot < 0 || m_values[static_cast<size_t>(slot)].type != type) return nullptr;
    return &m_values[static_cast<size_t>(slot)];
}

int Animator::StateIndex(const AnimatorLayer& layer, const std::string& name) const
{
    for (size_t i = 0; i < layer.m_states.size(); ++i)
        if (layer.m_states[i].m_name == name) return static_cast<int>(i);
    return -1;
}

void Animator::SetFloat(const std::string& name, float value)
{
    if (Value* v = Find(name, AnimatorParameterType::Float)) v->f = value;
}

void Animator::SetInteger(const std::string& name, int value)
{
    if (Value* v = Find(name, AnimatorParameterType::Int)) v->i = value;
}

void Animator::SetBool(const std::string& name, bool value)
{
    if (Value* v = Find(name, AnimatorParameterType::Bool)) v->b = value;
}

void Animator::SetTrigger(const std::string& name)
{
    if (Value* v = Find(name, AnimatorParameterType::Trigger)) v->b = true;
}

void Animator::ResetTrigger(const std::string& name)
{
    if (Value* v = Find(name, AnimatorParameterType::Trigger)) v->b = false;
}

float Animator::GetFloat(const std::string& name) const
{
    EnsureBound();
    int slot = Slot(name);
    if (slot < 0) return 0.0f;
    const Value& v = m_values[static_cast<size_t>(slot)];
    return v.type == AnimatorParameterType::Float ? v.f : 0.0f;
}

int Animator::GetInteger(const std::string& name) const
{
    EnsureBound();
    int slot = Slot(name);
    if (slot < 0) return 0;
    const Value& v = m_values[static_cast<size_t>(slot)];
    return v.type == AnimatorParameterType::Int ? v.i : 0;
}

bool Animator::GetBool(const std::string& name) const
{
    EnsureBound();
    int slot = Slot(name);
    if (slot < 0) return false;
    const Value& v = m_values[static_cast<size_t>(slot)];
    return (v.type == AnimatorParameterType::Bool || v.type == AnimatorParameterType::Trigger) && v.b;
}

bool Animator::HasParameter(const std::string& name) const
{
    EnsureBound();
    return Slot(name) >= 0;
}

// Returns a reference into m_layers, good as long as the state list isn't changed. During a
// cross-fade it is already the target state, since StepLayer switches state when the fade starts.
const std::string& Animator::CurrentState(int layer) const
{
    static const std::string none;
    EnsureBound();
    if (layer < 0 || static_cast<size_t>(layer) >= m_layers.size()) return none;
    const AnimatorLayer& l = m_layers[static_cast<size_t>(layer)];
    int s = m_runs[static_cast<size_t>(layer)].state;
    return l.m_states.empty() ? none : l.m_states[static_cast<size_t>(s)].m_name;
}

bool Animator::IsInState(const std::string& state, int layer) const
{
    const std::string& cur = CurrentState(layer);
    // Without the empty test, asking for "" would match a layer that has no states.
    return !cur.empty() && cur == state;
}

bool Animator::IsInTransition(int layer) const
{
    EnsureBound();
    if (layer < 0 || static_cast<size_t>(layer) >= m_runs.size()) return false;
    const LayerRun& r = m_runs[static_cast<size_t>(layer)];
    // fadeTime goes on counting after the fade, so the comparison is what ends it. A duration of
    // zero is a hard cut.
    return r.fadeDuration > 0.0f && r.fadeTime < r.fadeDuration;
}

SceneObject* Animator::Bone(const std::string& name) const
{
    EnsureBound();
    for (const BoundBone& b : m_rig)
        if (b.name == name) return b.object.Get();
    return nullptr;
}

bool Animator::ConditionHolds(const AnimatorCondition& c, int slot) const
{
    if (slot < 0) return false;
    const Value& v = m_values[static_cast<size_t>(slot)];
    // Each type is brought to one float, so the modes work on all of them: a set Bool or Trigger
    // is 1, and Greater with threshold 0.5 holds for it.
    float number = v.type == AnimatorParameterType::Float ? v.f
                   : v.type == AnimatorParameterType::Int ? static_cast<float>(v.i)
                                                          : (v.b ? 1.0f : 0.0f);
    switch (c.m_mode) {
    case AnimatorConditionMode::If: return number != 0.0f;
    case AnimatorConditionMode::IfNot: return number == 0.0f;
    case AnimatorConditionMode::Greater: return number > c.m_threshold;
    case AnimatorConditionMode::Less: return number < c.m_threshold;
    case AnimatorConditionMode::Equals: return number == c.m_threshold;
    case AnimatorConditionMode::NotEqual: return number != c.m_threshold;
    }
    return false;
}

void Animator::PoseOf(size_t li, int state, std::vector<Sample>& out) const
{
    // The bottom layer owns every bone (unlisted ones rest); upper layers pass unlisted ones on.
    out.assign(m_rig.size(), Sample{Quat::Identity(), li == 0 ? 1.0f : 0.0f});
    const AnimatorLayer& layer = m_layers[li];
    if (layer.m_states.empty()) return;
    const AnimatorState& s = layer.m_states[static_cast<size_t>(state)];
    const LayerRun& run = m_runs[li];
    const std::vector<int>& bones = run.poseBones[static_cast<size_t>(state)];
    for (size_t k = 0; k < s.m_bones.size(); ++k) {
        int b = bones[k];
        if (b < 0) continue;
        const AnimatorBonePose& p = s.m_bones[k];
        Vec3 euler = p.m_rotation;
        // With m_swing.x of 40 and cycle 0.25, phase 0 gives sin(π/2) = 1 and adds 40 degrees,
        // while phase 0.5 gives -1 and takes 40 off.
        if (s.m_cycleTime > 0.0f) euler += p.m_swing * std::sin(2.0f * Mathf::PI * (run.cycle + p.m_phase));
        out[static_cast<size_t>(b)] = Sample{Quat::Euler(euler), 1.0f};
    }
}

void Animator::StepLayer(size_t li, float dt)
{
    const AnimatorLayer& layer = m_layers[li];
    LayerRun& run = m_runs[li];
    if (layer.m_states.empty()) {
        PoseOf(li, 0, run.output);
        return;
    }
    // On the first step there is no output yet. A transition may fire right away and copies the
    // output as its start pose, so the initial state's pose is made first.
    if (run.output.size() != m_rig.size()) PoseOf(li, run.state, run.output);

    auto hasTrigger = [&](size_t t) {
        for (int slot : run.conditionSlots[t])
            if (slot >= 0 && m_values[static_cast<size_t>(slot)].type == AnimatorParameterType::Trigger) return true;
        return false;
    };
    int fired = -1;
    // Pass 0 looks at transitions from any state, pass 1 at those of the current state, and the
    // first match in list order ends the search.
    for (int pass = 0; pass < 2 && fired < 0; ++pass) {
        for (size_t t = 0; t < layer.m_transitions.size(); ++t) {
            int from = run.transitionSource[t];
            int to = run.transitionTarget[t];
            if (to < 0 || (pass == 0 ? from != -1 : from != run.state)) continue;
            // Otherwise a condition that stays true would restart the state, and its clocks, on
            // every frame.
            if (from == -1 && to == run.state && !hasTrigger(t)) continue;
            const AnimatorTransition& tr = layer.m_transitions[t];
            // stateTime doesn't include this frame's dt yet. The small slack lets a sum of frame
            // times that lands just short of m_exitTime count as reached.
            if (run.stateTime + 1e-5f < tr.m_exitTime) continue;
            bool all = true;
            for (size_t c = 0; c < tr.m_conditions.size() && all; ++c)
                all = ConditionHolds(tr.m_conditions[c], run.conditionSlots[t][c]);
            if (all) {
                fired = static_cast<int>(t);
                break;
            }
        }
    }
    if (fired >= 0) {
        const AnimatorTransition& tr = layer.m_transitions[static_cast<size_t>(fired)];
        for (int slot : run.conditionSlots[static_cast<size_t>(fired)])
            if (slot >= 0 && m_values[static_cast<size_t>(slot)].type == AnimatorParameterType::Trigger)
                m_values[static_cast<size_t>(slot)].b = false;
        // Starts from the layer's last output rather than the old state's pose, so a transition
        // that interrupts a running fade doesn't make the limbs jump.
        run.from = run.output;
        run.state = run.transitionTarget[static_cast<size_t>(fired)];
        run.stateTime = 0.0f;
        run.cycle = 0.0f;
        // A negative m_duration takes the layer's m_blendTime; the outer max turns a negative
        // blend time into a cut.
        run.fadeDuration = std::max(0.0f, tr.m_duration < 0.0f ? layer.m_blendTime : tr.m_duration);
        run.fadeTime = 0.0f;
    }

    const AnimatorState& s = layer.m_states[static_cast<size_t>(run.state)];
    run.stateTime += dt;
    // Counted in the firing frame too: with dt 0.02 and a duration of 0.1 the first blend is
    // already at 0.2.
    run.fadeTime += dt;
    if (s.m_cycleTime > 0.0f) {
        float speed = 1.0f;
        if (!s.m_speedParameter.empty()) {
            int slot = Slot(s.m_speedParameter);
            if (slot >= 0) {
                const Value& v = m_values[static_cast<size_t>(slot)];
                // Bool, Trigger and unknown parameters leave the speed at 1.
                if (v.type == AnimatorParameterType::Float) speed = v.f;
                if (v.type == AnimatorParameterType::Int) speed = static_cast<float>(v.i);
            }
        }
        // With m_cycleTime 0.5, speed 2 and dt 0.1 the cycle moves on by 0.4. Subtracting the
        // floor wraps it to the 0 to 1 range, also for a negative speed: -0.1 becomes 0.9.
        run.cycle += dt * speed / s.m_cycleTime;
        run.cycle -= std::floor(run.cycle);
    }

    // Into the layer's spare pose, which then trades places with the output: no list is made.
    std::vector<Sample>& target = run.spare;
    PoseOf(li, run.state, target);
    if (run.fadeDuration > 0.0f && run.fadeTime < run.fadeDuration && run.from.size() == target.size()) {
        float w = run.fadeTime / run.fadeDuration;
        for (size_t b = 0; b < target.size(); ++b) {
            const Sample& a = run.from[b];
            const Sample& z = target[b];
            // The rotation is weighted by coverage as well as time, so a side that doesn't own the
            // bone has no say in its direction. Fading from coverage 0 to 1 at w 0.25 gives wa 0
            // and wz 0.25: the target's full rotation at coverage 0.25, which Evaluate then blends
            // over the layers below.
            float wa = a.coverage * (1.0f - w), wz = z.coverage * w;
            Sample m;
            m.coverage = a.coverage + (z.coverage - a.coverage) * w;
            m.rotation = wa + wz > 0.0f ? Quat::Slerp(a.rotation, z.rotation, wz / (wa + wz)) : Quat::Identity();
            target[b] = m;
        }
    }
    // From here on `target` names the previous output, so the new pose must be read from
    // run.output.
    std::swap(run.output, run.spare);
}

void Animator::Evaluate(float dt)
{
    EnsureBound();
    // Without layers the bones keep whatever rotation they have.
    if (m_layers.empty()) return;
    for (size_t li = 0; li < m_layers.size(); ++li) StepLayer(li, dt);
    for (size_t b = 0; b < m_rig.size(); ++b) {
        SceneObject* obj = m_rig[b].object.Get();
        if (!obj) continue;
        Quat q = Quat::Identity();
        for (size_t li = 0; li < m_layers.size(); ++li) {
            const Sample& s = m_runs[li].output[b];
            // A layer 0 weight below 1 mixes its pose with the rest rotation, because q starts as
            // identity.
            float w = Mathf::Clamp01(m_layers[li].m_weight) * s.coverage;
            if (w > 0.0f) q = Quat::Slerp(q, s.rotation, w);
        }
        // Built from the stored rest, not the current rotation, so offsets don't add up from frame
        // to frame.
        obj->GetTransform().SetLocalRotation(m_rig[b].rest * q);
    }
}

} // namespace td
