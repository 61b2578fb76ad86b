// Pictures from the GL ES back end on SDL's offscreen driver (Mesa's software rasteriser here):
// a lit box on a plane with its shadow and UI over it, letterbox bars, winding and culling, UI
// alpha and order, the overlays. Skips only when no GL ES 3.0 context can be made at all.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/MeshFilter.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture.h"
#include "platform/render/gl/GlProgram.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

using namespace td;

namespace {

std::string OutputDir()
{
    const char* env = std::getenv("TD_TEST_OUTPUT");
    return env && *env ? env : ::testing::TempDir();
}

float Luma(Rgba c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

struct RenderGl : ::testing::Test {
    std::unique_ptr<Scene> scene;
    std::unique_ptr<GameWindow> window;
    RenderSystem* render = nullptr;

    void Open(int w, int h)
    {
        const WindowOptions o = WindowOptions::Offscreen(w, h);
        std::string error;
        window = GameWindow::Open(o, error);
        if (!window) GTEST_SKIP() << "no GL ES 3.0 context: " << error;
        scene = std::make_unique<Scene>();
        render = &scene->GetSystem<RenderSystem>();
        if (!render->AttachWindow(*window, error)) {
            window.reset();
            render = nullptr;
            FAIL() << error;
        }
    }

    void TearDown() override
    {
        if (render && window) render->DetachWindow();
        scene.reset();
        window.reset();
    }

    static void AddMaterial(const std::string& name, Rgba color, bool transparent = false)
    {
        auto m = std::make_shared<Material>(name, color);
        m->SetTransparent(transparent);
        MaterialLibrary::Add(m);
    }

    SceneObject* Shape(PrimitiveType type, Vec3 pos, const std::string& material, Vec3 euler = {})
    {
        SceneObject* o = scene->CreateObject("Shape");
        o->GetTransform().SetPosition(pos);
        o->GetTransform().SetEulerAngles(euler);
        o->AddComponent<MeshFilter>()->m_primitive = type;
        o->AddComponent<MeshRenderer>()->m_materialName = material;
        return o;
    }

    Camera* AddCamera(Vec3 pos, Vec3 euler, Rgba background = {0.2f, 0.4f, 0.8f, 1})
    {
        SceneObject* o = scene->CreateObject("Main Camera");
        o->SetTag("MainCamera");
        o->GetTransform().SetPosition(pos);
        o->GetTransform().SetEulerAngles(euler);
        auto* c = o->AddComponent<Camera>();
        c->m_backgroundColor = background;
        return c;
    }

    Light* AddLight(Vec3 euler, bool shadows = true)
    {
        SceneObject* o = scene->CreateObject("Light");
        o->GetTransform().SetEulerAngles(euler);
        auto* l = o->AddComponent<Light>();
        l->m_shadows = shadows;
        l->m_shadowStrength = 1.0f;
        return l;
    }

    SceneObject* AddCanvas()
    {
        SceneObject* o = scene->CreateObject("Canvas");
        o->AddComponent<RectTransform>();
        o->AddComponent<Canvas>();
        return o;
    }

    SceneObject* AddUi(SceneObject* parent, Vec2 pos, Vec2 size)
    {
        SceneObject* o = scene->CreateObject("UI", &parent->GetTransform());
        auto* rt = o->AddComponent<RectTransform>();
        rt->SetSizeDelta(size);
        rt->SetAnchoredPosition(pos);
        return o;
    }

    Image* AddImage(SceneObject* parent, Vec2 pos, Vec2 size, Rgba color)
    {
        auto* img = AddUi(parent, pos, size)->AddComponent<Image>();
        img->SetColor(color);
        return img;
    }

    Text* AddText(SceneObject* parent, const std::string& text, Vec2 pos, Vec2 size, int fontSize)
    {
        auto* t = AddUi(parent, pos, size)->AddComponent<Text>();
        t->SetText(text);
        t->SetFontSize(fontSize);
        t->SetAlignment(TextAnchor::MiddleCenter);
        return t;
    }

    template <class F>
    static int CountPixels(const Bitmap& img, IntRect r, F&& pred)
    {
        int n = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (pred(img.At(x, y))) ++n;
        return n;
    }

    Bitmap Frame()
    {
        scene->Step(1.0f / 60.0f);
        Bitmap img;
        EXPECT_TRUE(render->ReadGamePicture(img));
        return img;
    }

    // The picture's pixel (top-left origin) where a world point shows.
    static std::pair<int, int> PixelOf(const Camera& cam, const Bitmap& img, Vec3 world)
    {
        Vec3 s = cam.WorldToScreenPoint(world);
        return {static_cast<int>(s.x), img.height - 1 - static_cast<int>(s.y)};
    }

    void Save(const Bitmap& img, const std::string& name)
    {
        std::string error;
        const std::string file = (std::filesystem::path(OutputDir()) / name).string();
        EXPECT_TRUE(Screenshot::WritePng(file, img, error)) << error;
        std::printf("picture: %s\n", file.c_str());
    }
};

} // namespace

// The picture is 9:16 inside a 16:9 window: a red box lit from the -X side on a grey plane, its
// shadow on the +X side, a green UI image and a white UI text over it, black bars left and right.
TEST_F(RenderGl, TinySceneWithUiInAWideWindow)
{
    Open(960, 540);
    if (!window) return;
    AddMaterial("TestGround", {0.7f, 0.7f, 0.7f, 1});
    AddMaterial("TestRed", {0.9f, 0.1f, 0.1f, 1});
    Camera* cam = AddCamera({0, 4, -7}, {25, 0, 0});
    AddLight({60, 90, 0});  // travelling toward +X and down
    Shape(PrimitiveType::Plane, {0, 0, 0}, "TestGround");
    Shape(PrimitiveType::Box, {0, 0.5f, 0}, "TestRed");
    SceneObject* canvas = AddCanvas();
    AddImage(canvas, {0, -650}, {400, 200}, {0.1f, 0.9f, 0.2f, 1});
    AddText(canvas, "TIMBER", {0, 600}, {1000, 300}, 160);

    scene->Step(1.0f / 60.0f);
    Bitmap whole;
    ASSERT_TRUE(render->ReadWholeTarget(whole));
    Save(whole, "render_tiny_scene_wide.png");
    const IntRect pic = render->LastFrame().picture;
    ASSERT_EQ(pic, (IntRect{328, 0, 303, 540}));
    EXPECT_NEAR(Screen::Width(), 303.0f, 0.5f);

    for (int x : {3, pic.x - 2, pic.x + pic.width + 1, whole.width - 3})
        for (int y : {3, 270, 536}) {
            Rgba c = whole.At(x, y);
            EXPECT_LT(c.r + c.g + c.b, 0.02f) << "bar pixel " << x << "," << y;
        }

    Bitmap img;
    ASSERT_TRUE(render->ReadGamePicture(img));
    auto [bx, by] = PixelOf(*cam, img, {0, 0.5f, -0.5f});
    Rgba box = img.At(bx, by);
    EXPECT_GT(box.r, 0.3f) << "box front at " << bx << "," << by;
    EXPECT_LT(box.g, 0.15f);
    EXPECT_LT(box.b, 0.15f);

    auto [sx, sy] = PixelOf(*cam, img, {0.8f, 0, 0});
    auto [lx, ly] = PixelOf(*cam, img, {-0.8f, 0, 0});
    const float shadowed = Luma(img.At(sx, sy)), lit = Luma(img.At(lx, ly));
    EXPECT_LT(shadowed, lit * 0.75f) << "shadow " << shadowed << " vs lit " << lit;
    EXPECT_GT(lit, 0.5f);

    // Canvas units are 1080 × 1920 reference pixels: 303 / 1080 picture pixels each.
    const float k = 303.0f / 1080.0f;
    Rgba image = img.At(static_cast<int>(151.5f), static_cast<int>(270.0f + 650.0f * k));
    EXPECT_GT(image.g, 0.8f);
    EXPECT_LT(image.r, 0.2f);
    const int white = CountPixels(img, {40, static_cast<int>(270.0f - 750.0f * k), 263, static_cast<int>(300.0f * k)},
                                  [](Rgba c) { return c.r > 0.9f && c.g > 0.9f && c.b > 0.9f; });
    EXPECT_GT(white, 200) << "no text where the UI text is";

    // The GL back end draws exactly what the frame plan counts.
    FrameStats planned;
    CountFrame(render->LastFrame(), planned);
    EXPECT_EQ(render->Stats().drawCalls, planned.drawCalls);
    EXPECT_EQ(render->Stats().triangles, planned.triangles);
    EXPECT_GT(render->Stats().shadowDrawCalls, 0);
}

TEST_F(RenderGl, FrontFacesWindClockwiseAndBackFacesAreCulled)
{
    Open(90, 160);
    if (!window) return;
    AddMaterial("TestGreen", {0.1f, 0.9f, 0.1f, 1});
    auto* cam = AddCamera({0, 0, -3}, {0, 0, 0}, {0, 0, 0, 1});
    AddLight({0, 0, 0}, false);  // shining along +Z, onto the quad's front
    // The quad primitive faces -Z, toward the camera: its front is seen.
    SceneObject* quad = Shape(PrimitiveType::Quad, {0, 0, 0}, "TestGreen");

    Bitmap front = Frame();
    auto [x, y] = PixelOf(*cam, front, {0, 0, 0});
    EXPECT_GT(front.At(x, y).g, 0.5f);

    quad->GetTransform().SetEulerAngles({0, 180, 0});
    Bitmap back = Frame();
    EXPECT_LT(back.At(x, y).g, 0.05f) << "a back face was drawn";
    Save(front, "render_winding_front.png");
}

TEST_F(RenderGl, StatsOverlayAndScreenFadeDrawOverThePicture)
{
    Open(270, 480);
    if (!window) return;
    AddCamera({0, 0, -3}, {0, 0, 0}, {0.0f, 0.0f, 0.0f, 1});
    render->SetStatsOverlay(true);
    scene->Step(1.0f / 60.0f);  // the overlay shows the previous frame's figures
    Bitmap img = Frame();
    Save(img, "render_overlay.png");
    int yellow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < img.width; ++x) {
            Rgba c = img.At(x, y);
            if (c.r > 0.7f && c.g > 0.7f && c.b < 0.6f) ++yellow;
        }
    EXPECT_GT(yellow, 30) << "no overlay text in the top-left corner";

    // The fade covers the UI too: a white image under half-opaque red.
    render->SetStatsOverlay(false);
    SceneObject* canvas = AddCanvas();
    canvas->GetComponent<Canvas>()->SetSortingOrder(100);
    AddImage(canvas, {0, 0}, {1080, 1920}, {1, 1, 1, 1});
    render->SetScreenFade({1, 0, 0, 0.5f});
    Bitmap faded = Frame();
    Rgba mid = faded.At(faded.width / 2, faded.height / 2);
    EXPECT_NEAR(mid.r, 1.0f, 0.02f);
    EXPECT_NEAR(mid.g, 0.5f, 0.02f);
}

TEST_F(RenderGl, UiDrawsInOrderWithGroupAndRendererAlpha)
{
    Open(108, 192);  // a tenth of the reference: one picture pixel per ten canvas units
    if (!window) return;
    AddCamera({0, 0, -3}, {0, 0, 0}, {0, 0, 0, 1});
    SceneObject* canvas = AddCanvas();
    AddImage(canvas, {-250, 500}, {400, 400}, {1, 0, 0, 1});
    AddImage(canvas, {-250, 500}, {200, 200}, {0, 0, 1, 1});  // later sibling: on top
    Image* grouped = AddImage(canvas, {250, 500}, {400, 400}, {0, 1, 0, 1});
    grouped->Object().AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    Image* hidden = AddImage(canvas, {250, -500}, {400, 400}, {1, 1, 1, 1});
    hidden->Object().AddComponent<CanvasRenderer>()->SetAlpha(0.0f);
    // A canvas made later but sorted below: the first canvas's image covers it.
    SceneObject* below = AddCanvas();
    below->GetComponent<Canvas>()->SetSortingOrder(-1);
    AddImage(below, {-250, -500}, {400, 400}, {1, 1, 0, 1});
    AddImage(canvas, {-250, -500}, {200, 200}, {1, 0, 1, 1});

    Bitmap img = Frame();
    Save(img, "render_ui_order.png");
    auto at = [&](float cx, float cy) { return img.At(static_cast<int>(54 + cx / 10), static_cast<int>(96 - cy / 10)); };
    Rgba c = at(-250, 500);
    EXPECT_GT(c.b, 0.9f);
    EXPECT_LT(c.r, 0.1f);
    c = at(-250 - 150, 500);
    EXPECT_GT(c.r, 0.9f);
    c = at(250, 500);
    EXPECT_NEAR(c.g, 0.5f, 0.03f);
    c = at(250, -500);
    EXPECT_LT(c.r + c.g + c.b, 0.02f) << "a renderer at alpha 0 still drew";
    c = at(-250, -500);
    EXPECT_GT(c.r, 0.9f);
    EXPECT_GT(c.b, 0.9f);
    EXPECT_LT(c.g, 0.1f) << "the lower-sorted canvas drew over the other";
    c = at(-250 - 150, -500);
    EXPECT_GT(c.g, 0.9f);
}

// Renderers that share a mesh and a material are one instanced draw call, shadow pass included,
// yet each keeps its own place and tint; another material or mesh starts another call.
TEST_F(RenderGl, SharedMeshAndMaterialDrawInstancedWithOwnTints)
{
    Open(180, 320);
    if (!window) return;
    AddMaterial("TestWhite", {1, 1, 1, 1});
    AddMaterial("TestOther", {1, 1, 1, 1});
    Camera* cam = AddCamera({0, 0, -6}, {0, 0, 0}, {0, 0, 0, 1});
    AddLight({0, 0, 0});  // along +Z, onto the boxes' fronts
    struct Case {
        PrimitiveType type;
        const char* material;
        Vec3 pos;
        Rgba tint;
    };
    const Case cases[] = {
        {PrimitiveType::Box, "TestWhite", {-1.2f, 1.5f, 0}, {1, 0, 0, 1}},
        {PrimitiveType::Box, "TestWhite", {1.2f, 1.5f, 0}, {0, 1, 0, 1}},
        {PrimitiveType::Box, "TestWhite", {-1.2f, -1.5f, 0}, {0, 0, 1, 1}},
        {PrimitiveType::Box, "TestOther", {1.2f, -1.5f, 0}, {1, 1, 0, 1}},
        {PrimitiveType::Sphere, "TestWhite", {0, 0, 0}, {1, 0, 1, 1}},
    };
    for (const Case& c : cases)
        Shape(c.type, c.pos, c.material)->GetComponent<MeshRenderer>()->SetColor(c.tint);

    Bitmap img = Frame();
    Save(img, "render_instanced.png");
    for (const Case& c : cases) {
        auto [x, y] = PixelOf(*cam, img, c.pos - Vec3{0, 0, 0.5f});
        const Rgba p = img.At(x, y);
        for (float ch : {0, 1, 2}) {
            const float want = ch == 0 ? c.tint.r : ch == 1 ? c.tint.g : c.tint.b;
            const float got = ch == 0 ? p.r : ch == 1 ? p.g : p.b;
            if (want > 0.5f) EXPECT_GT(got, 0.5f) << c.material << " at " << x << "," << y;
            else EXPECT_LT(got, 0.1f) << c.material << " at " << x << "," << y;
        }
    }
    // Opaque: white boxes, other box, white sphere; shadow pass: boxes, sphere.
    EXPECT_EQ(render->Stats().drawCalls - render->Stats().shadowDrawCalls, 3);
    EXPECT_EQ(render->Stats().shadowDrawCalls, 2);
    FrameStats planned;
    CountFrame(render->LastFrame(), planned);
    EXPECT_EQ(render->Stats().drawCalls, planned.drawCalls);
    EXPECT_EQ(render->Stats().triangles, planned.triangles);
}

// What code does to a renderer's material shows: its own copy (and not on the other renderers of
// that material), a material handed to it, and the materials its later sub-meshes name, as the cut
// faces of a sliced piece do.
TEST_F(RenderGl, RendererCopiesAndSubMeshMaterialsAreDrawn)
{
    Open(180, 320);
    if (!window) return;
    AddMaterial("TestRedShared", {1, 0, 0, 1});
    AddMaterial("TestBlueCut", {0, 0, 1, 1});
    Camera* cam = AddCamera({0, 0, -6}, {0, 0, 0}, {0, 0, 0, 1});
    AddLight({0, 0, 0}, false);

    // Two quads facing the camera, left in sub-mesh 0, right in sub-mesh 1.
    auto twoQuads = std::make_shared<MeshData>();
    for (float x0 : {-1.0f, 0.0f})
        for (Vec3 p : {Vec3{x0, -1, 0}, Vec3{x0, 1, 0}, Vec3{x0 + 1, 1, 0}, Vec3{x0 + 1, -1, 0}}) {
            twoQuads->positions.push_back(p);
            twoQuads->normals.push_back({0, 0, -1});
        }
    twoQuads->subMeshes = {{0, 1, 2, 0, 2, 3}, {4, 5, 6, 4, 6, 7}};
    SceneObject* piece = Shape(PrimitiveType::None, {-1.2f, 1.5f, 0}, "TestRedShared");
    piece->GetComponent<MeshFilter>()->SetMesh(twoQuads);
    auto* pieceRenderer = piece->GetComponent<MeshRenderer>();
    pieceRenderer->m_subMeshMaterials = {"TestBlueCut"};
    pieceRenderer->GetMaterial()->SetColor({0, 1, 0, 1});
    Shape(PrimitiveType::Box, {1.2f, 1.5f, 0}, "TestRedShared");  // shares the material, not the copy
    SceneObject* handed = Shape(PrimitiveType::Box, {0, -1.5f, 0}, "TestRedShared");
    handed->GetComponent<MeshRenderer>()->SetSharedMaterial(MaterialLibrary::Get("TestBlueCut"));

    Bitmap img = Frame();
    Save(img, "render_materials.png");
    struct Expect {
        Vec3 at;
        Rgba color;
        const char* what;
    };
    for (const Expect& e : {Expect{{-1.7f, 1.5f, 0}, {0, 1, 0, 1}, "the renderer's own copy"},
                            Expect{{-0.7f, 1.5f, 0}, {0, 0, 1, 1}, "the sub-mesh's material"},
                            Expect{{1.2f, 1.5f, -0.5f}, {1, 0, 0, 1}, "another renderer of the shared material"},
                            Expect{{0, -1.5f, -0.5f}, {0, 0, 1, 1}, "a material handed to the renderer"}}) {
        auto [x, y] = PixelOf(*cam, img, e.at);
        const Rgba p = img.At(x, y);
        EXPECT_NEAR(p.r, e.color.r, 0.3f) << e.what;
        EXPECT_NEAR(p.g, e.color.g, 0.3f) << e.what;
        EXPECT_NEAR(p.b, e.color.b, 0.3f) << e.what;
    }
}

// What a phone does after the app was in the background: the old context is gone and SDL makes
// the window a new one. The renderer builds its shaders, meshes and textures again in it, and
// the picture comes back the same; drawn with the old context's names it would not.
TEST_F(RenderGl, APictureComesBackTheSameAfterTheContextIsReplaced)
{
    Open(200, 360);
    if (!window) return;
    AddMaterial("TestGround", {0.7f, 0.7f, 0.7f, 1});
    AddMaterial("TestRed", {0.9f, 0.1f, 0.1f, 1});
    AddCamera({0, 4, -7}, {25, 0, 0});
    AddLight({60, 90, 0});
    Shape(PrimitiveType::Plane, {0, 0, 0}, "TestGround");
    Shape(PrimitiveType::Box, {0, 0.5f, 0}, "TestRed");
    AddText(AddCanvas(), "TIMBER", {0, 600}, {1000, 300}, 160);
    const Bitmap before = Frame();

    SDL_GLContext lost = SDL_GL_GetCurrentContext();
    SDL_GLContext fresh = SDL_GL_CreateContext(window->Handle());
    ASSERT_TRUE(fresh) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(window->Handle(), fresh), 0) << SDL_GetError();
    std::string error;
    ASSERT_TRUE(render->ReloadGpuResources(error)) << error;
    const Bitmap after = Frame();
    SDL_GL_DeleteContext(lost);

    ASSERT_EQ(after.rgba.size(), before.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < before.rgba.size(); ++i) differing += before.rgba[i] != after.rgba[i];
    EXPECT_EQ(differing, 0u) << "of " << before.rgba.size() << " bytes";
}

// The warm-up before a scene's first frame: the scene's meshes, textures (a mip-mapped one among
// them) and glyphs go to the GPU then, without a pixel of the picture changing, so the frame after
// it uploads nothing and draws what it would have drawn without one.
TEST_F(RenderGl, WarmUpUploadsWhatTheFrameDrawsAndLeavesThePictureAlone)
{
    Open(200, 360);
    if (!window) return;
    EXPECT_EQ(render->GpuWorkDone().programsLinked, 3) << "every program built when the window is attached";
    AddMaterial("TestGround", {0.7f, 0.7f, 0.7f, 1});
    AddCamera({0, 4, -7}, {25, 0, 0});
    AddLight({60, 90, 0});
    Shape(PrimitiveType::Plane, {0, 0, 0}, "TestGround");
    AddText(AddCanvas(), "TIMBER", {0, 600}, {1000, 300}, 160);
    const Bitmap first = Frame();

    // Something new for the next frame: a checkered, mip-mapped box, a second text and a glass.
    std::vector<uint8_t> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        const bool dark = ((i / 4) % 16 / 4 + (i / 4) / 16 / 4) % 2 != 0;
        px[i] = px[i + 1] = px[i + 2] = dark ? 40 : 230;
        px[i + 3] = 255;
    }
    auto checked = std::make_shared<Material>("TestChecked", Rgba::White());
    checked->SetMainTexture(std::make_shared<Texture>(16, 16, std::move(px)));
    MaterialLibrary::Add(checked);
    AddMaterial("TestGlass", {0.2f, 0.9f, 0.3f, 0.5f}, true);
    Shape(PrimitiveType::Box, {0, 0.5f, 0}, "TestChecked");
    Shape(PrimitiveType::Sphere, {1.2f, 0.5f, -1}, "TestGlass");
    AddText(AddCanvas(), "DASH", {0, -600}, {1000, 300}, 120);

    const GpuWork before = render->GpuWorkDone();
    render->WarmUp();
    const GpuWork warmed = render->GpuWorkDone();
    EXPECT_GT(warmed.meshesUploaded, before.meshesUploaded);
    EXPECT_GE(warmed.texturesUploaded, before.texturesUploaded + 2) << "the box's texture and the grown glyph atlas";
    EXPECT_EQ(warmed.mipmapsMade, before.mipmapsMade + 1);
    Bitmap still;
    ASSERT_TRUE(render->ReadGamePicture(still));
    ASSERT_EQ(still.rgba.size(), first.rgba.size());
    size_t changed = 0;
    for (size_t i = 0; i < still.rgba.size(); ++i) changed += still.rgba[i] != first.rgba[i];
    EXPECT_EQ(changed, 0u) << "the warm-up drew into the picture";

    const Bitmap next = Frame();
    const GpuWork after = render->GpuWorkDone();
    EXPECT_EQ(after.programsLinked, warmed.programsLinked);
    EXPECT_EQ(after.meshesUploaded, warmed.meshesUploaded);
    EXPECT_EQ(after.texturesUploaded, warmed.texturesUploaded);
    // And the frame shows the new things as a frame without a warm-up does.
    const Camera& cam = *scene->FindObject("Main Camera")->GetComponent<Camera>();
    const auto [bx, by] = PixelOf(cam, next, {0, 0.6f, -0.5f});
    const Rgba box = next.At(bx, by);
    EXPECT_NE(box, first.At(bx, by)) << "the box is in the picture";
}

// Programs are compiled together and asked how it went once; a fault still names the file and
// keeps no program.
TEST_F(RenderGl, ShaderFaultsNameTheStageThatFailed)
{
    Open(64, 64);
    if (!window) return;
    const std::string vs = "#version 300 es\nin vec3 a_position;\nout vec2 v_uv;\n"
                           "void main() { v_uv = a_position.xy; gl_Position = vec4(a_position, 1.0); }\n";
    const std::string fs = "#version 300 es\nprecision mediump float;\nin vec2 v_uv;\nout vec4 o_color;\n"
                           "void main() { o_color = vec4(v_uv, 0.0, 1.0); }\n";
    struct Case {
        const char* what;
        std::string vertex, fragment, expected;
    } cases[] = {
        {"both fine", vs, fs, ""},
        {"vertex shader broken", "#version 300 es\nvoid main() { gl_Position = nope; }\n", fs, "Probe.vert: "},
        {"fragment shader broken", vs, "#version 300 es\nprecision mediump float;\nvoid main() { x = 1; }\n", "Probe.frag: "},
        // Each compiles, but the fragment shader reads a varying the vertex shader does not write.
        {"link fails", vs,
         "#version 300 es\nprecision mediump float;\nin vec3 v_other;\nout vec4 o_color;\n"
         "void main() { o_color = vec4(v_other, 1.0); }\n",
         "Probe: link failed: "},
    };
    for (const Case& c : cases) {
        GlProgram p;
        std::string error;
        const bool ok = p.Build(c.vertex, c.fragment, "Probe", error);
        EXPECT_EQ(ok, c.expected.empty()) << c.what << ": " << error;
        EXPECT_EQ(p.Id() != 0, ok) << c.what;
        if (!c.expected.empty()) {
            EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.what << ": " << error;
        }
    }
}

// New glyphs send only their rows of the atlas to the GPU; the picture is the one a whole upload
// of the atlas (a fresh context) gives.
TEST_F(RenderGl, GlyphsAddedLaterShowAsAfterAWholeUpload)
{
    Open(200, 360);
    if (!window) return;
    AddCamera({0, 4, -7}, {25, 0, 0});
    SceneObject* canvas = AddCanvas();
    Text* text = AddText(canvas, "TIM", {0, 600}, {1000, 300}, 160);
    Frame();
    // Other sizes and letters, so the new glyphs land on rows of their own and beside old ones.
    text->SetText("TIMBER 0123");
    AddText(canvas, "dash!", {0, -500}, {1000, 300}, 90);
    const GpuWork before = render->GpuWorkDone();
    const Bitmap partial = Frame();
    EXPECT_EQ(render->GpuWorkDone().texturesUploaded, before.texturesUploaded + 1);

    SDL_GLContext lost = SDL_GL_GetCurrentContext();
    SDL_GLContext fresh = SDL_GL_CreateContext(window->Handle());
    ASSERT_TRUE(fresh) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(window->Handle(), fresh), 0) << SDL_GetError();
    std::string error;
    ASSERT_TRUE(render->ReloadGpuResources(error)) << error;
    const Bitmap whole = Frame();
    SDL_GL_DeleteContext(lost);

    ASSERT_EQ(whole.rgba.size(), partial.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < whole.rgba.size(); ++i) differing += whole.rgba[i] != partial.rgba[i];
    EXPECT_EQ(differing, 0u) << "of " << whole.rgba.size() << " bytes";
}

// What the scene holds but the first frame does not show (an object not yet active: a glass box,
// sparks) has its draw states built by the warm-up too, the shadow pass's among them when the
// first frame cast no shadow: showing it later builds nothing in that frame.
TEST_F(RenderGl, WarmUpBuildsTheStatesOfWhatIsNotShownYet)
{
    Open(200, 360);
    if (!window) return;
    AddMaterial("TestLaterBox", {0.9f, 0.5f, 0.2f, 1});
    AddMaterial("TestLaterGlass", {0.3f, 0.6f, 0.9f, 0.5f}, true);
    auto sparks = std::make_shared<Material>("TestSparks", Rgba{1, 0.8f, 0.3f, 1});
    sparks->SetTransparent(true);
    sparks->SetAdditive(true);
    MaterialLibrary::Add(sparks);
    AddCamera({0, 4, -7}, {25, 0, 0});
    AddLight({60, 90, 0});
    SceneObject* later = scene->CreateObject("Later");
    Shape(PrimitiveType::Box, {0, 0.5f, 0}, "TestLaterBox")->GetTransform().SetParent(&later->GetTransform(), false);
    Shape(PrimitiveType::Sphere, {1.2f, 0.5f, -1}, "TestLaterGlass")->GetTransform().SetParent(&later->GetTransform(), false);
    SceneObject* spark = scene->CreateObject("Sparks", &later->GetTransform());
    spark->GetTransform().SetPosition({0, 1, 0});
    auto* ps = spark->AddComponent<ParticleSystem>();
    ps->m_emissionRate = 200.0f;
    spark->AddComponent<Renderer>()->m_materialName = "TestSparks";
    later->SetActive(false);

    render->WarmUp();
    const int warmed = render->GpuWorkDone().statesBuilt;
    Frame();
    later->SetActive(true);
    Frame();
    Frame();
    EXPECT_GT(render->LastFrame().views.at(0).particles.size(), 0u) << "the sparks are drawn";
    EXPECT_TRUE(render->LastFrame().views.at(0).shadows) << "the box casts its shadow";
    EXPECT_EQ(render->GpuWorkDone().statesBuilt, warmed);
}
