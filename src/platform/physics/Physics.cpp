/*
 * Forwards static physics calls to the PhysicsWorld of whichever scene is current, looked up anew
 * on each call. Without a scene, queries find nothing and changes are dropped, while gravity and
 * layer lookups fall back to the default project settings.
 */
#include "platform/physics/Physics.h"

#include "platform/core/Scene.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/resources/ProjectSettings.h"

namespace td {

namespace {

const ProjectSettings& CurrentSettings()
{
    // Built once, on the first call, even when a scene is there to answer.
    static const ProjectSettings defaults = ProjectSettings::Default();
    Scene* s = Scene::CurrentOrNull();
    return s ? s->Settings() : defaults;
}

} // namespace

bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction queryTriggers)
{
    Scene* s = Scene::CurrentOrNull();
    // On a miss the world leaves hit as it was, so read it only after true.
    return s && s->GetSystem<PhysicsWorld>().Raycast(origin, direction, hit, maxDistance, layerMask, queryTriggers);
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction queryTriggers)
{
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance, layerMask, queryTriggers);
}

std::vector<RaycastHit> Physics::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                                            QueryTriggerInteraction queryTriggers)
{
    Scene* s = Scene::CurrentOrNull();
    if (!s) return {};
    return s->GetSystem<PhysicsWorld>().RaycastAll(origin, direction, maxDistance, layerMask, queryTriggers);
}

size_t Physics::RaycastAll(Vec3 origin, Vec3 direction, std::vector<RaycastHit>& hits, float maxDistance,
                           int layerMask, QueryTriggerInteraction queryTriggers)
{
    // Cleared before the scene check, so a kept list never shows the last call's hits when no
    // scene is left.
    hits.clear();
    Scene* s = Scene::CurrentOrNull();
    if (!s) return 0;
    s->GetSystem<PhysicsWorld>().RaycastAll(origin, direction, hits, maxDistance, layerMask, queryTriggers);
    return hits.size();
}

void Physics::ReserveRaycastHits(std::vector<RaycastHit>& hits)
{
    if (Scene* s = Scene::CurrentOrNull()) s->GetSystem<PhysicsWorld>().ReserveRaycastHits(hits);
}

void Physics::SyncTransforms()
{
    // Unlike a query's sync, this checks each live collider even when no transform has changed.
    if (Scene* s = Scene::CurrentOrNull()) s->GetSystem<PhysicsWorld>().SyncTransforms();
}

Vec3 Physics::Gravity()
{
    Scene* s = Scene::CurrentOrNull();
    // SetGravity changes the world's copy and not the settings, so the world is asked first.
    return s ? s->GetSystem<PhysicsWorld>().Gravity() : CurrentSettings().gravity;
}

void Physics::SetGravity(Vec3 g)
{
    // Wakes the bodies too; each takes the new value at the next sync.
    if (Scene* s = Scene::CurrentOrNull()) s->GetSystem<PhysicsWorld>().SetGravity(g);
}

int LayerMask::GetMask(const std::vector<std::string>& names)
{
    // With bit 31 set the int is negative; ray casts turn it back to unsigned before testing
    // layers.
    return static_cast<int>(CurrentSettings().GetMask(names));
}

int LayerMask::NameToLayer(const std::string& name) { return CurrentSettings().NameToLayer(name); }

std::string LayerMask::LayerToName(int layer) { return CurrentSettings().LayerToName(layer); }

} // namespace td
