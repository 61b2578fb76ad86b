#pragma once
// Drawing the scene: each frame the render system gathers what the cameras see (mesh renderers,
// particles), the UI canvases and the overlays into a RenderFrame, and hands it to a back end:
// GL ES 3.0 once a window is attached, a null back end otherwise (same frame, same counts, no
// pixels), so headless runs and tests exercise everything but the GPU.
//
// Host use:
//   auto window = GameWindow::Open(options, error);
//   auto& render = scene.GetSystem<RenderSystem>();
//   render.AttachWindow(*window);           // GL from now on
//   (build the scene)
//   render.WarmUp();                         // its meshes, textures and shader states, before frame 1
//   loop: scene.Step(dt);                    // draws at the end of the frame
//         render.SaveScreenshot(file);       // optional, before Present
//         window->Present();
//
// Queues: opaque meshes first (grouped by material and mesh, each group one instanced draw call),
// then transparent meshes and particle systems together, back to front; then screen canvases by
// sorting order, the fade colour and the statistics overlay. Faces wind clockwise seen from their front (outward normal =
// Cross(b - a, c - a)); back faces are culled unless the material is double-sided.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/MeshData.h"
#include "platform/core/Scene.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Screenshot.h"
#include "platform/render/Window.h"

namespace td {

class Renderer;
class ParticleSystem;
class Font;

struct FrameStats {
    int drawCalls = 0;  // every draw command, shadow pass included
    int triangles = 0;
    int shadowDrawCalls = 0;
    int meshesDrawn = 0;  // renderers that passed culling
    int meshesCulled = 0;
    int uiQuads = 0;
    double frameMs = 0.0;   // time between the last two frames
    double renderMs = 0.0;  // CPU time of gathering and submitting the last frame
};

// What the GL back end has made on the GPU since it was attached: counted, so a check can tell a
// frame that had to build something from one that only drew, and timed (CPU side, which is all of
// it for a software rasteriser) for the benchmark.
struct GpuWork {
    int programsLinked = 0;
    int texturesUploaded = 0;
    int mipmapsMade = 0;
    int meshesUploaded = 0;
    // Draws in a state combination (program, blending, depth, kind of texture) met for the first
    // time, and how long those draw calls took: where a driver builds code for the combination.
    int statesBuilt = 0;
    double programMs = 0.0, textureMs = 0.0, meshMs = 0.0, stateMs = 0.0;
};

struct MeshItem {
    std::shared_ptr<const MeshData> mesh;
    int subMesh = 0;
    Mat4 model;
    std::shared_ptr<Material> material;
    Rgba color;  // the material's colour tinted by the renderer's
    bool castShadows = true;
    float depth = 0.0f;  // of the bounds' centre along the camera's forward axis
    const Renderer* source = nullptr;
    uint32_t order = 0;  // gathering order, which breaks ties when items are sorted
    int TriangleCount() const;
};

struct SpriteVertex {
    Vec3 position;
    Vec2 uv;  // v down: 0 is the texture's top row
    Rgba color;
};

// Quads (four vertices each, in order bottom-left, top-left, top-right, bottom-right) drawn with one
// texture in one draw call.
struct SpriteBatch {
    std::shared_ptr<Texture> texture;  // null draws white
    bool additive = false;
    size_t firstQuad = 0;
    size_t quadCount = 0;
    float depth = 0.0f;
};

struct CameraView {
    Mat4 view, projection;
    Vec3 position, forward;
    bool clearColor = true;
    Rgba background;
    std::vector<MeshItem> opaque;
    std::vector<MeshItem> transparentMeshes;
    std::vector<SpriteBatch> particles;  // quads in world space, in the frame's worldSprites
    // What the shadow pass draws: shadow casters inside the light's box, seen by the camera or not.
    std::vector<MeshItem> casters;
    // Transparent meshes and particle batches together, far to near: index into
    // transparentMeshes, or into particles when `particle` is set.
    struct Transparent {
        bool particle = false;
        size_t index = 0;
    };
    std::vector<Transparent> transparentOrder;
    bool shadows = false;
    Mat4 lightViewProjection;
};

struct RenderFrame {
    int targetWidth = 0, targetHeight = 0;  // the whole drawable, bars included
    IntRect picture;                         // the game's 9:16 picture inside it
    LightSetup light;
    std::vector<CameraView> views;
    std::vector<SpriteVertex> worldSprites;  // particle quads of all views
    // Screen-space quads in game-picture pixels, origin bottom-left, drawn in order after the views.
    std::vector<SpriteVertex> screenSprites;
    std::vector<SpriteBatch> screenBatches;
};

class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual bool HasGpu() const = 0;
    // Draws and fills the draw-call and triangle counts.
    virtual void Draw(const RenderFrame& frame, FrameStats& stats) = 0;
    // The picture of the last Draw, rows top first; false without a GPU.
    virtual bool ReadPixels(const IntRect& rect, Bitmap& out) = 0;
    // The context the GPU objects lived in is gone: let go of them without deleting anything,
    // since their names mean nothing (or something else) in the context that replaced it.
    virtual void ForgetGpuObjects() {}
    virtual GpuWork Work() const { return {}; }
    // Everything the frame would need built on the GPU (its programs' state combinations, its
    // meshes and textures) made now, without changing a pixel.
    virtual void WarmUp(const RenderFrame&) {}
};

// Consecutive items that one instanced draw call covers: the same mesh and sub-mesh and, unless
// `anyMaterial` (the shadow pass draws depth only), the same material. Each item keeps its own
// model matrix and colour.
struct DrawRun {
    size_t first = 0;
    size_t count = 0;
};
std::vector<DrawRun> InstanceRuns(const std::vector<MeshItem>& items, bool anyMaterial);
// How many runs InstanceRuns would give, without making the list.
size_t InstanceRunCount(const std::vector<MeshItem>& items, bool anyMaterial);
// Holds a gathered frame to `budget` draw calls (0: any number) by leaving out the farthest
// shadow casters first, then the farthest opaque meshes; UI, particles and transparent meshes stay.
void FitDrawCallBudget(RenderFrame& frame, int budget);

// Draw calls and triangles the GL back end issues for a frame (the null back end reports these).
void CountFrame(const RenderFrame& frame, FrameStats& stats);

class RenderSystem : public SceneSystem {
public:
    explicit RenderSystem(Scene& scene);
    ~RenderSystem() override;

    // Draws with GL ES into the window from now on. False (null back end kept) when the shaders
    // cannot be built; the reason is in `error`.
    bool AttachWindow(GameWindow& window, std::string& error);
    void DetachWindow();
    // After the window's GL context was lost and SDL made it a new one (Android, coming back from
    // the background): the shaders, meshes and textures are built again in the new context. False
    // (null back end) when they cannot be, with the reason in `error`.
    bool ReloadGpuResources(std::string& error);
    bool HasGpu() const;
    GameWindow* Window() const { return m_window; }
    // Drawable size the null back end lays the frame out for (1080 × 1920 by default).
    void SetNullTargetSize(int width, int height);

    void OnFrameBegin() override;
    void OnFrameEnd() override;
    // Gathers and draws one frame now (the scene's frame end does this by itself).
    void Render();
    // After the window is attached and the scene built, before its first frame: uploads what the
    // frame as it stands would draw (meshes, textures, the glyphs of its texts) and has the driver
    // build its shader and state combinations, drawing nothing; the first frame then only draws.
    // The same for what later frames can draw: every material named on the scene's objects
    // (active or not) and on the templates their components can copy in (effects, cut faces
    // included), opaque and blended, each particle look and each UI texture, so that no
    // combination is first built in a running frame (`laterDraws` false leaves those out, to
    // compare). Does nothing without a GPU.
    void WarmUp(bool laterDraws = true);
    // After a stage or another part of the scene was built, before its running frames, with or
    // without a GPU: every renderer on the scene's objects (active or not) and on the templates
    // their components can copy in finds its material now, and every material those name (cut
    // faces, sub-meshes, particle looks) is read with its texture, as is every UI image, so no
    // frame reads a material or image file and copies made later take the material from their
    // template. The same walk as the warm-up's.
    void ResolveMaterials();
    // Off: frames are laid out and counted as usual but nothing is sent to the GPU (the picture
    // stays as it was), for hosts that run several steps per shown frame. On by default.
    void SetDrawing(bool on) { m_drawing = on; }
    bool Drawing() const { return m_drawing; }

    const FrameStats& Stats() const { return m_stats; }
    // What the GPU back end has built since the window was attached (zeros without one).
    GpuWork GpuWorkDone() const { return m_backend->Work(); }
    const RenderFrame& LastFrame() const { return m_frame; }

    // Frame time, draw calls and triangles in the picture's top-left corner.
    void SetStatsOverlay(bool on) { m_statsOverlay = on; }
    bool StatsOverlay() const { return m_statsOverlay; }
    void ToggleStatsOverlay() { m_statsOverlay = !m_statsOverlay; }
    // A colour over the whole picture, above every canvas (alpha 0: none).
    void SetScreenFade(Rgba color) { m_screenFade = color; }
    Rgba ScreenFade() const { return m_screenFade; }

    // The game picture of the last frame (no bars), rows top first. False without a GPU.
    bool ReadGamePicture(Bitmap& out);
    // The whole drawable of the last frame, bars included.
    bool ReadWholeTarget(Bitmap& out);
    bool SaveScreenshot(const std::string& pngFile, std::string& error);

private:
    void Gather();
    void GatherView(CameraView& view, const class Camera& camera, const Vec2& pictureSize);
    void GatherShadow(CameraView& view, const Camera& camera);
    void GatherUi();
    void GatherOverlays();
    // Stand-ins for every kind of draw the scene can come to later (see WarmUp).
    RenderFrame LaterFrame();
    void AddText(const std::string& text, Vec2 origin, Vec2 box, float pixelSize, Vec2 align, Rgba color,
                 bool wrap = true);
    void AddScreenQuad(const std::shared_ptr<Texture>& texture, Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Rgba color);
    void AddScreenQuad(const std::shared_ptr<Texture>& texture, const Vec2 corners[4], Vec2 uvMin, Vec2 uvMax, Rgba color);
    void AddScreenQuad(const std::shared_ptr<Texture>& texture, const SpriteVertex v[4]);

    Scene& m_scene;
    GameWindow* m_window = nullptr;
    std::unique_ptr<RenderBackend> m_backend;
    int m_nullWidth = 1080, m_nullHeight = 1920;
    RenderFrame m_frame;
    FrameStats m_stats;
    bool m_statsOverlay = false;
    bool m_drawing = true;
    Rgba m_screenFade = Rgba::Clear();
    double m_smoothedFrameMs = 0.0;
    bool m_hasLastFrameTime = false;
    std::chrono::steady_clock::time_point m_lastFrameTime;
    std::shared_ptr<Texture> m_particleTexture;
    std::vector<Camera*> m_cameras;  // this frame's, kept to reuse its storage
    struct Caches;
    std::unique_ptr<Caches> m_caches;
};

} // namespace td
