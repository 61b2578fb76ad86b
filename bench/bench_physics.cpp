// One physics step of a stage-sized scene: a runner body with trigger sensors moving along a
// course of about 200 static colliders, with 20 loose pieces tumbling on the ground.

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/core/MeshFilter.h"
#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

using namespace td;

namespace {

// Both benchmarks build their own copy of this scene in the constructor. `runner` is a borrowed
// pointer to a component living in `scene`, so it must not be used after the Stage is gone.
struct Stage {
    Scene scene;
    Rigidbody* runner = nullptr;

    Stage()
    {
        auto box = MakePrimitive(PrimitiveType::Box);
        for (int i = 0; i < 200; ++i) {
            SceneObject* o = scene.CreateObject("Course");
            // Objects stand 2 apart, from z = 0 to 398, and `i % 4` repeats four kinds, so one
            // kind recurs every 8 units.
            float z = static_cast<float>(i) * 2.0f;
            if (i % 4 == 0) {
                o->GetTransform().SetPosition({0, -0.5f, z});
                // Centre y -0.5 with height 1 puts the top face at y = 0, the level the other
                // heights are measured from.
                o->AddComponent<BoxCollider>()->m_size = {6, 1, 2};  // ground segment
            } else if (i % 4 == 1) {
                o->GetTransform().SetPosition({-1.5f, 1, z});
                o->AddComponent<BoxCollider>()->m_size = {0.4f, 2, 0.4f};  // pillar
            } else if (i % 4 == 2) {
                o->GetTransform().SetPosition({1.5f, 1.2f, z});
                o->GetTransform().SetLocalScale({1.5f, 0.1f, 0.8f});
                o->AddComponent<MeshFilter>()->SetMesh(box);
                o->AddComponent<MeshCollider>()->SetConvex(true);  // board
            } else {
                o->GetTransform().SetPosition({0, 0.5f, z + 0.5f});
                o->AddComponent<BoxCollider>()->SetTrigger(true);  // pickup zone
            }
        }
        for (int i = 0; i < 20; ++i) {
            SceneObject* o = scene.CreateObject("Piece");
            // Four layers of five: `i % 5` picks the column and the integer division `i / 5` the
            // layer. Piece 7 gets x = -2.0 + 0.4 = -1.6 and y = 0.4 + 0.5 = 0.9.
            o->GetTransform().SetPosition({-2.0f + 0.2f * static_cast<float>(i % 5), 0.4f + 0.5f * static_cast<float>(i / 5), 4.0f});
            o->GetTransform().SetLocalScale({0.6f, 0.2f, 0.4f});
            o->AddComponent<MeshFilter>()->SetMesh(box);
            o->AddComponent<MeshCollider>()->SetConvex(true);
            o->AddComponent<Rigidbody>()->SetAngularVelocity({1, 2, 0.5f});
        }
        SceneObject* r = scene.CreateObject("Runner");
        r->GetTransform().SetPosition({0, 0.05f, 0});
        auto* cap = r->AddComponent<CapsuleCollider>();
        cap->m_radius = 0.25f;
        cap->m_height = 1.0f;
        // Half the height, so the transform's origin lies at the runner's feet rather than its
        // middle.
        cap->m_center = {0, 0.5f, 0};
        runner = r->AddComponent<Rigidbody>();
        // Contacts can push the capsule but not tip it over.
        runner->SetConstraints(RigidbodyConstraints::FreezeRotation);
        // Both triggers are children of the runner without a Rigidbody of their own, so they
        // follow its transform.
        SceneObject* body = scene.CreateObject("Sensor", &r->GetTransform());
        auto* s = body->AddComponent<BoxCollider>();
        s->SetTrigger(true);
        s->m_size = {0.5f, 0.8f, 0.5f};
        s->m_center = {0, 0.6f, 0};
        SceneObject* foot = scene.CreateObject("Foot", &r->GetTransform());
        auto* f = foot->AddComponent<BoxCollider>();
        f->SetTrigger(true);
        f->m_size = {0.3f, 0.1f, 0.3f};
    }
};

void BM_PhysicsStep(benchmark::State& state)
{
    Stage stage;
    PhysicsWorld& world = stage.scene.GetSystem<PhysicsWorld>();
    const float dt = 1.0f / 60.0f;
    for (int i = 0; i < 30; ++i) world.OnFixedStep(dt);  // let the pieces land
    int steps = 0;
    for (auto _ : state) {
        // Only x and z are overwritten; y is carried over so that falling keeps building up
        // between steps. At 6 units per second a step advances 0.1.
        Vec3 v = stage.runner->Velocity();
        stage.runner->SetVelocity({0, v.y, 6.0f});
        world.OnFixedStep(dt);
        // Keep the runner on the course: back to the start when it reaches the end.
        if (++steps % 60 == 0 && stage.runner->Position().z > 380.0f)
            stage.runner->GetTransform().SetPosition({0, 0.05f, 0});
    }
    state.counters["colliders"] = world.ColliderCount();
    state.counters["bodies"] = world.BodyCount();
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

void BM_RaycastAll(benchmark::State& state)
{
    Stage stage;
    PhysicsWorld& world = stage.scene.GetSystem<PhysicsWorld>();
    // Stepped once outside the timed loop, so each iteration queries the same unmoving world.
    world.OnFixedStep(1.0f / 60.0f);
    for (auto _ : state) {
        // The ray ends at z = 10, so it passes only the first few course objects; the rest are
        // there to be ruled out.
        auto hits = Physics::RaycastAll({0, 1, 0}, {0, 0, 1}, 10.0f);
        // Nothing else reads the hits, and without this the compiler could drop work whose result
        // goes unused.
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_RaycastAll)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines `main`, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
