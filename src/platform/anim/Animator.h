#pragma once
// Animator: named parameters driving a procedural rig of boxes and capsules.
//
// The character has no skinned meshes: its limbs are child objects (hips, spine, head, upper and
// lower arms and legs, hands), and the animator turns them by local rotations. Everything the rig
// does is data on the component:
//
//   m_parameters  the named values game code sets: {m_name, m_type, m_default}. Types are
//                 "Float", "Int", "Bool" and "Trigger"; m_default is a number (bools: 0 or 1).
//   m_bones       the limbs by role name: {m_name, m_target} with m_target an object reference,
//                 or {m_name, m_path} with a path of names below the animator's own object.
//   m_layers      small state machines, composed bottom to top. A state is a pose: per bone a
//                 local Euler offset m_rotation (degrees) from the bone's rest rotation, plus an
//                 optional swing m_swing * sin(2π (cycle + m_phase)) for cyclic states, whose
//                 cycle lasts m_cycleTime seconds at speed 1 and runs m_speedParameter times
//                 faster (e.g. "MoveSpeed"). Transitions go m_from → m_to ("Any" or "" = from any
//                 state) when all m_conditions hold and the state has run m_exitTime seconds;
//                 they cross-fade over m_duration seconds (negative: the layer's m_blendTime).
//
// Layer 0 owns every bone: a bone its state does not list is at rest. Higher layers only touch
// the bones their current state lists (an empty state passes everything through) and blend over
// what is below by m_weight; fading into or out of such a state fades the bones smoothly.
//
// Example, a runner that stands, runs with the "MoveSpeed" cycle, holds its arms out while
// "Cutting", flinches on "Damage" and cheers at the goal. The goal sets MoveSpeed to 0 while the
// runner is grounded, which after running can only mean the stage was cleared, so "Run" → "Cheer"
// on MoveSpeed < 0.1 needs no parameter of its own:
//
//   { "type": "Animator",
//     "m_parameters": [ {"m_name": "MoveSpeed", "m_type": "Float"},
//                       {"m_name": "Grounded", "m_type": "Bool", "m_default": 1},
//                       {"m_name": "Cutting", "m_type": "Bool"},
//                       {"m_name": "Damage", "m_type": "Trigger"} ],
//     "m_bones": [ {"m_name": "Spine", "m_target": "Model/Spine"}, {"m_name": "ArmR", "m_target": "Model/Spine/ArmR"},
//                  {"m_name": "LegL", "m_path": "Model/Hips/LegL"}, {"m_name": "LegR", "m_path": "Model/Hips/LegR"} ],
//     "m_layers": [
//       { "m_name": "Base", "m_blendTime": 0.1,
//         "m_states": [ {"m_name": "Stand"},
//                       {"m_name": "Run", "m_cycleTime": 0.5, "m_speedParameter": "MoveSpeed",
//                        "m_bones": [ {"m_bone": "LegL", "m_swing": [40, 0, 0]},
//                                     {"m_bone": "LegR", "m_swing": [40, 0, 0], "m_phase": 0.5} ]},
//                       {"m_name": "Cheer", "m_bones": [ {"m_bone": "ArmR", "m_rotation": [0, 0, 150]} ]} ],
//         "m_transitions": [
//           {"m_from": "Stand", "m_to": "Run", "m_conditions": [ {"m_parameter": "MoveSpeed", "m_mode": "Greater", "m_threshold": 0.1} ]},
//           {"m_from": "Run", "m_to": "Cheer", "m_conditions": [ {"m_parameter": "MoveSpeed", "m_mode": "Less", "m_threshold": 0.1} ]} ]},
//       { "m_name": "Arms", "m_blendTime": 0.08,
//         "m_states": [ {"m_name": "Free"}, {"m_name": "Cut", "m_bones": [ {"m_bone": "ArmR", "m_rotation": [-80, 0, 0]} ]} ],
//         "m_transitions": [
//           {"m_from": "Free", "m_to": "Cut", "m_conditions": [ {"m_parameter": "Cutting", "m_mode": "If"} ]},
//           {"m_from": "Cut", "m_to": "Free", "m_conditions": [ {"m_parameter": "Cutting", "m_mode": "IfNot"} ]} ]},
//       { "m_name": "Hit",
//         "m_states": [ {"m_name": "None"}, {"m_name": "Flinch", "m_bones": [ {"m_bone": "Spine", "m_rotation": [-25, 0, 0]} ]} ],
//         "m_transitions": [
//           {"m_from": "Any", "m_to": "Flinch", "m_conditions": [ {"m_parameter": "Damage", "m_mode": "If"} ]},
//           {"m_from": "Flinch", "m_to": "None", "m_exitTime": 0.3, "m_duration": 0.2} ]} ] }
//
// The first state of a layer is where it starts. Per layer and frame at most one transition
// fires: "Any" transitions first, then those of the current state, in data order. A transition
// that fires uses up the triggers among its conditions. An "Any" transition never re-enters the
// current state unless it waits on a trigger (a second hit restarts the flinch). A trigger no
// transition takes stays set until one does, or until ResetTrigger.
//
// When the rig is posed: in the frame update (OnUpdate), so that game code reading limb poses in
// after-update hooks sees this frame's pose. Game code setting parameters in its own frame update
// may come before or after the animator in a frame; the change shows in that frame or the next.
//
// A disabled animator (the ragdoll) leaves the bones alone: physics owns them then. Parameters
// can still be set and are honoured once it is enabled again.

#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

enum class AnimatorParameterType { Float = 0, Int = 1, Bool = 2, Trigger = 3 };
enum class AnimatorConditionMode { If = 0, IfNot = 1, Greater = 2, Less = 3, Equals = 4, NotEqual = 5 };

struct AnimatorParameter {
    static void Reflect(StructBuilder<AnimatorParameter>& s);
    std::string m_name;
    AnimatorParameterType m_type = AnimatorParameterType::Float;
    float m_default = 0.0f;
};

struct AnimatorBone {
    static void Reflect(StructBuilder<AnimatorBone>& s);
    std::string m_name;
    Ref<SceneObject> m_target;
    std::string m_path;  // below the animator's object; used when m_target is not set
};

struct AnimatorBonePose {
    static void Reflect(StructBuilder<AnimatorBonePose>& s);
    std::string m_bone;
    Vec3 m_rotation;  // Euler degrees, offset from the rest rotation
    Vec3 m_swing;     // Euler degrees of amplitude
    float m_phase = 0.0f;  // in cycles
};

struct AnimatorCondition {
    static void Reflect(StructBuilder<AnimatorCondition>& s);
    std::string m_parameter;
    AnimatorConditionMode m_mode = AnimatorConditionMode::If;
    float m_threshold = 0.0f;
};

struct AnimatorState {
    static void Reflect(StructBuilder<AnimatorState>& s);
    std::string m_name;
    std::vector<AnimatorBonePose> m_bones;
    float m_cycleTime = 0.0f;  // seconds per cycle at speed 1; 0: no cycle
    std::string m_speedParameter;
};

struct AnimatorTransition {
    static void Reflect(StructBuilder<AnimatorTransition>& s);
    std::string m_from;
    std::string m_to;
    std::vector<AnimatorCondition> m_conditions;
    float m_exitTime = 0.0f;   // seconds in the source state before it may fire
    float m_duration = -1.0f;  // cross-fade seconds; negative: the layer's blend time
};

struct AnimatorLayer {
    static void Reflect(StructBuilder<AnimatorLayer>& s);
    std::string m_name;
    float m_weight = 1.0f;
    float m_blendTime = 0.1f;
    std::vector<AnimatorState> m_states;
    std::vector<AnimatorTransition> m_transitions;
};

class Animator : public Component {
public:
    static void Reflect(TypeBuilder<Animator>& t);

    std::vector<AnimatorParameter> m_parameters;
    std::vector<AnimatorBone> m_bones;
    std::vector<AnimatorLayer> m_layers;

    // Names that are not declared, or declared with another type, are ignored.
    void SetFloat(const std::string& name, float value);
    void SetInteger(const std::string& name, int value);
    void SetBool(const std::string& name, bool value);
    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    // Unknown names read as 0 / false. GetBool also reads whether a trigger is set.
    float GetFloat(const std::string& name) const;
    int GetInteger(const std::string& name) const;
    bool GetBool(const std::string& name) const;
    bool HasParameter(const std::string& name) const;

    // Name of the layer's current state ("" for a layer without states or out of range).
    const std::string& CurrentState(int layer = 0) const;
    bool IsInState(const std::string& state, int layer = 0) const;
    bool IsInTransition(int layer = 0) const;
    // The bone object of a role name, or null.
    SceneObject* Bone(const std::string& name) const;

    // One step of the state machines and the pose; the frame update calls it with the frame time.
    void Evaluate(float dt);

    void OnCreate() override;
    void OnUpdate() override;

private:
    struct Value {
        AnimatorParameterType type = AnimatorParameterType::Float;
        float f = 0.0f;
        int i = 0;
        bool b = false;
    };
    // One bone's contribution of a layer: an offset rotation and how much of the bone it owns.
    struct Sample {
        Quat rotation;
        float coverage = 0.0f;
    };
    struct BoundBone {
        std::string name;
        Ref<SceneObject> object;
        Quat rest;
    };
    struct LayerRun {
        int state = 0;
        float stateTime = 0.0f;
        float cycle = 0.0f;
        std::vector<Sample> from;  // the pose a cross-fade starts from
        float fadeTime = 0.0f;
        float fadeDuration = 0.0f;
        std::vector<Sample> output;  // last evaluated pose of the layer
        std::vector<Sample> spare;   // the pose being evaluated
        // Per state: bone index for each pose entry (-1: unknown bone); per transition: target
        // state and parameter slots of its conditions.
        std::vector<std::vector<int>> poseBones;
        std::vector<int> transitionTarget;
        std::vector<int> transitionSource;  // -1: any state
        std::vector<std::vector<int>> conditionSlots;
    };

    void EnsureBound() const;
    void Bind();
    int Slot(const std::string& name) const;
    Value* Find(const std::string& name, AnimatorParameterType type);
    int StateIndex(const AnimatorLayer& layer, const std::string& name) const;
    bool ConditionHolds(const AnimatorCondition& c, int slot) const;
    void StepLayer(size_t li, float dt);
    void PoseOf(size_t li, int state, std::vector<Sample>& out) const;

    bool m_bound = false;
    std::vector<std::string> m_names;
    std::vector<Value> m_values;
    std::vector<BoundBone> m_rig;
    std::vector<LayerRun> m_runs;
};

} // namespace td
