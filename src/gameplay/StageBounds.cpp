/*
 * Sizes up a stage by climbing from one object to its topmost ancestor, then tallying matching
 * components in a single walk down.
 */
#include "gameplay/StageBounds.h"

#include "gameplay/GameDefine.h"
#include "gameplay/ObjBoard.h"
#include "gameplay/ObjPillar.h"
#include "platform/physics/Collider.h"

namespace td {

StageBounds StageBounds::Of(const SceneObject& inside)
{
    // With no parent, the given object is itself the top, and only its own tree is counted.
    const SceneObject* top = &inside;
    while (const SceneObject* parent = top->ParentObject()) top = parent;
    StageBounds b;
    top->VisitTree(true, [&b](const SceneObject& o) {
        const bool hazard = o.CompareTag(GameDefine::OBJ_TAG_SWORD);
        const bool ground = o.CompareTag(GameDefine::OBJ_TAG_GROUND);
        const bool danger = o.CompareTag(GameDefine::OBJ_TAG_PILLAR_DANGER);
        for (const auto& c : o.Components()) {
            if (!ComponentAlive(c.get())) continue;
            // Boards count whatever the tag. Tallies are per component, so an object tagged as a
            // sword with two live colliders adds 2.
            if (ComponentCast<ObjBoard>(c.get())) ++b.boards;
            else if (danger && ComponentCast<ObjPillar>(c.get())) ++b.dangerPillars;
            else if (hazard && ComponentCast<Collider>(c.get())) ++b.hazardColliders;
            else if (ground && ComponentCast<Collider>(c.get())) ++b.groundColliders;
        }
        return true;
    });
    return b;
}

} // namespace td
