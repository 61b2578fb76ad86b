#include "gameplay/PartRunnerKnockWood.h"

#include "gameplay/ObjBoard.h"
#include "gameplay/ObjRunner.h"
#include "platform/core/MeshFilter.h"
#include "platform/core/RunTimeMemory.h"
#include "platform/core/Scene.h"
#include "platform/render/Renderer.h"

namespace td {

TD_REGISTER_COMPONENT(PartRunnerKnockWood)

void PartRunnerKnockWood::Reflect(TypeBuilder<PartRunnerKnockWood>& t)
{
    t.Field("m_runner", &PartRunnerKnockWood::m_runner);
    t.Field("m_body", &PartRunnerKnockWood::m_body);
}

void PartRunnerKnockWood::OnStart()
{
    // Room for every plank of the scene, the most the first running frame can gather: it gathers
    // them without the heap.
    size_t planks = 0;
    Scene::Current().ForEachObjectOfType<ObjBoardPart>(true, [&planks](ObjBoardPart&) { ++planks; });
    m_parts.reserve(planks);
}

void PartRunnerKnockWood::OnLateUpdate()
{
    ObjRunner* runner = m_runner.Get();
    Collider* body = m_body.Get();
    if (!runner || !body) return;
    const ObjRunner::State st = runner->GetState();
    if (st != ObjRunner::State::OnObject && st != ObjRunner::State::Jumping && st != ObjRunner::State::Hunging) return;
    if (!m_gathered) {
        // The planks a stage starts with; pieces cut off later are thrown clear by their cut.
        Scene::Current().ForEachObjectOfType<ObjBoardPart>(false, [this](ObjBoardPart& p) { m_parts.emplace_back(&p); });
        m_gathered = true;
    }
    const Bounds mine = body->Bounds();
    for (size_t i = 0; i < m_parts.size(); ++i) {
        ObjBoardPart* part = m_parts[i].Get();
        if (!part || part->m_state != ObjBase002::State::None) continue;
        auto* plank = part->GetComponent<Collider>();
        if (!plank || !plank->Bounds().Intersects(mine)) continue;
        // A board whose wall still stands holds the runner back: the wood there is not giving way.
        const ObjBoard* board = part->Object().GetComponentInParent<ObjBoard>(true);
        if (board && board->m_wallCollider && board->m_wallCollider->Enabled()) continue;
        Knock(*part, static_cast<int>(i));
        m_parts[i].Reset();
    }
}

void PartRunnerKnockWood::NoteRunTimeMemory(RunTimeMemory& memory) const
{
    // The scene being built: a runner copied in later from a template is asked while dormant.
    const Scene* scene = Scene::CurrentOrNull();
    if (!scene) return;
    size_t planks = 0;
    scene->ForEachObjectOfType<ObjBoardPart>(true, [&](ObjBoardPart&) { ++planks; });
    // Knock's stand-in: an object with a mesh filter, a renderer and its flight.
    memory.Objects(planks, 3);
    memory.Components<MeshFilter>(planks);
    memory.Components<MeshRenderer>(planks);
    memory.Components<PartKnockedWood>(planks);
}

// Reads m_runner without a check, so call it only after OnLateUpdate has found the runner present.
void PartRunnerKnockWood::Knock(ObjBoardPart& part, int index)
{
    auto* renderer = part.GetComponent<MeshRenderer>();
    auto* filter = part.GetComponent<MeshFilter>();
    if (!renderer || !filter || !renderer->Enabled()) return;
    renderer->SetEnabled(false);
    ++m_knocked;

    const Transform& from = part.GetTransform();
    SceneObject* stand = Object().GetScene()->CreateObject("KnockedWood");
    Transform& t = stand->GetTransform();
    t.SetPosition(from.Position());
    t.SetRotation(from.Rotation());
    t.SetLocalScale(from.LossyScale());
    stand->AddComponent<MeshFilter>()->SetMesh(filter->Mesh());
    auto* look = stand->AddComponent<MeshRenderer>();
    look->SetMaterialName(renderer->MaterialName());
    look->SetColor(renderer->Color());
    look->m_castShadows = false;

    // Away from the body's middle; planks dead ahead go left or right by their place in the board.
    const float dx = from.Position().x - m_runner->GetTransform().Position().x;
    // Within 0.05 of the runner's x the index decides: dx 0.02 with index 3 goes left, with index
    // 4 right. A dx of 0.3 goes right whatever the index.
    const float side = dx > 0.05f ? 1.0f : (dx < -0.05f ? -1.0f : (index % 2 == 0 ? 1.0f : -1.0f));
    auto* fly = stand->AddComponent<PartKnockedWood>();
    fly->m_velocity = {side * 4.0f, 3.5f, 3.0f};
    fly->m_spinAxis = Vec3{0.3f, 0.2f, -side}.Normalized();
    fly->m_spinDegPerSec = 420.0f;
}

void PartKnockedWood::OnUpdate()
{
    const float dt = Time::DeltaTime();
    m_age += dt;
    if (m_age >= LIFE_SEC) {
        Destroy(&Object());
        return;
    }
    // Speed changes before position. Starting at 3.5 up with gravity 14, the piece stops rising
    // after about a quarter of a second and then falls.
    m_velocity.y -= GRAVITY * dt;
    Transform& t = GetTransform();
    t.SetPosition(t.Position() + m_velocity * dt);
    // The new turn is multiplied on the left, so the spin axis stays fixed in the world while the
    // piece tumbles.
    t.SetRotation(Quat::AngleAxis(m_spinDegPerSec * dt, m_spinAxis) * t.Rotation());
}

} // namespace td
