#pragma once
// Wood that no blade opened and that the runner's body runs into is knocked aside: the plank's own
// drawing is hidden and a stand-in of it flies off to the side, tumbling, and goes. Only what is
// drawn changes: the plank keeps its collider and state, and nothing of the run reads the
// stand-ins, so every outcome is what it was.

#include <vector>

#include "gameplay/ObjBoardPart.h"
#include "platform/core/Object.h"
#include "platform/physics/Collider.h"
#include "platform/resources/Reflect.h"

namespace td {

class ObjRunner;

class PartRunnerKnockWood : public Component {
public:
    static void Reflect(TypeBuilder<PartRunnerKnockWood>& t);

    Ref<ObjRunner> m_runner;
    Ref<Collider> m_body;

    int KnockedCount() const { return m_knocked; }

    void OnStart() override;
    void OnLateUpdate() override;
    // A stand-in for each plank of the stage: each is knocked once at most.
    void NoteRunTimeMemory(RunTimeMemory& memory) const override;

private:
    void Knock(ObjBoardPart& part, int index);

    std::vector<Ref<ObjBoardPart>> m_parts;
    bool m_gathered = false;
    int m_knocked = 0;
};

// A knocked plank's stand-in: thrown, turning, falling, gone after a second.
class PartKnockedWood : public Component {
public:
    static constexpr float LIFE_SEC = 1.0f;
    static constexpr float GRAVITY = 14.0f;

    Vec3 m_velocity;
    Vec3 m_spinAxis{0, 0, 1};
    float m_spinDegPerSec = 0.0f;

    void OnUpdate() override;

private:
    float m_age = 0.0f;
};

} // namespace td
