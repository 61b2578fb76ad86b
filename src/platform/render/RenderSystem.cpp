#include "platform/render/RenderSystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/MeshFilter.h"
#include "platform/resources/AssetFiles.h"
#include "platform/resources/ProjectSettings.h"
#include "platform/resources/Reachable.h"
#include "platform/resources/Reflect.h"
#include "platform/render/Camera.h"
#include "platform/render/Font.h"
#include "platform/render/Gltf.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "platform/render/gl/GlBackend.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"

namespace td {

namespace {

constexpr int SHADOW_MAP_SIZE = 2048;
// Casters up to this far toward the light from the shadowed area still throw their shadow in.
constexpr float SHADOW_CASTER_REACH = 60.0f;

struct Sphere {
    Vec3 centre;
    float radius = 0.0f;
};

// FrustumPlanes gives n unit length, so Distance is in world units there: positive inside,
// negative outside.
struct Plane {
    Vec3 n;
    float d = 0.0f;
    float Distance(Vec3 p) const { return Vec3::Dot(n, p) + d; }
};

// The six planes of a view-projection's clip volume (GL's -w..w depth), normals pointing in.
std::array<Plane, 6> FrustumPlanes(const Mat4& m)
{
    std::array<Plane, 6> out;
    auto row = [&](int r) { return std::array<float, 4>{m.At(r, 0), m.At(r, 1), m.At(r, 2), m.At(r, 3)}; };
    const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // A point is inside when -w <= x <= w. So w + x >= 0 gives one side plane as row 3 plus row 0,
    // and w - x >= 0 the opposite one as row 3 minus row 0; y and z work the same way.
    const std::array<std::array<float, 4>, 6> rows = {{
        {r3[0] + r0[0], r3[1] + r0[1], r3[2] + r0[2], r3[3] + r0[3]},
        {r3[0] - r0[0], r3[1] - r0[1], r3[2] - r0[2], r3[3] - r0[3]},
        {r3[0] + r1[0], r3[1] + r1[1], r3[2] + r1[2], r3[3] + r1[3]},
        {r3[0] - r1[0], r3[1] - r1[1], r3[2] - r1[2], r3[3] - r1[3]},
        {r3[0] + r2[0], r3[1] + r2[1], r3[2] + r2[2], r3[3] + r2[3]},
        {r3[0] - r2[0], r3[1] - r2[1], r3[2] - r2[2], r3[3] - r2[3]},
    }};
    for (size_t i = 0; i < 6; ++i) {
        Vec3 n{rows[i][0], rows[i][1], rows[i][2]};
        float len = n.Magnitude();
        // A row without a direction would divide by nearly zero; a length of 1 keeps the plane
        // finite.
        if (len < 1e-12f) len = 1.0f;
        out[i] = {n / len, rows[i][3] / len};
    }
    return out;
}

// A sphere wholly behind one plane is out. Near a corner of the volume a sphere can pass although
// it lies outside, which costs a draw but loses nothing visible.
bool SphereVisible(const std::array<Plane, 6>& planes, const Sphere& s)
{
    for (const Plane& p : planes)
        if (p.Distance(s.centre) < -s.radius) return false;
    return true;
}

// The longest axis of the matrix, so a sphere still encloses an unevenly scaled mesh: with scale
// (1, 3, 2) a radius of 0.5 becomes 1.5.
float MaxScale(const Mat4& m)
{
    auto col = [&](int c) { return Vec3{m.At(0, c), m.At(1, c), m.At(2, c)}.Magnitude(); };
    return std::max({col(0), col(1), col(2)});
}

Rgba Multiply(Rgba a, Rgba b) { return a * b; }

// The final colour counts as well as the flag, so an opaque material whose renderer fades to alpha
// 0.5 moves to the blended list.
bool Transparent(const Material& m, Rgba color) { return m.Transparent() || color.a < 0.999f; }

} // namespace

namespace {
// Compares pointers, not contents: two equal copies of a mesh or material do not share a draw
// call.
bool SameRun(const MeshItem& a, const MeshItem& b, bool anyMaterial)
{
    return a.mesh == b.mesh && a.subMesh == b.subMesh && (anyMaterial || a.material == b.material);
}

// NaN depths sort as far away, so the sort keys stay a strict order.
float DepthKey(float d) { return d == d ? d : std::numeric_limits<float>::infinity(); }

// Room the frame's lists start with (see the constructor and Gather).
constexpr size_t PARTICLE_QUAD_ROOM = 1024;
constexpr size_t PARTICLE_BATCH_ROOM = 64;
constexpr size_t TRANSPARENT_ROOM = 128;
// A view's mesh lists: the busiest stage draws about 130 opaque meshes and 110 shadow casters at
// once, with cut pieces, and under 30 blended ones (a mesh item is about 150 bytes).
constexpr size_t OPAQUE_ROOM = 256;
constexpr size_t CASTER_ROOM = 256;
constexpr size_t BLENDED_MESH_ROOM = 64;

// Clears a view's lists for a new frame; their storage stays for the next.
void ResetView(CameraView& v)
{
    v.opaque.clear();
    v.transparentMeshes.clear();
    v.particles.clear();
    v.casters.clear();
    v.transparentOrder.clear();
    v.shadows = false;
    v.clearColor = true;
}
} // namespace

// Counts neighbours that can share a call, so the order of the list matters: A A B A gives 3, the
// same items sorted as A A A B give 2.
size_t InstanceRunCount(const std::vector<MeshItem>& items, bool anyMaterial)
{
    size_t runs = 0;
    for (size_t i = 0, first = 0; i < items.size(); ++i)
        if (runs == 0 || !SameRun(items[first], items[i], anyMaterial)) {
            ++runs;
            first = i;
        }
    return runs;
}

// A missing mesh or a sub-mesh index out of range counts as 0. Three indices make a triangle, so
// 36 indices give 12.
int MeshItem::TriangleCount() const
{
    if (!mesh || subMesh < 0 || static_cast<size_t>(subMesh) >= mesh->subMeshes.size()) return 0;
    return static_cast<int>(mesh->subMeshes[static_cast<size_t>(subMesh)].size() / 3);
}

// Each run is the index of its first item and a length: A A B A becomes {0, 2}, {2, 1}, {3, 1}.
// Runs cover the list in order without gaps, which DropFarthestRuns relies on.
std::vector<DrawRun> InstanceRuns(const std::vector<MeshItem>& items, bool anyMaterial)
{
    std::vector<DrawRun> runs;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!runs.empty()) {
            const MeshItem& a = items[runs.back().first];
            const MeshItem& b = items[i];
            if (SameRun(a, b, anyMaterial)) {
                ++runs.back().count;
                continue;
            }
        }
        runs.push_back({i, 1});
    }
    return runs;
}

namespace {

// InstanceRuns(items).size() without building the list: this runs every frame.
int RunCount(const std::vector<MeshItem>& items, bool anyMaterial)
{
    int n = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const MeshItem& b = items[i];
        if (i > 0) {
            // Looking at the previous item is enough: within a run each item equals its neighbour,
            // so it equals the first one too.
            const MeshItem& a = items[i - 1];
            if (a.mesh == b.mesh && a.subMesh == b.subMesh && (anyMaterial || a.material == b.material)) continue;
        }
        ++n;
    }
    return n;
}

// Leaves out whole draw runs of `items`, the farthest first (by their nearest member), until
// `over` is used up.
void DropFarthestRuns(std::vector<MeshItem>& items, bool anyMaterial, int& over)
{
    // `over` is shared by the caller across lists and views; once it reaches zero the later calls
    // do nothing.
    if (over <= 0 || items.empty()) return;
    const std::vector<DrawRun> runs = InstanceRuns(items, anyMaterial);
    std::vector<float> nearest(runs.size());
    std::vector<size_t> order(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        order[r] = r;
        // A run is as near as its nearest member, so one close instance protects the whole run,
        // however far away the others are.
        nearest[r] = items[runs[r].first].depth;
        for (size_t i = runs[r].first; i < runs[r].first + runs[r].count; ++i) nearest[r] = std::min(nearest[r], items[i].depth);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return nearest[a] > nearest[b]; });
    std::vector<char> drop(runs.size(), 0);
    // A run is one draw call, so each one dropped takes 1 off `over`. With nearest depths 5, 30
    // and 12 and `over` at 2, the runs at 30 and 12 go.
    for (size_t k = 0; k < order.size() && over > 0; ++k, --over) drop[order[k]] = 1;
    std::vector<MeshItem> kept;
    kept.reserve(items.size());
    // The kept runs are copied in their old order, not the order by distance, so the list stays
    // sorted for instancing.
    for (size_t r = 0; r < runs.size(); ++r)
        if (!drop[r])
            for (size_t i = runs[r].first; i < runs[r].first + runs[r].count; ++i) kept.push_back(std::move(items[i]));
    items = std::move(kept);
}

} // namespace

void FitDrawCallBudget(RenderFrame& frame, int budget)
{
    // A budget of zero or less means no limit.
    if (budget <= 0) return;
    // Must count as CountFrame does: one call for each screen batch, shadow run, opaque run,
    // transparent mesh and particle batch.
    int calls = static_cast<int>(frame.screenBatches.size());
    for (const CameraView& v : frame.views)
        calls += (v.shadows ? RunCount(v.casters, true) : 0) + RunCount(v.opaque, false) +
                 static_cast<int>(v.transparentMeshes.size() + v.particles.size());
    // For example 130 calls against a budget of 100 leave 30 runs to drop, shadow casters of each
    // view first, then opaque runs. Blended meshes, particles and UI are not touched, so a frame
    // made mostly of those can stay over budget.
    int over = calls - budget;
    if (over <= 0) return;
    // A missing far shadow shows least, then a missing far piece; what is near the camera (the
    // runner, what it is about to cut) stays to the last.
    for (CameraView& v : frame.views)
        if (v.shadows) DropFarthestRuns(v.casters, true, over);
    for (CameraView& v : frame.views) DropFarthestRuns(v.opaque, false, over);
}

void CountFrame(const RenderFrame& frame, FrameStats& stats)
{
    // Just these four counters start afresh; the timings and the mesh counts in `stats` pass
    // through unchanged.
    stats.drawCalls = stats.triangles = stats.shadowDrawCalls = stats.uiQuads = 0;
    for (const CameraView& v : frame.views) {
        if (v.shadows) {
            stats.shadowDrawCalls += static_cast<int>(InstanceRunCount(v.casters, true));
            for (const MeshItem& m : v.casters) stats.triangles += m.TriangleCount();
        }
        stats.drawCalls += static_cast<int>(InstanceRunCount(v.opaque, false));
        for (const MeshItem& m : v.opaque) stats.triangles += m.TriangleCount();
        for (const MeshItem& m : v.transparentMeshes) {
            ++stats.drawCalls;
            stats.triangles += m.TriangleCount();
        }
        for (const SpriteBatch& b : v.particles) {
            ++stats.drawCalls;
            // A quad is two triangles.
            stats.triangles += static_cast<int>(b.quadCount * 2);
        }
    }
    for (const SpriteBatch& b : frame.screenBatches) {
        ++stats.drawCalls;
        stats.triangles += static_cast<int>(b.quadCount * 2);
        stats.uiQuads += static_cast<int>(b.quadCount);
    }
    // Shadow calls are kept apart until here, then included in the total, so drawCalls already
    // contains shadowDrawCalls.
    stats.drawCalls += stats.shadowDrawCalls;
}

namespace {

// Stands in whenever no window is attached, so m_backend is not null and a run without a GPU still
// yields draw and triangle counts.
class NullBackend : public RenderBackend {
public:
    bool HasGpu() const override { return false; }
    void Draw(const RenderFrame& frame, FrameStats& stats) override { CountFrame(frame, stats); }
    bool ReadPixels(const IntRect&, Bitmap&) override { return false; }
};

} // namespace

struct RenderSystem::Caches {
    struct BoundsEntry {
        std::weak_ptr<const MeshData> mesh;
        Sphere sphere;
        int64_t lastFrame = 0;
    };
    std::unordered_map<const MeshData*, BoundsEntry> bounds;
    int64_t frame = 0;
    bool fontFrameBegun = false;
    // Image sprites by path; null remembers a path that did not load, so it is reported once.
    std::unordered_map<std::string, std::shared_ptr<Texture>> sprites;
    VertexHelper vertexHelper;
    std::shared_ptr<MeshData> warmUpMesh;  // what the warm-up draws each material's states with
    // Texts found in components' settings and whether a material file has that name; as long as
    // the assets read are the same (a few hundred short names).
    std::unordered_map<std::string, bool> materialNames;
    unsigned materialNamesGeneration = AssetFiles::Generation();

    std::unordered_map<std::string, bool>& MaterialNames()
    {
        if (materialNamesGeneration != AssetFiles::Generation()) {
            materialNames.clear();
            materialNamesGeneration = AssetFiles::Generation();
        }
        return materialNames;
    }

    std::shared_ptr<Texture> Sprite(const std::string& path)
    {
        auto it = sprites.find(path);
        if (it != sprites.end()) return it->second;
        auto tex = Resources::Load<Texture>(path);
        sprites[path] = tex;
        return tex;
    }

    // A sphere in the mesh's own space, worked out once for each mesh object and then reused. It
    // presumes that the positions stay as they were when the mesh was first drawn.
    Sphere BoundsOf(const std::shared_ptr<const MeshData>& mesh)
    {
        auto it = bounds.find(mesh.get());
        // The address may have been freed and reused by another mesh: check it is the same one.
        if (it != bounds.end() && !it->second.mesh.expired() && it->second.mesh.lock() == mesh) {
            // Marks the entry as in use, which keeps Sweep from removing it.
            it->second.lastFrame = frame;
            return it->second.sphere;
        }
        // The limits start the wrong way round, so the first vertex replaces both.
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const Vec3& p : mesh->positions) {
            lo = Vec3::Min(lo, p);
            hi = Vec3::Max(hi, p);
        }
        Sphere s;
        if (!mesh->positions.empty()) {
            s.centre = (lo + hi) * 0.5f;
            // Half the diagonal of the box: corners at -1 and 1 on each axis give a radius of
            // about 1.73.
            s.radius = ((hi - lo) * 0.5f).Magnitude();
        }
        bounds[mesh.get()] = {mesh, s, frame};
        return s;
    }

    void Sweep()
    {
        // Runs on one frame in 120 and removes bounds whose mesh is gone or was not asked for in
        // more than 240 frames. A mesh that returns later is simply measured again.
        if (++frame % 120 != 0) return;
        for (auto it = bounds.begin(); it != bounds.end();)
            it = it->second.mesh.expired() || frame - it->second.lastFrame > 240 ? bounds.erase(it) : std::next(it);
    }
};

RenderSystem::RenderSystem(Scene& scene)
    : m_scene(scene), m_backend(std::make_unique<NullBackend>()), m_caches(std::make_unique<Caches>())
{
    // Room for a busy stage's particle quads (the stages reach about 360 at once), so running
    // frames do not grow the list each time more sparks are alive than before.
    m_frame.worldSprites.reserve(4 * PARTICLE_QUAD_ROOM);
    // A soft round spot: what particles without a texture of their own look like.
    const int n = 64;
    std::vector<uint8_t> px(static_cast<size_t>(n * n * 4));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f) / n * 2.0f - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / n * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = Mathf::Clamp01((1.0f - r) * 2.5f);
            const size_t i = static_cast<size_t>((y * n + x) * 4);
            px[i] = px[i + 1] = px[i + 2] = 255;
            px[i + 3] = static_cast<uint8_t>(std::lround(a * a * 255.0f));
        }
    m_particleTexture = std::make_shared<Texture>(n, n, std::move(px));
    m_particleTexture->SetWrap(TextureWrap::Clamp);
}

// Defined here because Caches is complete only in this file, and the unique_ptr needs the full
// type to delete it.
RenderSystem::~RenderSystem() = default;

// If the GL back end cannot be made, the present one stays in place and `error` comes from
// CreateGlBackend. The window is kept as a plain pointer, so call DetachWindow before the window
// goes away.
bool RenderSystem::AttachWindow(GameWindow& window, std::string& error)
{
    window.MakeCurrent();
    auto gl = CreateGlBackend(error);
    if (!gl) return false;
    m_backend = std::move(gl);
    m_window = &window;
    // Sets the screen size at once, so code that runs before the next frame begins already sees
    // the window's picture.
    OnFrameBegin();
    return true;
}

void RenderSystem::DetachWindow()
{
    // GL objects go with the back end, while the window's context is still current.
    if (m_window) m_window->MakeCurrent();
    m_backend = std::make_unique<NullBackend>();
    m_window = nullptr;
}

// Rebuilds the back end on the window's current context. Without a window there is nothing to
// rebuild, which counts as success. If attaching fails, the system is left with no window and the
// counting back end.
bool RenderSystem::ReloadGpuResources(std::string& error)
{
    if (!m_window) return true;
    GameWindow& window = *m_window;
    // Comes before the old back end is destroyed, because its GL objects must be given up, not
    // deleted, once their context has been replaced.
    m_backend->ForgetGpuObjects();
    m_backend = std::make_unique<NullBackend>();
    m_window = nullptr;
    window.AdoptCurrentContext();
    if (!AttachWindow(window, error)) return false;
    // The game goes on where it was: what it shows is built again before its next picture.
    WarmUp();
    return true;
}

bool RenderSystem::HasGpu() const { return m_backend->HasGpu(); }

void RenderSystem::SetNullTargetSize(int width, int height)
{
    // At least one pixel each way, as the letterbox is computed from this size.
    m_nullWidth = std::max(width, 1);
    m_nullHeight = std::max(height, 1);
}

// Without a window the screen size is left as it was set elsewhere.
void RenderSystem::OnFrameBegin()
{
    // Game code converts touches and world points with the picture's real size.
    if (m_window) {
        const IntRect pic = m_window->GamePicture();
        Screen::SetSize({static_cast<float>(pic.width), static_cast<float>(pic.height)});
    }
}

void RenderSystem::OnFrameEnd() { Render(); }

// Frame time runs from the start of one Render to the start of the next, so it includes the game's
// own work; renderMs covers this call alone.
void RenderSystem::Render()
{
    const auto start = std::chrono::steady_clock::now();
    if (m_hasLastFrameTime) {
        m_stats.frameMs = std::chrono::duration<double, std::milli>(start - m_lastFrameTime).count();
        // The first sample is taken whole, later ones weigh a tenth: 16 ms followed by a frame of
        // 26 ms gives 17 ms.
        m_smoothedFrameMs = m_smoothedFrameMs <= 0.0 ? m_stats.frameMs : m_smoothedFrameMs * 0.9 + m_stats.frameMs * 0.1;
    }
    m_lastFrameTime = start;
    m_hasLastFrameTime = true;

    Gather();
    // The back end works on a copy, and just its counters are taken back below, so it cannot
    // disturb the timings.
    FrameStats counts = m_stats;
    if (m_drawing) m_backend->Draw(m_frame, counts);
    else CountFrame(m_frame, counts);
    m_stats.drawCalls = counts.drawCalls;
    m_stats.triangles = counts.triangles;
    m_stats.shadowDrawCalls = counts.shadowDrawCalls;
    m_stats.uiQuads = counts.uiQuads;
    m_stats.meshesDrawn = counts.meshesDrawn;
    m_stats.meshesCulled = counts.meshesCulled;
    m_stats.renderMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m_caches->Sweep();
}

namespace {

// Every kind of draw a scene can come to after its first frame: the materials its meshes may draw
// with (cut faces and fades included), its particles' looks and its UI textures, found on its
// objects, active or not, and on the templates its components can copy into it (effects, pieces).
// The walk looks up each renderer's material and reads each material named, which is all
// ResolveMaterials wants of it.
class LaterDraws : public ReachableWalk {
public:
    // `isMaterial` remembers, from walk to walk, which texts name a material file.
    LaterDraws(std::shared_ptr<Texture> particleTexture, std::unordered_map<std::string, bool>& isMaterial)
        : m_particleTexture(std::move(particleTexture)), m_isMaterial(isMaterial)
    {
    }

    std::vector<std::shared_ptr<Material>> materials;  // for meshes
    std::vector<std::pair<std::shared_ptr<Texture>, bool>> particles;  // texture, additive
    std::vector<std::string> sprites;  // UI image paths
    bool text = false;

private:
    void OnObject(const SceneObject& o, const Template*) override
    {
        const bool particleSystem = o.GetComponent<ParticleSystem>() != nullptr;
        for (const auto& c : o.Components()) {
            if (!c) continue;
            if (auto* r = dynamic_cast<const Renderer*>(c.get())) {
                if (particleSystem) {
                    std::shared_ptr<Texture> tex = m_particleTexture;
                    bool additive = false;
                    if (!r->MaterialName().empty()) {
                        auto mat = MaterialLibrary::Get(r->MaterialName());
                        if (mat->MainTexture()) tex = mat->MainTexture();
                        additive = mat->Additive();
                    }
                    AddParticle(tex, additive);
                    continue;
                }
                if (r->HasMaterial()) AddMaterial(r->SharedMaterial());
                if (auto* mr = dynamic_cast<const MeshRenderer*>(r))
                    for (const std::string& name : mr->m_subMeshMaterials)
                        if (!name.empty()) AddMaterial(MaterialLibrary::Get(name));
                continue;
            }
            if (auto* img = dynamic_cast<const Image*>(c.get()); img && !img->Sprite().empty()) AddSprite(img->Sprite());
            if (dynamic_cast<const Text*>(c.get())) text = true;
        }
        // Particle systems without a renderer draw the soft spot, blended.
        if (particleSystem && !o.GetComponent<Renderer>()) AddParticle(m_particleTexture, false);
    }

    // A renderer's own material is taken above; the other components' settings name templates it
    // can copy in (walked in turn) and materials, which a text setting names when a material file
    // of that name exists (the slicer's cut faces).
    bool ReadSettings(const Component& c) override { return dynamic_cast<const Renderer*>(&c) == nullptr; }
    void OnText(const std::string& name) override
    {
        if (IsMaterial(name)) AddMaterial(MaterialLibrary::Get(name));
    }

    bool IsMaterial(const std::string& name)
    {
        if (name.empty()) return false;
        auto it = m_isMaterial.find(name);
        if (it == m_isMaterial.end()) it = m_isMaterial.emplace(name, MaterialLibrary::Exists(name)).first;
        return it->second;
    }

    void AddMaterial(const std::shared_ptr<td::Material>& m)
    {
        if (m && m_materials.insert(m.get()).second) materials.push_back(m);
    }
    void AddParticle(const std::shared_ptr<Texture>& tex, bool additive)
    {
        for (const auto& [t, a] : particles)
            if (t == tex && a == additive) return;
        particles.emplace_back(tex, additive);
    }
    void AddSprite(const std::string& path)
    {
        if (std::find(sprites.begin(), sprites.end(), path) == sprites.end()) sprites.push_back(path);
    }

    std::shared_ptr<Texture> m_particleTexture;
    std::unordered_set<const td::Material*> m_materials;
    std::unordered_map<std::string, bool>& m_isMaterial;
};

} // namespace

void RenderSystem::ResolveMaterials()
{
    LaterDraws found(m_particleTexture, m_caches->MaterialNames());
    found.Walk(m_scene);
    // The UI's images as well: an image shown later reads no file in its first frame.
    for (const std::string& path : found.sprites) m_caches->Sprite(path);
}

void RenderSystem::WarmUp(bool laterDraws)
{
    if (!m_backend->HasGpu()) return;
    Gather();
    m_backend->WarmUp(m_frame);
    if (laterDraws) m_backend->WarmUp(LaterFrame());
}

RenderFrame RenderSystem::LaterFrame()
{
    LaterDraws found(m_particleTexture, m_caches->MaterialNames());
    found.Walk(m_scene);

    // One stand-in of each: a single triangle drawn with each material, opaque and blended (a
    // renderer's tint can fade any material), a quad of each particle look, one of each UI texture.
    if (!m_caches->warmUpMesh) {
        auto mesh = std::make_shared<MeshData>();
        mesh->name = "warm-up triangle";
        mesh->positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
        mesh->normals = {Vec3::Up(), Vec3::Up(), Vec3::Up()};
        mesh->uvs = {{0, 0}, {0, 1}, {1, 0}};
        mesh->subMeshes = {{0, 1, 2}};
        m_caches->warmUpMesh = mesh;
    }
    RenderFrame f;
    f.targetWidth = m_frame.targetWidth;
    f.targetHeight = m_frame.targetHeight;
    f.picture = m_frame.picture;
    f.light = m_frame.light;
    CameraView& v = f.views.emplace_back();
    if (!m_frame.views.empty()) {
        v.view = m_frame.views.front().view;
        v.projection = m_frame.views.front().projection;
    }
    for (const auto& m : found.materials) {
        MeshItem item;
        item.mesh = m_caches->warmUpMesh;
        item.material = m;
        item.color = m->Color();
        if (!m->Transparent()) v.opaque.push_back(item);
        v.transparentMeshes.push_back(item);
    }
    // The shadow pass too, should the first frame have had none.
    bool shadowLight = false;
    m_scene.ForEachObjectOfType<Light>(true, [&](Light& l) { shadowLight = shadowLight || l.m_shadows; });
    if (shadowLight && !v.opaque.empty()) {
        v.shadows = true;
        v.casters.push_back(v.opaque.front());
    }
    const SpriteVertex corner{};
    for (const auto& [tex, additive] : found.particles) {
        SpriteBatch b;
        b.texture = tex;
        b.additive = additive;
        b.firstQuad = f.worldSprites.size() / 4;
        b.quadCount = 1;
        f.worldSprites.insert(f.worldSprites.end(), 4, corner);
        v.particles.push_back(b);
    }
    for (size_t i = 0; i < v.transparentMeshes.size(); ++i) v.transparentOrder.push_back({false, i});
    for (size_t i = 0; i < v.particles.size(); ++i) v.transparentOrder.push_back({true, i});

    std::vector<std::shared_ptr<Texture>> screen = {nullptr};
    if (std::shared_ptr<Font> font = Font::Default(); font && found.text) screen.push_back(font->Atlas());
    for (const std::string& path : found.sprites)
        if (auto tex = m_caches->Sprite(path)) screen.push_back(tex);
    for (const auto& tex : screen) {
        SpriteBatch b;
        b.texture = tex;
        b.firstQuad = f.screenSprites.size() / 4;
        b.quadCount = 1;
        f.screenSprites.insert(f.screenSprites.end(), 4, corner);
        f.screenBatches.push_back(b);
    }
    return f;
}

void RenderSystem::Gather()
{
    RenderFrame& f = m_frame;
    size_t viewsUsed = 0;
    f.worldSprites.clear();
    f.screenSprites.clear();
    f.screenBatches.clear();
    m_caches->fontFrameBegun = false;
    if (m_window) {
        f.targetWidth = m_window->DrawableWidth();
        f.targetHeight = m_window->DrawableHeight();
    } else {
        f.targetWidth = m_nullWidth;
        f.targetHeight = m_nullHeight;
    }
    f.picture = LetterboxRect(f.targetWidth, f.targetHeight);
    f.light = LightSetup::Resolve();
    m_stats.meshesDrawn = m_stats.meshesCulled = 0;
    if (f.picture.width <= 0) {  // minimised: nothing to draw into
        f.views.clear();
        return;
    }

    std::vector<Camera*>& cameras = m_cameras;
    cameras.clear();
    m_scene.ForEachObjectOfType<Camera>(false, [&](Camera& c) {
        if (c.Enabled()) cameras.push_back(&c);
    });
    // By depth, keeping the scene's order among equals (a stable insertion sort: a handful of cameras).
    for (size_t i = 1; i < cameras.size(); ++i)
        for (size_t j = i; j > 0 && cameras[j]->m_depth < cameras[j - 1]->m_depth; --j) std::swap(cameras[j], cameras[j - 1]);
    const Vec2 pictureSize{static_cast<float>(f.picture.width), static_cast<float>(f.picture.height)};
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (viewsUsed == f.views.size()) {
            // Likewise for a view's mesh lists, its particle batches and its far-to-near list
            // (about 35 and 60 at most).
            CameraView& added = f.views.emplace_back();
            added.opaque.reserve(OPAQUE_ROOM);
            added.casters.reserve(CASTER_ROOM);
            added.transparentMeshes.reserve(BLENDED_MESH_ROOM);
            added.particles.reserve(PARTICLE_BATCH_ROOM);
            added.transparentOrder.reserve(TRANSPARENT_ROOM);
        }
        CameraView& view = f.views[viewsUsed++];
        ResetView(view);
        view.clearColor = i == 0;
        GatherView(view, *cameras[i], pictureSize);
    }
    f.views.erase(f.views.begin() + static_cast<std::ptrdiff_t>(viewsUsed), f.views.end());
    GatherUi();
    GatherOverlays();
    FitDrawCallBudget(f, m_scene.Settings().drawCallBudget);
}

// Fits an orthographic light projection around the near part of the camera's view. Setting
// view.shadows at the end tells GatherView to collect casters.
void RenderSystem::GatherShadow(CameraView& view, const Camera& camera)
{
    const LightSetup& light = m_frame.light;
    const Transform& t = camera.GetTransform();
    const Vec3 pos = t.Position();
    const Quat rot = t.Rotation();
    const float nearD = camera.m_nearClipPlane;
    // The far limit is the smaller of far clip and shadow distance, but at least 0.1 beyond the
    // near plane, so the volume keeps some depth.
    const float farD = std::max(nearD + 0.1f, std::min(camera.m_farClipPlane, light.shadowDistance));

    // The part of the view that gets shadows, as a sphere: its size does not change as the camera
    // turns, so the shadow map's texels stay put and edges do not crawl.
    Vec3 corners[8];
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the corner: bit 0 right or left, bit 1 top or bottom, bit 2 far or
        // near. k = 5 is the far bottom right one.
        const float d = (k & 4) ? farD : nearD;
        float hx, hy;
        if (camera.Orthographic()) {
            hy = camera.OrthographicSize();
            hx = hy * camera.Aspect();
        } else {
            // Half the view's height at distance d: a field of view of 60 degrees gives about 23.1
            // at d = 40.
            hy = std::tan(camera.FieldOfView() * Mathf::Deg2Rad * 0.5f) * d;
            hx = hy * camera.Aspect();
        }
        corners[k] = pos + rot * Vec3{(k & 1) ? hx : -hx, (k & 2) ? hy : -hy, d};
    }
    Vec3 centre;
    for (const Vec3& c : corners) centre += c;
    centre = centre / 8.0f;
    float radius = 0.0f;
    for (const Vec3& c : corners) radius = std::max(radius, Vec3::Distance(c, centre));
    // Rounded up to a sixteenth, so tiny differences in the corners do not change the texel size:
    // 23.01 becomes 23.0625.
    radius = std::ceil(radius * 16.0f) / 16.0f;

    // LookRotation needs an up vector that is not parallel to the light, and a light from straight
    // above would be parallel to Up.
    const Vec3 up = std::fabs(Vec3::Dot(light.direction, Vec3::Up())) > 0.99f ? Vec3::Forward() : Vec3::Up();
    // Rotation alone, without the camera's position, so the texel grid below is fixed in the world
    // while the camera moves.
    const Mat4 lightView = Mat4::TRS(Vec3::Zero(), Quat::LookRotation(light.direction, up), Vec3::One()).Inverse();
    Vec3 lc = lightView.MultiplyPoint3x4(centre);
    // The width of one shadow texel. With radius 32 it is 0.03125, and a centre at 5.05 snaps down
    // to 5.03125, so the map moves in whole texels.
    const float texel = radius * 2.0f / SHADOW_MAP_SIZE;
    lc.x = std::floor(lc.x / texel) * texel;
    lc.y = std::floor(lc.y / texel) * texel;
    // Light space looks along +Z, so the near side is moved back toward the light to let in
    // casters outside the shadowed sphere.
    const Mat4 proj =
        Mat4::Ortho(lc.x - radius, lc.x + radius, lc.y - radius, lc.y + radius, lc.z - radius - SHADOW_CASTER_REACH, lc.z + radius);
    view.lightViewProjection = proj * lightView;
    view.shadows = true;
}

void RenderSystem::GatherView(CameraView& view, const Camera& camera, const Vec2& pictureSize)
{
    (void)pictureSize;
    const Transform& ct = camera.GetTransform();
    view.view = camera.ViewMatrix();
    view.projection = camera.ProjectionMatrix();
    view.position = ct.Position();
    view.forward = ct.Forward();
    view.background = camera.m_backgroundColor;
    const auto planes = FrustumPlanes(view.projection * view.view);

    if (m_frame.light.shadows) GatherShadow(view, camera);
    const auto lightPlanes = view.shadows ? FrustumPlanes(view.lightViewProjection) : planes;
    const auto mask = static_cast<uint32_t>(camera.m_cullingMask);

    uint32_t order = 0;
    m_scene.ForEachObjectOfType<Renderer>(false, [&](Renderer& renderer) {
        const Renderer* r = &renderer;
        if (!r->Enabled()) return;
        const SceneObject& obj = r->Object();
        if (!((mask >> (static_cast<uint32_t>(obj.Layer()) & 31u)) & 1u)) return;
        if (obj.GetComponent<ParticleSystem>()) return;  // it colours the particles instead
        const MeshFilter* mf = obj.GetComponent<MeshFilter>();
        if (!mf) return;
        std::shared_ptr<const MeshData> mesh = mf->Mesh();
        if (!mesh || mesh->Empty()) return;

        const Mat4 model = obj.GetTransform().LocalToWorld();
        const Sphere local = m_caches->BoundsOf(mesh);
        const Sphere world{model.MultiplyPoint3x4(local.centre), local.radius * MaxScale(model)};
        const bool visible = SphereVisible(planes, world);
        const bool casts = view.shadows && r->m_castShadows && SphereVisible(lightPlanes, world);
        if (!visible && !casts) {
            ++m_stats.meshesCulled;
            return;
        }
        if (visible) ++m_stats.meshesDrawn;

        // A model's own materials stand in for a renderer that names none.
        const GltfMesh* gltf = dynamic_cast<const GltfMesh*>(mf->m_meshFile.Get());
        // The renderer's own material (its copy, when code asked for one) and, on a mesh renderer,
        // the materials its later sub-meshes name, such as the cut faces of a sliced piece.
        std::shared_ptr<Material> named = r->HasMaterial() ? r->SharedMaterial() : nullptr;
        const auto* meshRenderer = dynamic_cast<const MeshRenderer*>(r);
        const float depth = Vec3::Dot(world.centre - view.position, view.forward);
        for (size_t s = 0; s < mesh->subMeshes.size(); ++s) {
            if (mesh->subMeshes[s].size() < 3) continue;
            std::shared_ptr<Material> mat = named;
            if (meshRenderer && s >= 1 && s <= meshRenderer->m_subMeshMaterials.size() &&
                !meshRenderer->m_subMeshMaterials[s - 1].empty())
                mat = MaterialLibrary::Get(meshRenderer->m_subMeshMaterials[s - 1]);
            if (!mat && gltf && !gltf->materials.empty()) mat = gltf->materials[std::min(s, gltf->materials.size() - 1)];
            if (!mat) mat = MaterialLibrary::Get("");
            MeshItem item;
            item.mesh = mesh;
            item.subMesh = static_cast<int>(s);
            item.model = model;
            item.material = mat;
            item.color = Multiply(mat->Color(), r->Color());
            item.castShadows = r->m_castShadows && mat->CastShadows() && !Transparent(*mat, item.color);
            item.depth = depth;
            item.source = r;
            item.order = order++;
            if (casts && item.castShadows) view.casters.push_back(item);
            if (!visible) continue;
            if (Transparent(*mat, item.color)) view.transparentMeshes.push_back(std::move(item));
            else view.opaque.push_back(std::move(item));
        }
    });

    // Opaque: by material and mesh, so each pair is one instanced draw call, then near to far (the
    // depth test rejects more). Shadow casters only need the mesh to share a call. The gathering
    // order settles ties, as a stable sort would, without the buffer a stable sort allocates.
    // Materials and meshes go in the order they were made, not by address: faces that lie exactly
    // on others (saw mounts, ground seams, wood on the ground) then come out the same in every run.
    std::sort(view.opaque.begin(), view.opaque.end(), [](const MeshItem& a, const MeshItem& b) {
        if (a.material.get() != b.material.get()) return a.material->Serial() < b.material->Serial();
        if (a.mesh.get() != b.mesh.get()) return a.mesh->serial.Value() < b.mesh->serial.Value();
        if (a.subMesh != b.subMesh) return a.subMesh < b.subMesh;
        if (DepthKey(a.depth) != DepthKey(b.depth)) return DepthKey(a.depth) < DepthKey(b.depth);
        return a.order < b.order;
    });
    std::sort(view.casters.begin(), view.casters.end(), [](const MeshItem& a, const MeshItem& b) {
        if (a.mesh.get() != b.mesh.get()) return a.mesh->serial.Value() < b.mesh->serial.Value();
        if (a.subMesh != b.subMesh) return a.subMesh < b.subMesh;
        return a.order < b.order;
    });

    // Particles: camera-facing quads.
    const Quat camRot = ct.Rotation();
    const Vec3 right = camRot * Vec3::Right(), upv = camRot * Vec3::Up();
    m_scene.ForEachObjectOfType<ParticleSystem>(false, [&](ParticleSystem& system) {
        const ParticleSystem* ps = &system;
        if (!ps->Enabled() || ps->Particles().empty()) return;
        const SceneObject& obj = ps->Object();
        if (!((mask >> (static_cast<uint32_t>(obj.Layer()) & 31u)) & 1u)) return;
        Rgba tint = Rgba::White();
        std::shared_ptr<Texture> tex = m_particleTexture;
        bool additive = false;
        if (const Renderer* r = obj.GetComponent<Renderer>()) {
            if (!r->Enabled()) return;
            tint = r->Color();
            if (!r->MaterialName().empty()) {
                auto mat = MaterialLibrary::Get(r->MaterialName());
                tint = Multiply(mat->Color(), tint);
                if (mat->MainTexture()) tex = mat->MainTexture();
                additive = mat->Additive();
            }
        }
        SpriteBatch b;
        b.texture = tex;
        b.additive = additive;
        b.firstQuad = m_frame.worldSprites.size() / 4;
        Vec3 sum;
        for (const Particle& p : ps->Particles()) {
            const float h = p.size * 0.5f;
            const Rgba c = Multiply(p.color, tint);
            if (c.a <= 0.0f || h <= 0.0f) continue;
            const Vec3 rx = right * h, uy = upv * h;
            m_frame.worldSprites.push_back({p.position - rx - uy, {0, 1}, c});
            m_frame.worldSprites.push_back({p.position - rx + uy, {0, 0}, c});
            m_frame.worldSprites.push_back({p.position + rx + uy, {1, 0}, c});
            m_frame.worldSprites.push_back({p.position + rx - uy, {1, 1}, c});
            sum += p.position;
        }
        b.quadCount = m_frame.worldSprites.size() / 4 - b.firstQuad;
        if (b.quadCount == 0) return;
        b.depth = Vec3::Dot(sum / static_cast<float>(b.quadCount) - view.position, view.forward);
        view.particles.push_back(b);
    });

    for (size_t i = 0; i < view.transparentMeshes.size(); ++i) view.transparentOrder.push_back({false, i});
    for (size_t i = 0; i < view.particles.size(); ++i) view.transparentOrder.push_back({true, i});
    // Far to near; at equal depths in the order they were listed (meshes, then particles), which
    // a plain sort gives without the buffer a stable sort takes every frame.
    std::sort(view.transparentOrder.begin(), view.transparentOrder.end(),
              [&](const CameraView::Transparent& a, const CameraView::Transparent& b) {
                  const float da = a.particle ? view.particles[a.index].depth : view.transparentMeshes[a.index].depth;
                  const float db = b.particle ? view.particles[b.index].depth : view.transparentMeshes[b.index].depth;
                  if (da != db) return da > db;
                  if (a.particle != b.particle) return !a.particle;
                  return a.index < b.index;
              });
}

void RenderSystem::AddScreenQuad(const std::shared_ptr<Texture>& texture, const SpriteVertex v[4])
{
    auto& batches = m_frame.screenBatches;
    // Joins just the last batch, as quads must be painted in the order they arrive: textures A, A,
    // B, A make three batches. A null texture groups like any other.
    if (batches.empty() || batches.back().texture != texture) {
        SpriteBatch b;
        b.texture = texture;
        b.firstQuad = m_frame.screenSprites.size() / 4;
        batches.push_back(b);
    }
    m_frame.screenSprites.insert(m_frame.screenSprites.end(), v, v + 4);
    ++batches.back().quadCount;
}

void RenderSystem::AddScreenQuad(const std::shared_ptr<Texture>& texture, const Vec2 corners[4], Vec2 uvMin, Vec2 uvMax,
                                 Rgba color)
{
    if (color.a <= 0.0f) return;
    // Corners bottom-left, top-left, top-right, bottom-right; uvMin is the top-left texel.
    const SpriteVertex v[4] = {{Vec3(corners[0]), {uvMin.x, uvMax.y}, color},
                               {Vec3(corners[1]), {uvMin.x, uvMin.y}, color},
                               {Vec3(corners[2]), {uvMax.x, uvMin.y}, color},
                               {Vec3(corners[3]), {uvMax.x, uvMax.y}, color}};
    AddScreenQuad(texture, v);
}

// An upright rectangle: `min` is its bottom left and `max` its top right in picture pixels, while
// uvMin belongs to the top left corner.
void RenderSystem::AddScreenQuad(const std::shared_ptr<Texture>& texture, Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax,
                                 Rgba color)
{
    const Vec2 corners[4] = {min, {min.x, max.y}, max, {max.x, min.y}};
    AddScreenQuad(texture, corners, uvMin, uvMax, color);
}

// Puts text straight into picture pixels, with `origin` at the bottom left of the box. The
// layout's quads are relative to that point.
void RenderSystem::AddText(const std::string& text, Vec2 origin, Vec2 box, float pixelSize, Vec2 align, Rgba color, bool wrap)
{
    std::shared_ptr<Font> font = Font::Default();
    if (!font || text.empty()) return;
    if (!m_caches->fontFrameBegun) {
        font->BeginFrame();
        m_caches->fontFrameBegun = true;
    }
    TextStyle style;
    style.pixelSize = pixelSize;
    style.align = align;
    style.wrap = wrap;
    const TextLayout& layout = font->CachedLayout(text, style, box);
    for (const GlyphQuad& q : layout.quads) AddScreenQuad(font->Atlas(), origin + q.min, origin + q.max, q.uvMin, q.uvMax, color);
}

namespace {

// Anchors are numbered row by row from the top left, three to a row: 0 gives (0, 1), 4 the middle
// (0.5, 0.5), 5 gives (1, 0.5) and 8 gives (1, 0).
Vec2 AlignOf(TextAnchor a)
{
    const int i = static_cast<int>(a);
    const int col = i % 3, row = i / 3;
    return {0.5f * static_cast<float>(col), 1.0f - 0.5f * static_cast<float>(row)};
}

} // namespace

// Walks the graphics in drawing order and appends their quads, so later ones cover earlier ones.
// Text comes from the font's layout, other graphics from the mesh they build themselves.
void RenderSystem::GatherUi()
{
    UISystem* ui = m_scene.FindSystem<UISystem>();
    if (!ui) return;
    // Whatever the frame's code moved since the UI's own layout at the frame's start.
    ui->Layout();
    const Vec2 screen = Screen::Size();
    // Positions come in Screen units, which may differ from the picture's pixels: a screen 1080
    // wide on a picture 540 wide gives a factor of 0.5.
    const Vec2 toPicture{static_cast<float>(m_frame.picture.width) / screen.x,
                         static_cast<float>(m_frame.picture.height) / screen.y};
    VertexHelper& vh = m_caches->vertexHelper;
    for (const UISystem::DrawItem& item : ui->DrawOrder()) {
        Graphic* g = item.graphic;
        const SceneObject& obj = g->Object();
        // Group and canvas renderer alpha multiply: 0.5 in both leaves 0.25. At zero the graphic
        // is skipped before any layout work.
        float alpha = CanvasGroup::EffectOn(obj).alpha;
        if (const CanvasRenderer* cr = g->GetCanvasRenderer()) alpha *= cr->GetAlpha();
        if (alpha <= 0.0f) continue;
        const Mat4 toWorld = obj.GetTransform().LocalToWorld();
        const Camera* cam = item.eventCamera;
        // Local point → picture pixel. Overlay canvases are laid out in screen pixels; the others
        // go through their camera. Points behind the camera have no place on the screen.
        auto project = [&](Vec3 local, Vec2& out) {
            const Vec3 w = toWorld.MultiplyPoint3x4(local);
            if (!cam) {
                out = {w.x * toPicture.x, w.y * toPicture.y};
                return true;
            }
            const Vec3 s = cam->WorldToScreenPoint(w);
            out = {s.x * toPicture.x, s.y * toPicture.y};
            return s.z > 0.0f;
        };

        if (auto* text = dynamic_cast<Text*>(g)) {
            std::shared_ptr<Font> font = Font::Default();
            RectTransform* rt = text->GetRectTransform();
            if (!font || !rt || text->GetText().empty()) continue;
            const Rect r = rt->GetRect();
            Vec2 a, b;
            // Projects the rectangle's corner and a point one unit beside it. Their distance is
            // the size of a canvas unit on the picture, with canvas scale and camera already in
            // it.
            if (!project({r.x, r.y, 0}, a) || !project({r.x + 1.0f, r.y, 0}, b)) continue;
            const float pxPerUnit = (b - a).Magnitude();
            if (pxPerUnit <= 1e-4f) continue;
            if (!m_caches->fontFrameBegun) {
                font->BeginFrame();
                m_caches->fontFrameBegun = true;
            }
            TextStyle style;
            // Glyphs are made at the size at which they appear: font size 40 at 0.75 pixels per
            // unit asks for 30 pixels.
            style.pixelSize = static_cast<float>(text->FontSize()) * pxPerUnit;
            style.align = AlignOf(text->Alignment());
            // Most texts read the same from frame to frame: their layout is kept.
            const TextLayout& layout = font->CachedLayout(text->GetText(), style, r.Size() * pxPerUnit);
            Rgba color = text->Color();
            color.a *= alpha;
            if (color.a <= 0.0f) continue;
            // Glyphs moved by `offset` canvas units; all in the atlas, so the rim batches with the text.
            auto glyphs = [&](Vec2 offset, Rgba c) {
                for (const GlyphQuad& q : layout.quads) {
                    // The layout is in pixels, so it is divided back into canvas units and then
                    // projected corner by corner; that way the text follows a turned or tilted
                    // rectangle.
                    const Vec2 lo{r.x + q.min.x / pxPerUnit + offset.x, r.y + q.min.y / pxPerUnit + offset.y};
                    const Vec2 hi{r.x + q.max.x / pxPerUnit + offset.x, r.y + q.max.y / pxPerUnit + offset.y};
                    Vec2 corners[4];
                    // A glyph with a corner behind the camera is left out, while the rest of the
                    // text still shows.
                    if (!project(Vec3(lo), corners[0]) || !project({lo.x, hi.y, 0}, corners[1]) ||
                        !project(Vec3(hi), corners[2]) || !project({hi.x, lo.y, 0}, corners[3]))
                        continue;
                    AddScreenQuad(font->Atlas(), corners, q.uvMin, q.uvMax, c);
                }
            };
            // The rim is added before the text itself, which then covers its inner part.
            if (const Outline* rim = obj.GetComponent<Outline>(); rim && rim->m_effectDistance > 0.0f) {
                Rgba rc = rim->m_effectColor;
                rc.a *= alpha;
                // Enough directions that a thick rim has no notches between them: one a pixel of arc.
                const float radiusPx = rim->m_effectDistance * pxPerUnit;
                // The count follows the radius within limits: 10 pixels give 16 copies, 3 pixels
                // are raised to 8 and 20 pixels are held at 24. Each step adds two copies of the
                // text, so this bounds the cost.
                const int steps = std::clamp(static_cast<int>(std::ceil(radiusPx * 1.6f)), 8, 24);
                for (int k = 0; k < steps; ++k) {
                    const float turn = 2.0f * Mathf::PI * static_cast<float>(k) / static_cast<float>(steps);
                    const Vec2 d{std::cos(turn) * rim->m_effectDistance, std::sin(turn) * rim->m_effectDistance};
                    glyphs(d + rim->m_shadowOffset, rc);
                    // The inner ring fills what lies between the glyph and the outer ring.
                    glyphs(d * 0.5f + rim->m_shadowOffset * 0.5f, rc);
                }
            }
            glyphs({0, 0}, color);
            continue;
        }

        vh.Clear();
        g->OnPopulateMesh(vh);
        const auto& verts = vh.Vertices();
        const auto& idx = vh.Indices();
        if (idx.empty()) continue;
        std::shared_ptr<Texture> tex;
        // Graphics other than images, and images whose sprite did not load, go on with a null
        // texture.
        if (auto* img = dynamic_cast<Image*>(g); img && !img->Sprite().empty()) tex = m_caches->Sprite(img->Sprite());
        // Fails for an index beyond the vertices and for a point behind the camera; the caller
        // then drops the whole quad or triangle.
        auto vertex = [&](uint32_t i, SpriteVertex& out) {
            if (i >= verts.size()) return false;
            const UIVertex& v = verts[i];
            Vec2 p;
            if (!project(v.position, p)) return false;
            Rgba c = v.color;
            c.a *= alpha;
            // UI texture coordinates have v up; sprites are sampled with v down.
            out = {Vec3(p), {v.uv.x, 1.0f - v.uv.y}, c};
            return true;
        };
        // k moves on inside the loop, by 6 or by 3, whether or not the shape could be drawn. One
        // or two indices left over at the end are ignored.
        for (size_t k = 0; k + 2 < idx.size();) {
            SpriteVertex q[4];
            // Quads as VertexHelper::AddQuad makes them go through whole; any other triangle is
            // drawn as a quad with its last corner doubled.
            const uint32_t b0 = idx[k];
            // The pattern is b, b+1, b+2, b+2, b+3, b, for example 4 5 6 6 7 4. Recognising it
            // saves a second quad for the same rectangle.
            const bool quad = k + 5 < idx.size() && idx[k + 1] == b0 + 1 && idx[k + 2] == b0 + 2 && idx[k + 3] == b0 + 2 &&
                              idx[k + 4] == b0 + 3 && idx[k + 5] == b0;
            bool ok;
            if (quad) {
                ok = vertex(b0, q[0]) && vertex(b0 + 1, q[1]) && vertex(b0 + 2, q[2]) && vertex(b0 + 3, q[3]);
                k += 6;
            } else {
                ok = vertex(idx[k], q[0]) && vertex(idx[k + 1], q[1]) && vertex(idx[k + 2], q[2]);
                // With the last corner doubled, the quad's second triangle has no area and shows
                // nothing.
                q[3] = q[2];
                k += 3;
            }
            // One visible corner is enough, so a gradient that fades to nothing is still drawn.
            if (ok && (q[0].color.a > 0.0f || q[1].color.a > 0.0f || q[2].color.a > 0.0f || q[3].color.a > 0.0f))
                AddScreenQuad(tex, q);
        }
    }
}

// Called after GatherUi, so the fade covers the UI, and the statistics lie on top of the fade
// where they stay readable.
void RenderSystem::GatherOverlays()
{
    const Vec2 size{static_cast<float>(m_frame.picture.width), static_cast<float>(m_frame.picture.height)};
    if (m_screenFade.a > 0.0f) AddScreenQuad(nullptr, Vec2{0, 0}, size, {0, 0}, {1, 1}, m_screenFade);
    if (!m_statsOverlay) return;
    char line[128];
    // This frame is not counted yet, so the draws and triangles shown are those of the frame
    // before.
    std::snprintf(line, sizeof line, "%.1f ms  %d draws  %d tris", m_smoothedFrameMs, m_stats.drawCalls, m_stats.triangles);
    const float scale = size.y / Screen::REFERENCE_HEIGHT;
    // Grows with the picture but stays legible: a scale of 0.5 gives 17 pixels, a scale of 0.25
    // would give 8.5 and is raised to 12.
    const float px = std::max(12.0f, 34.0f * scale);
    const float pad = std::round(px * 0.4f);
    std::shared_ptr<Font> font = Font::Default();
    if (!font) return;
    TextStyle style;
    style.pixelSize = px;
    style.wrap = false;
    const Vec2 m = font->Measure(line, style);
    // Picture y runs upward, so the top left box is placed down from size.y. It leaves half a pad
    // around the measured text on each side.
    const Vec2 boxMin{pad * 0.5f, size.y - m.y - pad * 1.5f};
    AddScreenQuad(nullptr, boxMin, {boxMin.x + m.x + pad, size.y - pad * 0.5f}, {0, 0}, {1, 1}, {0, 0, 0, 0.55f});
    AddText(line, {pad, size.y - pad - m.y}, {m.x + 1.0f, m.y}, px, {0, 1}, {1, 1, 0.6f, 1}, false);
}

// Uses the picture rectangle of the last Gather, so a frame has to be rendered first.
bool RenderSystem::ReadGamePicture(Bitmap& out)
{
    if (!m_backend->HasGpu()) return false;
    return m_backend->ReadPixels(m_frame.picture, out);
}

// Takes in the bars around the letterboxed picture as well.
bool RenderSystem::ReadWholeTarget(Bitmap& out)
{
    if (!m_backend->HasGpu()) return false;
    return m_backend->ReadPixels({0, 0, m_frame.targetWidth, m_frame.targetHeight}, out);
}

// On false, `error` says either that there was no picture to read or what WritePng reported.
bool RenderSystem::SaveScreenshot(const std::string& pngFile, std::string& error)
{
    Bitmap img;
    if (!ReadGamePicture(img)) {
        error = "no picture: nothing is drawn without a GL window";
        return false;
    }
    return Screenshot::WritePng(pngFile, img, error);
}

} // namespace td
