/*
 * On start, visits the mesh renderers under its object and leaves alone those that already have a
 * mesh collider, convex or not.
 */
#include "gameplay/SetupMeshCollider.h"

#include "platform/physics/Collider.h"
#include "platform/render/Renderer.h"

namespace td {

TD_REGISTER_COMPONENT(SetupMeshCollider)

void SetupMeshCollider::OnStart()
{
    for (MeshRenderer* r : Object().GetComponentsInChildren<MeshRenderer>()) {
        SceneObject& o = r->Object();
        if (o.GetComponent<MeshCollider>()) continue;
        o.AddComponent<MeshCollider>()->SetConvex(true);
    }
}

} // namespace td
