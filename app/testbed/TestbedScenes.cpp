/*
 * Builds five small scenes for the slicer and the trigger reports and offers them as one table of
 * name, description and build function. A build function fills an empty Scene and returns; from
 * then on the components it added do the work in their updates. Each build starts with AddView,
 * which registers the materials that the objects later refer to by name. Four scenes go through
 * AddSliceShow, whose component cuts its mesh afresh on every update with a plane computed from
 * game time. The fifth drops balls through a trigger box, and each ball recolours itself from the
 * reports it gets.
 */
#include "testbed/TestbedScenes.h"

#include <cmath>
#include <memory>

#include "platform/core/MeshFilter.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "platform/slicer/MeshSlicer.h"
#include "platform/slicer/TestMeshes.h"

namespace td::testbed {

namespace {

// Renderers hold only these names, so a name used in a build function has to match one here. Zone
// is the one transparent entry, with an alpha of 0.25 so that balls inside it stay visible.
void AddMaterials()
{
    struct M {
        const char* name;
        Rgba color;
        bool transparent;
    };
    for (const M& m : {M{"Testbed/Ground", {0.55f, 0.62f, 0.5f, 1}, false}, M{"Testbed/Wood", {0.85f, 0.62f, 0.38f, 1}, false},
                       M{"Testbed/WoodCut", {0.98f, 0.86f, 0.62f, 1}, false},
                       M{"Testbed/Stone", {0.6f, 0.6f, 0.66f, 1}, false}, M{"Testbed/Cap", {0.95f, 0.3f, 0.3f, 1}, false},
                       M{"Testbed/Solid", {0.35f, 0.55f, 0.9f, 1}, false}, M{"Testbed/Zone", {0.3f, 0.6f, 1.0f, 0.25f}, true},
                       M{"Testbed/Ball", {1, 1, 1, 1}, false}}) {
        auto mat = std::make_shared<Material>(m.name, m.color);
        mat->SetTransparent(m.transparent);
        MaterialLibrary::Add(mat);
    }
}

// The part common to all scenes: materials, camera, shadow-casting light and ground. The ground
// has a mesh but no collider, so a scene with physics needs a floor of its own.
void AddView(Scene& scene, Vec3 cameraPos, Vec3 cameraEuler)
{
    AddMaterials();
    SceneObject* cam = scene.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->GetTransform().SetPosition(cameraPos);
    cam->GetTransform().SetEulerAngles(cameraEuler);
    cam->AddComponent<Camera>()->m_backgroundColor = {0.55f, 0.75f, 0.92f, 1};
    SceneObject* light = scene.CreateObject("Light");
    light->GetTransform().SetEulerAngles({50, -35, 0});
    auto* l = light->AddComponent<Light>();
    l->m_shadows = true;
    l->m_shadowStrength = 0.6f;
    SceneObject* ground = scene.CreateObject("Ground");
    ground->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Plane;
    ground->AddComponent<MeshRenderer>()->m_materialName = "Testbed/Ground";
}

// Leaves the mesh filter empty for the caller to fill. The whole and both pieces get the same pair
// of materials, and capMaterial is the one that cut faces show.
SceneObject* MeshObject(Scene& scene, const std::string& name, Transform* parent, const std::string& material,
                        const std::string& capMaterial)
{
    SceneObject* o = scene.CreateObject(name, parent);
    o->AddComponent<MeshFilter>();
    auto* r = o->AddComponent<MeshRenderer>();
    r->m_materialName = material;
    r->m_subMeshMaterials = {capMaterial};
    return o;
}

// Shows a mesh cut by a moving plane: the two pieces, capped, pushed apart along the plane's
// normal. The plane is in the object's own space.
class SliceShow : public Component {
public:
    // Each update cuts this mesh again, never the pieces of the frame before, so errors do not add
    // up over time.
    MeshData original;
    // Must be set before the first update, since calling an empty std::function throws.
    std::function<SlicePlane(double seconds)> plane;
    // How far each piece moves, so the opening is twice this: 0.25 leaves 0.5 between the cut
    // faces.
    float gap = 0.25f;
    bool cut = false;  // whether the last frame's plane crossed the mesh
    double volumeError = 0.0;  // |volume of the pieces - volume of the original|, of the last cut

    SceneObject* whole = nullptr;
    SceneObject* pieces[2] = {nullptr, nullptr};

    void OnUpdate() override
    {
        const SlicePlane p = plane(Time::GameTime());
        MeshData neg, pos;
        cut = m_slicer.Slice(original, p, 1, neg, pos);
        whole->SetActive(!cut);
        for (SceneObject* piece : pieces) piece->SetActive(cut);
        // On a miss the hidden pieces keep their old meshes and volumeError its old value.
        if (!cut) return;
        // Planes come with normals that are not unit length, and gap is a distance, so the normal
        // is scaled to 1 first. A zero normal falls back to up instead of dividing by zero.
        const float len = p.normal.Magnitude();
        const Vec3 n = len > 0 ? p.normal / len : Vec3::Up();
        pieces[0]->GetTransform().SetLocalPosition(n * -gap);
        pieces[1]->GetTransform().SetLocalPosition(n * gap);
        // Closed pieces must add up to the original, so a cap that is missing or faces the wrong
        // way shows up here. This has to run before the two meshes are moved away below.
        volumeError = std::fabs(SignedVolume(neg) + SignedVolume(pos) - SignedVolume(original));
        pieces[0]->GetComponent<MeshFilter>()->SetMesh(std::make_shared<MeshData>(std::move(neg)));
        pieces[1]->GetComponent<MeshFilter>()->SetMesh(std::make_shared<MeshData>(std::move(pos)));
    }

private:
    MeshSlicer m_slicer;
};

SliceShow* AddSliceShow(Scene& scene, const std::string& name, MeshData mesh, Vec3 at,
                        std::function<SlicePlane(double)> plane, const std::string& material,
                        const std::string& capMaterial, float gap)
{
    SceneObject* root = scene.CreateObject(name);
    root->GetTransform().SetPosition(at);
    auto* show = root->AddComponent<SliceShow>();
    show->original = std::move(mesh);
    show->plane = std::move(plane);
    show->gap = gap;
    show->whole = MeshObject(scene, "Whole", &root->GetTransform(), material, capMaterial);
    // The whole gets its own copy, because original stays behind as the source of every cut.
    show->whole->GetComponent<MeshFilter>()->SetMesh(std::make_shared<MeshData>(show->original));
    // The order matches OnUpdate: piece 0 takes the negative side of the plane, piece 1 the
    // positive side.
    show->pieces[0] = MeshObject(scene, "Below", &root->GetTransform(), material, capMaterial);
    show->pieces[1] = MeshObject(scene, "Above", &root->GetTransform(), material, capMaterial);
    return show;
}

// A blade's path: a plane through `centre` tilted about the view axis, rocking back and forth.
std::function<SlicePlane(double)> RockingPlane(Vec3 centre, float degrees, double period)
{
    // Captures by value, since the function is kept in the component long after this call. With 20
    // degrees and a period of 4, the plane is level at t = 0, tilted 20 degrees at t = 1 with
    // normal (-0.34, 0.94, 0.1), level at 2 and tilted the other way at 3. The 0.1 leans it
    // slightly in depth.
    return [=](double t) {
        const double a = degrees * Mathf::Deg2Rad * std::sin(2 * 3.14159265358979 * t / period);
        return SlicePlane{centre, {static_cast<float>(-std::sin(a)), static_cast<float>(std::cos(a)), 0.1f}};
    };
}

void BuildBoard(Scene& scene)
{
    AddView(scene, {0, 3.5f, -11}, {12, 0, 0});
    // A board of ten parts, each one cut where the blade passes.
    for (int i = 0; i < 10; ++i) {
        // Parts are 0.6 wide and 0.6 apart, so they touch and form one board from x = -3 to 3.
        const float x = -2.7f + 0.6f * static_cast<float>(i);
        MeshData part = TestMeshes::Box({-0.3f, 0, -0.25f}, {0.3f, 1.6f, 0.25f});
        // The pivot climbs from 0.5 to 0.95 along the board. A 20 degree tilt moves the cut by
        // only about 0.11 at a part's edge, so the blade stays within the 1.6 height of every
        // part.
        const float height = 0.5f + 0.05f * static_cast<float>(i);
        AddSliceShow(scene, "Part", std::move(part), {x, 0, 0}, RockingPlane({0, height, 0}, 20, 4.0), "Testbed/Wood",
                     "Testbed/WoodCut", 0.12f);
    }
}

void BuildPillar(Scene& scene)
{
    AddView(scene, {0, 2.5f, -8}, {8, 0, 0});
    MeshData pillar = TestMeshes::Cylinder(0.5f, 3.0f, 32);
    AddSliceShow(scene, "Pillar", std::move(pillar), {0, 1.5f, 0}, RockingPlane({0, 0.2f, 0}, 35, 5.0), "Testbed/Stone",
                 "Testbed/Cap", 0.2f);
}

void BuildConcave(Scene& scene)
{
    AddView(scene, {-3.2f, 3.4f, -4.6f}, {28, 35, 0});
    // Cut across its depth, the L prism's cap is the L itself: a concave outline that a convex
    // fill would get wrong at the inner corner.
    AddSliceShow(scene, "L prism", TestMeshes::LPrism(), {-1, 0.01f, -0.5f},
                 [](double t) {
                     // The normal points mostly along z and swings by up to 0.25 in x, about 14
                     // degrees either way.
                     const float tilt = 0.25f * static_cast<float>(std::sin(t * 0.8));
                     return SlicePlane{{1, 1, 0.5f}, {tilt, 0.1f, 1}};
                 },
                 "Testbed/Solid", "Testbed/Cap", 0.5f);
}

void BuildHoled(Scene& scene)
{
    AddView(scene, {0, 3, -5}, {30, 0, 0});
    // A horizontal cut through a torus gives two loops, one inside the other: the cap has a hole.
    AddSliceShow(scene, "Torus", TestMeshes::Torus(1.0f, 0.4f, 48, 24), {0, 1, 0},
                 [](double t) {
                     // Shallow enough to stay inside the tube all round: always a ring.
                     const float a = static_cast<float>(std::sin(t * 0.6)) * 0.15f;
                     // At the tube's centre line, 1.0 from the axis, the plane is off by at most
                     // 0.15 from the shift plus about 0.15 from the tilt. That 0.3 is less than
                     // the tube radius of 0.4.
                     return SlicePlane{{0, 0.15f * std::sin(static_cast<float>(t)), 0}, {std::sin(a), std::cos(a), 0}};
                 },
                 "Testbed/Solid", "Testbed/Cap", 0.3f);
}

// Paints its object by the last trigger report it had: entering, staying, leaving.
class TriggerPaint : public Component {
public:
    int enters = 0, stays = 0, exits = 0;
    void OnTriggerEnter(Collider&) override { Paint(COLOR_ENTER, enters); }
    void OnTriggerStay(Collider&) override { Paint(COLOR_STAY, stays); }
    void OnTriggerExit(Collider&) override { Paint(COLOR_EXIT, exits); }

private:
    // An object without a renderer still counts its reports.
    void Paint(Rgba c, int& count)
    {
        ++count;
        if (auto* r = Object().GetComponent<MeshRenderer>()) r->SetColor(c);
    }
};

// Drops a ball every `interval` seconds over the trigger zone, and clears balls that have lain
// on the ground long enough.
class BallRain : public Component {
public:
    float interval = 0.6f;
    float lifetime = 5.0f;
    int dropped = 0;
    void OnUpdate() override
    {
        m_wait -= Time::DeltaTime();
        if (m_wait <= 0.0f) {
            // Adding the interval instead of resetting to it keeps the overshoot: a wait of -0.01
            // becomes 0.59, so the average rate holds. The wait starts at 0, so the first ball
            // drops on the first update.
            m_wait += interval;
            Drop();
        }
        for (size_t i = 0; i < m_balls.size();) {
            m_balls[i].age += Time::DeltaTime();
            // Age runs from the drop, so the fall is included. With the defaults, 8 or 9 balls
            // exist at a time. After an erase the next ball sits at index i, which is why i does
            // not advance.
            if (m_balls[i].age > lifetime) {
                if (m_balls[i].ball) Destroy(m_balls[i].ball.Get());
                m_balls.erase(m_balls.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

private:
    void Drop()
    {
        Scene& scene = Scene::Current();
        SceneObject* b = scene.CreateObject("Ball");
        // Five x positions and three z positions repeat only after 15 drops, and all lie inside
        // the zone's outline. Drop 7 gives x = -1.2 + 0.6 * 2 = 0 and z = 0.3 * 1 - 0.3 = 0.
        const float x = -1.2f + 0.6f * static_cast<float>(dropped % 5);
        b->GetTransform().SetPosition({x, 5.5f, 0.3f * static_cast<float>(dropped % 3) - 0.3f});
        b->GetTransform().SetLocalScale({0.4f, 0.4f, 0.4f});
        b->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Sphere;
        b->AddComponent<MeshRenderer>()->m_materialName = "Testbed/Ball";
        b->GetComponent<MeshRenderer>()->SetColor(COLOR_OUTSIDE);
        b->AddComponent<SphereCollider>();
        b->AddComponent<Rigidbody>();
        b->AddComponent<TriggerPaint>();
        m_balls.push_back({Ref<SceneObject>(b), 0.0f});
        ++dropped;
    }

    struct Ball {
        Ref<SceneObject> ball;
        float age;
    };
    std::vector<Ball> m_balls;
    float m_wait = 0.0f;
};

void BuildTriggers(Scene& scene)
{
    AddView(scene, {0, 3.5f, -7}, {15, 0, 0});
    // An unseen box for the balls to land on, with its top at y = 0 where the visible ground lies.
    SceneObject* floor = scene.CreateObject("Floor");
    floor->GetTransform().SetPosition({0, -0.5f, 0});
    floor->GetTransform().SetLocalScale({10, 1, 10});
    floor->AddComponent<BoxCollider>();
    SceneObject* zone = scene.CreateObject("Zone");
    zone->GetTransform().SetPosition({0, 2.5f, 0});
    zone->GetTransform().SetLocalScale({4, 1.2f, 2});
    zone->AddComponent<MeshFilter>()->m_primitive = PrimitiveType::Box;
    auto* zr = zone->AddComponent<MeshRenderer>();
    zr->m_materialName = "Testbed/Zone";
    // A see-through box should not darken the floor below it.
    zr->m_castShadows = false;
    zone->AddComponent<BoxCollider>()->SetTrigger(true);
    scene.CreateObject("Rain")->AddComponent<BallRain>();
}

} // namespace

const std::vector<SceneEntry>& Scenes()
{
    // Built on the first call and kept for the whole run, so callers may hold the reference. The
    // order sets the digit keys and the arrow order, and the name is what --scene is matched
    // against.
    static const std::vector<SceneEntry> scenes = {
        {"board", "a board of ten parts, each cut where a rocking blade passes; cut faces lighter", BuildBoard},
        {"pillar", "a pillar cut by a steep rocking plane; red cap on both pieces", BuildPillar},
        {"concave", "an L prism cut across its depth: the cap keeps the L's inner corner", BuildConcave},
        {"holed", "a torus: the cap is a ring with a hole, never a filled disc", BuildHoled},
        {"triggers", "balls fall through a trigger box: green entering, yellow inside, red after leaving",
         BuildTriggers},
    };
    return scenes;
}

} // namespace td::testbed
