#include "platform/render/gl/GlBackend.h"

#include "platform/render/gl/Gl.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/device/Log.h"
#include "platform/render/gl/GlProgram.h"

namespace td {

namespace {

// Side in texels. It sizes the texture, the shadow pass viewport and the texel step given to the
// lit shader, so the three stay in agreement.
constexpr int SHADOW_MAP_SIZE = 2048;

// GL objects of one mesh. The map key is a bare address that a later mesh may reuse, so `source`
// tells whether the entry still belongs to the mesh asked for. Copying this struct copies the
// names, not the buffers, and nothing is freed without Release.
struct GpuMesh {
    std::weak_ptr<const MeshData> source;
    GLuint vao = 0, vbo = 0, ibo = 0;
    // A sub-mesh's slice of the index buffer, counted in indices, not bytes.
    struct Range {
        GLsizei first = 0, count = 0;
    };
    // Same order and length as the mesh's own sub-mesh list, empty ones included, so a sub-mesh
    // number indexes it directly.
    std::vector<Range> subMeshes;
    int64_t lastFrame = 0;
};

// What a draw's texture on unit 0 means to the driver's machine code: its format, filtering, wrap
// and whether each side is a power of two and it has more than one level (a software rasteriser
// builds its sampling code for these). Two textures of one kind draw with the same code.
uint16_t TextureKind(const Texture& t)
{
    auto pot = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
    const bool alpha = t.Format() == TextureFormat::Alpha8;
    const bool mips = t.Smooth() && !alpha;
    unsigned k = alpha ? (gl::HAS_TEXTURE_SWIZZLE ? 1u : 2u) : 0u;
    k |= (mips ? 2u : t.Smooth() ? 1u : 0u) << 2;
    k |= (t.Wrap() == TextureWrap::Repeat ? 1u : 0u) << 4;
    k |= (pot(t.Width()) ? 1u : 0u) << 5;
    k |= (pot(t.Height()) ? 1u : 0u) << 6;
    k |= (t.Width() > 1 || t.Height() > 1 ? 1u : 0u) << 7;
    return static_cast<uint16_t>(k | 0x100u);
}
// The one-texel white texture of untextured draws: nearest, repeat, a single level.
constexpr uint16_t WHITE_TEXTURE_KIND = 0x100u | (1u << 4) | (1u << 5) | (1u << 6);

struct GpuTexture {
    std::weak_ptr<Texture> source;
    GLuint id = 0;
    // The texture version last sent. 0 means no pixels were sent yet, so there is no storage that
    // a partial upload could write into.
    unsigned version = 0;
    int64_t lastFrame = 0;
};

// Locations in the lit program, looked up once in Init so that drawing needs no lookups by name.
struct LitUniforms {
    GLint viewProjection, lightViewProjection, texture, shadowMap, lightDirection, lightColor, ambient, shadowStrength,
        shadowTexel, unlit;
};

// What each instance of an instanced draw brings (vertex attributes 3 to 10, one step per
// instance): the model matrix, the normal matrix and the colour.
struct Instance {
    // Sent to the GPU as raw bytes: 29 floats, 116 bytes, with no padding. The attribute offsets
    // in Upload are taken from these members, so a change of size or type here needs a matching
    // change there.
    float model[16];
    float normal[9];
    float color[4];
};
// A matrix takes one location per column: the model matrix 3 to 6, the normal matrix 7 to 9, and
// the colour 10. They must match the locations the shaders declare.
constexpr GLuint INSTANCE_MODEL = 3, INSTANCE_NORMAL = 7, INSTANCE_COLOR = 10;

enum class Blend : uint32_t { None, Alpha, Additive };
enum class Program : uint32_t { Lit, Shadow, Sprite };

// A draw's state combination as far as this back end varies it: the program (and with it the
// target: the shadow pass draws into its map), blending, the depth test and writes, and the kind of
// texture on unit 0. Each new one costs a software rasteriser a build of machine code.
uint32_t DrawState(Program program, Blend blend, bool depthTest, bool depthWrite, uint16_t texture)
{
    return static_cast<uint32_t>(program) | static_cast<uint32_t>(blend) << 2 | (depthTest ? 1u : 0u) << 4 |
           (depthWrite ? 1u : 0u) << 5 | static_cast<uint32_t>(texture) << 8;
}

// Adds the time from its making to its end to `ms`.
class AddElapsed {
public:
    explicit AddElapsed(double& ms) : m_ms(ms), m_start(std::chrono::steady_clock::now()) {}
    // Runs on early returns too, so a timed scope is counted however it is left.
    ~AddElapsed() { m_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count(); }
    AddElapsed(const AddElapsed&) = delete;
    AddElapsed& operator=(const AddElapsed&) = delete;

private:
    // A reference, so the counter has to outlive the timer.
    double& m_ms;
    std::chrono::steady_clock::time_point m_start;
};

// The next level of an RGBA8 mip chain: each texel the mean of the 2 × 2 block above it (the
// last row or column taken twice where a side is odd), each row's pair rounded first, then the
// two rows, as the GL driver here filters its own mip levels. Made here rather than by
// glGenerateMipmap, which a driver may do by drawing with shaders of its own, built on first use
// at the cost of a long frame.
void HalveRgba(const std::vector<uint8_t>& src, int w, int h, std::vector<uint8_t>& dst, int& dw, int& dh)
{
    // Halves round down but stop at 1, so a 4 × 1 level becomes 2 × 1 and then 1 × 1.
    dw = std::max(1, w / 2);
    dh = std::max(1, h / 2);
    // `dst` is resized before `src` is read, so the two must be different vectors.
    dst.resize(static_cast<size_t>(dw) * static_cast<size_t>(dh) * 4u);
    for (int y = 0; y < dh; ++y) {
        // The clamp keeps the reads inside the image when a side is 1: with h = 1 both r0 and r1
        // are row 0.
        const size_t r0 = static_cast<size_t>(std::min(2 * y, h - 1)) * static_cast<size_t>(w);
        const size_t r1 = static_cast<size_t>(std::min(2 * y + 1, h - 1)) * static_cast<size_t>(w);
        for (int x = 0; x < dw; ++x) {
            const size_t c0 = static_cast<size_t>(std::min(2 * x, w - 1));
            const size_t c1 = static_cast<size_t>(std::min(2 * x + 1, w - 1));
            uint8_t* out = &dst[(static_cast<size_t>(y) * static_cast<size_t>(dw) + static_cast<size_t>(x)) * 4u];
            for (size_t k = 0; k < 4; ++k) {
                // Adding 1 before halving rounds halves up. A top pair of 10 and 11 gives 11, a
                // bottom pair of 12 and 12 gives 12, and the texel becomes (11 + 12 + 1) / 2 = 12.
                const unsigned top = (src[(r0 + c0) * 4u + k] + src[(r0 + c1) * 4u + k] + 1u) / 2u;
                const unsigned bottom = (src[(r1 + c0) * 4u + k] + src[(r1 + c1) * 4u + k] + 1u) / 2u;
                out[k] = static_cast<uint8_t>((top + bottom + 1u) / 2u);
            }
        }
    }
}

// Rows as GL wants them: column-major, which Mat4 already is.
void SetMatrix(GLint loc, const Mat4& m) { glUniformMatrix4fv(loc, 1, GL_FALSE, m.m); }

// Without normals, `out.normal` keeps whatever it held. The shadow pass asks for that and is
// spared a matrix inverse per item.
void FillInstance(const MeshItem& m, bool withNormals, Instance& out)
{
    std::memcpy(out.model, m.model.m, sizeof out.model);
    if (withNormals) {
        // The inverse transpose keeps normals perpendicular to their surface when the model is
        // scaled unevenly, where the model matrix itself would tilt them.
        const Mat4 n = m.model.Inverse().Transposed();
        // The upper 3 × 3 part, one column after another, as the three per-column attributes read
        // it.
        const float m3[9] = {n.At(0, 0), n.At(1, 0), n.At(2, 0), n.At(0, 1), n.At(1, 1), n.At(2, 1), n.At(0, 2), n.At(1, 2), n.At(2, 2)};
        std::memcpy(out.normal, m3, sizeof out.normal);
    }
    out.color[0] = m.color.r;
    out.color[1] = m.color.g;
    out.color[2] = m.color.b;
    out.color[3] = m.color.a;
}

class GlBackend : public RenderBackend {
public:
    // Builds the programs and the GL objects that last as long as the backend. On failure it
    // returns false with `error` set and leaves what it had already made to the destructor.
    bool Init(std::string& error)
    {
        {
            // Every program handed to the compiler before the first status query, which waits.
            AddElapsed timer(m_work.programMs);
            GlProgram* const programs[] = {&m_lit, &m_shadow, &m_sprite};
            const char* const names[] = {"Lit", "Shadow", "Sprite"};
            // Start and Finish run in separate loops so that the driver may compile the three
            // programs side by side. One loop doing both would wait for each program in turn.
            for (size_t i = 0; i < 3; ++i)
                if (!programs[i]->Start(names[i], error)) return false;
            for (GlProgram* p : programs)
                if (!p->Finish(error)) return false;
            m_work.programsLinked += 3;
        }
        LitUniforms& u = m_litU;
        u.viewProjection = m_lit.Uniform("u_viewProjection");
        u.lightViewProjection = m_lit.Uniform("u_lightViewProjection");
        u.texture = m_lit.Uniform("u_texture");
        u.shadowMap = m_lit.Uniform("u_shadowMap");
        u.lightDirection = m_lit.Uniform("u_lightDirection");
        u.lightColor = m_lit.Uniform("u_lightColor");
        u.ambient = m_lit.Uniform("u_ambient");
        u.shadowStrength = m_lit.Uniform("u_shadowStrength");
        u.shadowTexel = m_lit.Uniform("u_shadowTexel");
        u.unlit = m_lit.Uniform("u_unlit");
        m_shadowLvp = m_shadow.Uniform("u_lightViewProjection");
        m_spriteVp = m_sprite.Uniform("u_viewProjection");
        m_spriteTex = m_sprite.Uniform("u_texture");

        // glUniform calls act on the program in use, so each Use has to come before its uniforms.
        // A sampler's value is a texture unit: 0 for the surface texture, 1 for the shadow map, as
        // DrawView and BindTexture bind them.
        m_lit.Use();
        glUniform1i(u.texture, 0);
        glUniform1i(u.shadowMap, 1);
        m_sprite.Use();
        glUniform1i(m_spriteTex, 0);

        // Shadow map: a depth texture compared in the shader (hardware 2×2 filtering on top).
        glGenTextures(1, &m_shadowTex);
        glBindTexture(GL_TEXTURE_2D, m_shadowTex);
        // Null data reserves the storage alone; DrawShadowMap fills in the depths.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        // GL's default minifying filter expects mip levels, and this texture has none, so without
        // a filter of its own it would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // With comparison on, a lookup returns how far the reference depth passes the test against
        // the stored depths, from 0 to 1, instead of a depth.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &m_shadowFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_shadowFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_shadowTex, 0);
        // The framebuffer has a depth attachment and no colour, so colour output and reading are
        // switched off.
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // The default framebuffer is bound again before the status is looked at, so a failure does
        // not leave the shadow map as the target.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            error = "the shadow map framebuffer is incomplete";
            return false;
        }

        // One white texel for untextured draws.
        glGenTextures(1, &m_white);
        // BindTexture falls back on this texture when a material or batch has none, so the shaders
        // can sample without a special case.
        glBindTexture(GL_TEXTURE_2D, m_white);
        const uint8_t white[4] = {255, 255, 255, 255};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        // Must exist before the first mesh is uploaded, because each mesh's vertex array records
        // this buffer's name.
        glGenBuffers(1, &m_instanceVbo);

        glGenVertexArrays(1, &m_spriteVao);
        glGenBuffers(1, &m_spriteVbo);
        glGenBuffers(1, &m_spriteIbo);
        // The vertex array remembers the attribute layout, the vertex buffer each attribute reads
        // and the index buffer. Binding it is then enough to draw sprites, and also to reach the
        // index buffer in UploadSprites.
        glBindVertexArray(m_spriteVao);
        glBindBuffer(GL_ARRAY_BUFFER, m_spriteVbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), reinterpret_cast<void*>(offsetof(SpriteVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), reinterpret_cast<void*>(offsetof(SpriteVertex, uv)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), reinterpret_cast<void*>(offsetof(SpriteVertex, color)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_spriteIbo);
        glBindVertexArray(0);

        // GL keeps an error flag until it is read, so this one check covers the calls above it.
        if (GLenum e = glGetError(); e != GL_NO_ERROR) {
            error = "GL error " + std::to_string(e) + " while setting up the renderer";
            return false;
        }
        return true;
    }

    // After ForgetGpuObjects the maps are empty and the names are 0, so nothing here is deleted
    // twice.
    ~GlBackend() override
    {
        for (auto& [k, m] : m_meshes) Release(m);
        for (auto& [k, t] : m_textures) glDeleteTextures(1, &t.id);
        if (m_shadowFbo) glDeleteFramebuffers(1, &m_shadowFbo);
        if (m_shadowTex) glDeleteTextures(1, &m_shadowTex);
        if (m_white) glDeleteTextures(1, &m_white);
        if (m_spriteVao) glDeleteVertexArrays(1, &m_spriteVao);
        if (m_spriteVbo) glDeleteBuffers(1, &m_spriteVbo);
        if (m_spriteIbo) glDeleteBuffers(1, &m_spriteIbo);
        if (m_instanceVbo) glDeleteBuffers(1, &m_instanceVbo);
    }

    bool HasGpu() const override { return true; }
    GpuWork Work() const override { return m_work; }

    void ForgetGpuObjects() override
    {
        m_meshes.clear();
        m_textures.clear();
        m_shadowFbo = m_shadowTex = m_white = 0;
        m_spriteVao = m_spriteVbo = m_spriteIbo = 0;
        m_instanceVbo = 0;
        m_states.clear();
        m_lit.Forget();
        m_shadow.Forget();
        m_sprite.Forget();
    }

    void Draw(const RenderFrame& frame, FrameStats& stats) override
    {
        // Counted up before drawing, so the sprite check in DrawSprites sees a new frame and
        // uploads again even if the vertex list sits at the same address.
        ++m_frame;
        Submit(frame, stats);
        // Comes after the drawing, so whatever this frame used carries the current frame number
        // and is kept while its source lives.
        if (m_frame % 120 == 0) Sweep();
    }

    // Uploads the frame's meshes and textures for real, but draws nothing visible and throws the
    // statistics away. The frame number does not advance, so the sprite pointer has to be reset by
    // hand on both sides.
    void WarmUp(const RenderFrame& frame) override
    {
        FrameStats ignored;
        // The sprite buffer is to hold the warm-up's stand-ins, and afterwards not to be taken for
        // a frame's quads.
        m_uploadedSprites = nullptr;
        m_warming = true;
        Submit(frame, ignored);
        m_warming = false;
        m_uploadedSprites = nullptr;
        // The driver may still be busy with it when the first frame starts; let it get going.
        glFlush();
    }

    bool ReadPixels(const IntRect& r, Bitmap& out) override
    {
        // An empty rectangle fails before `out` is touched.
        if (r.width <= 0 || r.height <= 0) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        out.width = r.width;
        out.height = r.height;
        out.rgba.assign(static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4u, 0);
        glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
        // GL returns the bottom row first, so the rows are turned over for the bitmap.
        out.FlipRows();
        // The window's alpha says nothing about the picture; screenshots are opaque.
        for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
        return glGetError() == GL_NO_ERROR;
    }

private:
    // Draws the frame or, while warming up, goes through the same states, programs, meshes and
    // textures without a pixel: the clears are left out and every draw is one triangle of zero
    // area. What a driver builds the first time it meets a state combination (on a software
    // rasteriser, machine code for each shader and state) is then built before the first frame.
    void Submit(const RenderFrame& frame, FrameStats& stats)
    {
        // The counts start afresh for each frame. `m_stats` points at the caller's struct until
        // the end of this call, and the draw helpers write through it without a check.
        stats.drawCalls = stats.triangles = stats.shadowDrawCalls = stats.uiQuads = 0;
        m_stats = &stats;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // glClear obeys the scissor and the write masks. All of them are reset here so that the
        // clear reaches the whole target, including any border around the picture.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, frame.targetWidth, frame.targetHeight);
        glClearColor(0, 0, 0, 1);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (!m_warming) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // Engine faces wind clockwise seen from their front.
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);

        const IntRect& pic = frame.picture;
        // A picture without area skips the drawing, but the target has been cleared by then.
        if (pic.width > 0 && pic.height > 0) {
            // Views are drawn in list order and the screen's quads after them, so the interface
            // ends up on top.
            for (const CameraView& v : frame.views) DrawView(frame, v);
            DrawScreen(frame);
        }
        m_stats = nullptr;
    }

    void DrawView(const RenderFrame& frame, const CameraView& v)
    {
        const IntRect& pic = frame.picture;
        if (v.shadows) DrawShadowMap(v);

        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(pic.x, pic.y, pic.width, pic.height);
        glScissor(pic.x, pic.y, pic.width, pic.height);
        glEnable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        if (m_warming) {
            // Nothing is cleared: the warm-up leaves the picture as it was.
        } else if (v.clearColor) {
            glClearColor(v.background.r, v.background.g, v.background.b, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else {
            glClear(GL_DEPTH_BUFFER_BIT);
        }

        const Mat4 vp = v.projection * v.view;
        m_lit.Use();
        SetMatrix(m_litU.viewProjection, vp);
        SetMatrix(m_litU.lightViewProjection, v.lightViewProjection);
        const LightSetup& l = frame.light;
        glUniform3f(m_litU.lightDirection, l.direction.x, l.direction.y, l.direction.z);
        glUniform3f(m_litU.lightColor, l.color.r * l.intensity, l.color.g * l.intensity, l.color.b * l.intensity);
        glUniform3f(m_litU.ambient, l.ambient.r, l.ambient.g, l.ambient.b);
        glUniform1f(m_litU.shadowStrength, v.shadows ? l.shadowStrength : 0.0f);
        glUniform1f(m_litU.shadowTexel, 1.0f / SHADOW_MAP_SIZE);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, m_shadowTex);
        glActiveTexture(GL_TEXTURE0);

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        for (const DrawRun& r : InstanceRuns(v.opaque, false)) DrawMeshes(v.opaque, r, Blend::None);

        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        for (const CameraView::Transparent& t : v.transparentOrder) {
            if (t.particle) {
                DrawSprites(frame.worldSprites, v.particles[t.index], vp, true);
                m_lit.Use();
            } else {
                const bool additive = v.transparentMeshes[t.index].material->Additive();
                glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
                DrawMeshes(v.transparentMeshes, {t.index, 1}, additive ? Blend::Additive : Blend::Alpha);
            }
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
    }

    void DrawShadowMap(const CameraView& v)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_shadowFbo);
        glViewport(0, 0, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        if (!m_warming) glClear(GL_DEPTH_BUFFER_BIT);
        // Pushing depths away a little keeps lit faces from shadowing themselves in stripes.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        glDisable(GL_CULL_FACE);
        m_shadow.Use();
        SetMatrix(m_shadowLvp, v.lightViewProjection);
        for (const DrawRun& run : InstanceRuns(v.casters, true)) {
            const MeshItem& first = v.casters[run.first];
            GpuMesh* g = MeshFor(first.mesh);
            if (!g || static_cast<size_t>(first.subMesh) >= g->subMeshes.size()) continue;
            const GpuMesh::Range& r = g->subMeshes[static_cast<size_t>(first.subMesh)];
            if (r.count == 0) continue;
            UploadInstances(v.casters, run, false);
            glBindVertexArray(g->vao);
            Count(DrawState(Program::Shadow, Blend::None, true, true, 0), [&] { DrawInstanced(r, run); });
            ++m_stats->drawCalls;
            ++m_stats->shadowDrawCalls;
            m_stats->triangles += r.count / 3 * static_cast<int>(run.count);
        }
        glBindVertexArray(0);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    // The run's items as one instanced draw: they share the mesh, sub-mesh and material. Blended
    // draws leave the depth buffer as it is.
    void DrawMeshes(const std::vector<MeshItem>& items, DrawRun run, Blend blend)
    {
        const MeshItem& first = items[run.first];
        GpuMesh* g = MeshFor(first.mesh);
        if (!g || static_cast<size_t>(first.subMesh) >= g->subMeshes.size()) return;
        const GpuMesh::Range& r = g->subMeshes[static_cast<size_t>(first.subMesh)];
        if (r.count == 0) return;
        const Material& mat = *first.material;
        if (mat.DoubleSided()) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
        glUniform1i(m_litU.unlit, mat.Unlit() ? 1 : 0);
        BindTexture(mat.MainTexture());
        UploadInstances(items, run, true);
        glBindVertexArray(g->vao);
        Count(DrawState(Program::Lit, blend, true, blend == Blend::None, m_boundKind), [&] { DrawInstanced(r, run); });
        glBindVertexArray(0);
        ++m_stats->drawCalls;
        m_stats->triangles += r.count / 3 * static_cast<int>(run.count);
    }

    // `draw` issues a draw call; one in a state combination not drawn with before is counted, and
    // timed, since that call is where the driver builds for it.
    template <class F>
    void Count(uint32_t state, F&& draw)
    {
        if (!m_states.insert(state).second) {
            draw();
            return;
        }
        ++m_work.statesBuilt;
        AddElapsed timer(m_work.stateMs);
        draw();
    }

    void DrawInstanced(const GpuMesh::Range& r, DrawRun run)
    {
        // GL wants a byte offset, and indices have 4 bytes: a range starting at index 300 begins
        // at byte 1200. Warming up, one triangle of one instance is enough to make the driver set
        // up its state.
        glDrawElementsInstanced(GL_TRIANGLES, m_warming ? std::min<GLsizei>(r.count, 3) : r.count, GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(r.first) * 4u),
                                m_warming ? 1 : static_cast<GLsizei>(run.count));
    }

    // Every mesh's vertex array reads its instance attributes from the start of one buffer, so a
    // run only has to replace that buffer's contents.
    void UploadInstances(const std::vector<MeshItem>& items, DrawRun run, bool withNormals)
    {
        if (m_warming) {
            // A model matrix that takes every vertex to the origin: a triangle of zero area.
            m_instances.assign(1, Instance{});
            // With zeros elsewhere, each position becomes (0, 0, 0, 1): w stays 1, so it is still
            // an ordinary point.
            m_instances[0].model[15] = 1.0f;
        } else {
            // The vector is kept between runs, so its memory is reused rather than allocated for
            // each draw.
            m_instances.resize(run.count);
            for (size_t i = 0; i < run.count; ++i) FillInstance(items[run.first + i], withNormals, m_instances[i]);
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_instanceVbo);
        // Giving the buffer new storage each time lets earlier draws still in the queue keep the
        // old contents, so the driver need not wait for them.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_instances.size() * sizeof(Instance)), m_instances.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    void UploadSprites(const std::vector<SpriteVertex>& vertices)
    {
        // Four vertices make a quad. This counts the real list even while warming up, so the index
        // buffer already has its size for the first frame.
        const size_t quads = vertices.size() / 4;
        glBindVertexArray(m_spriteVao);
        glBindBuffer(GL_ARRAY_BUFFER, m_spriteVbo);
        if (m_warming) {
            // Four corners in one point stand in for every quad: nothing to see.
            const SpriteVertex none[4] = {};
            glBufferData(GL_ARRAY_BUFFER, sizeof none, none, GL_STREAM_DRAW);
        } else {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SpriteVertex)), vertices.data(),
                         GL_STREAM_DRAW);
        }
        // The index pattern is the same whatever the quads hold, so it is rewritten only when
        // there are more quads than ever before. Growing at least twofold keeps that rare: from
        // 100, a need for 101 makes room for 200.
        if (quads > m_spriteQuadCapacity) {
            std::vector<uint32_t> idx;
            size_t cap = std::max<size_t>(quads, m_spriteQuadCapacity * 2);
            idx.reserve(cap * 6);
            // Two triangles share the corners 0 and 2 of their quad, so quad 2 gets 8, 9, 10 and
            // 8, 10, 11.
            for (uint32_t q = 0; q < cap; ++q)
                for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(q * 4 + k);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
            m_spriteQuadCapacity = cap;
        }
        m_uploadedSprites = &vertices;
    }

    // Quads in the world are depth-tested against the meshes; the screen's are not.
    void DrawSprites(const std::vector<SpriteVertex>& vertices, const SpriteBatch& b, const Mat4& vp, bool world)
    {
        if (b.quadCount == 0) return;
        if (m_uploadedSprites != &vertices || m_uploadedFrame != m_frame) {
            UploadSprites(vertices);
            m_uploadedFrame = m_frame;
        }
        m_sprite.Use();
        SetMatrix(m_spriteVp, vp);
        glDisable(GL_CULL_FACE);
        glBlendFunc(GL_SRC_ALPHA, b.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        BindTexture(b.texture);
        glBindVertexArray(m_spriteVao);
        Count(DrawState(Program::Sprite, b.additive ? Blend::Additive : Blend::Alpha, world, false, m_boundKind), [&] {
            if (m_warming) glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
            else
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quadCount * 6), GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(b.firstQuad * 6u * 4u));
        });
        glBindVertexArray(0);
        ++m_stats->drawCalls;
        m_stats->triangles += static_cast<int>(b.quadCount * 2);
    }

    void DrawScreen(const RenderFrame& frame)
    {
        if (frame.screenBatches.empty()) return;
        const IntRect& pic = frame.picture;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(pic.x, pic.y, pic.width, pic.height);
        glScissor(pic.x, pic.y, pic.width, pic.height);
        glEnable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        const Mat4 ortho = Mat4::Ortho(0.0f, static_cast<float>(pic.width), 0.0f, static_cast<float>(pic.height), -1.0f, 1.0f);
        for (const SpriteBatch& b : frame.screenBatches) {
            DrawSprites(frame.screenSprites, b, ortho, false);
            m_stats->uiQuads += static_cast<int>(b.quadCount);
        }
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
    }

    void BindTexture(const std::shared_ptr<Texture>& tex)
    {
        glActiveTexture(GL_TEXTURE0);
        if (!tex) {
            glBindTexture(GL_TEXTURE_2D, m_white);
            m_boundKind = WHITE_TEXTURE_KIND;
            return;
        }
        m_boundKind = TextureKind(*tex);
        GpuTexture& g = m_textures[tex.get()];
        if (g.id && (g.source.expired() || g.source.lock() != tex)) {
            // Same address, different texture: the old one was freed.
            glDeleteTextures(1, &g.id);
            g = GpuTexture{};
        }
        if (!g.id) {
            glGenTextures(1, &g.id);
            g.source = tex;
        }
        glBindTexture(GL_TEXTURE_2D, g.id);
        g.lastFrame = m_frame;
        if (g.version == tex->Version()) return;
        AddElapsed timer(m_work.textureMs);
        ++m_work.texturesUploaded;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        int first = 0, end = 0;
        const bool mips = tex->Smooth() && tex->Format() == TextureFormat::Rgba8;
        // A texture drawn into a few rows at a time (the glyph atlas) sends those rows only.
        if (g.version != 0 && !mips && tex->RowsChangedSince(g.version, first, end)) {
            g.version = tex->Version();
            if (end > first) UploadRows(*tex, first, end);
            return;
        }
        g.version = tex->Version();
        if (tex->Format() == TextureFormat::Alpha8 && !gl::HAS_TEXTURE_SWIZZLE) {
            // Coverage as white with that alpha, spelled out: WebGL has no swizzles.
            const std::vector<uint8_t>& a = tex->Pixels();
            m_expanded.resize(a.size() * 4);
            for (size_t i = 0; i < a.size(); ++i) {
                m_expanded[4 * i] = m_expanded[4 * i + 1] = m_expanded[4 * i + 2] = 255;
                m_expanded[4 * i + 3] = a[i];
            }
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->Width(), tex->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, m_expanded.data());
        } else if (tex->Format() == TextureFormat::Alpha8) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, tex->Width(), tex->Height(), 0, GL_RED, GL_UNSIGNED_BYTE, tex->Pixels().data());
            // Coverage reads as white with that alpha, so the sprite shader needs no text mode.
            const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swizzle[0]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, swizzle[1]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swizzle[2]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, swizzle[3]);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->Width(), tex->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, tex->Pixels().data());
        }
        if (mips) {
            int w = tex->Width(), h = tex->Height();
            const std::vector<uint8_t>* level = &tex->Pixels();
            for (GLint l = 1; w > 1 || h > 1; ++l) {
                std::vector<uint8_t>& next = l % 2 ? m_mipA : m_mipB;
                HalveRgba(*level, w, h, next, w, h);
                glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
                level = &next;
            }
            ++m_work.mipmapsMade;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        mips ? GL_LINEAR_MIPMAP_LINEAR : (tex->Smooth() ? GL_LINEAR : GL_NEAREST));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, tex->Smooth() ? GL_LINEAR : GL_NEAREST);
        const GLint wrap = tex->Wrap() == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }

    // Rows [first, end) of the bound texture from `tex`, in the format its whole upload chose.
    void UploadRows(const Texture& tex, int first, int end)
    {
        const size_t w = static_cast<size_t>(tex.Width()), rows = static_cast<size_t>(end - first);
        const size_t bpp = static_cast<size_t>(tex.BytesPerPixel());
        // Skips the rows before `first`: in a one-channel texture 512 wide, row 10 starts at byte
        // 5120.
        const uint8_t* src = tex.Pixels().data() + static_cast<size_t>(first) * w * bpp;
        if (tex.Format() == TextureFormat::Alpha8 && !gl::HAS_TEXTURE_SWIZZLE) {
            // Holds just the changed rows, so index 0 is the first texel of row `first`.
            m_expanded.resize(w * rows * 4);
            for (size_t i = 0; i < w * rows; ++i) {
                m_expanded[4 * i] = m_expanded[4 * i + 1] = m_expanded[4 * i + 2] = 255;
                m_expanded[4 * i + 3] = src[i];
            }
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, tex.Width(), end - first, GL_RGBA, GL_UNSIGNED_BYTE, m_expanded.data());
        } else if (tex.Format() == TextureFormat::Alpha8) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, tex.Width(), end - first, GL_RED, GL_UNSIGNED_BYTE, src);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, tex.Width(), end - first, GL_RGBA, GL_UNSIGNED_BYTE, src);
        }
    }

    // Finds the mesh's GL objects, uploading them on first use, and marks them as used in this
    // frame. Returns null for a null mesh.
    GpuMesh* MeshFor(const std::shared_ptr<const MeshData>& mesh)
    {
        if (!mesh) return nullptr;
        auto it = m_meshes.find(mesh.get());
        if (it != m_meshes.end()) {
            // An entry at this address whose source is gone or is another mesh belongs to a freed
            // one, so it is released and the new mesh uploaded in its place.
            if (!it->second.source.expired() && it->second.source.lock() == mesh) {
                it->second.lastFrame = m_frame;
                return &it->second;
            }
            Release(it->second);
            m_meshes.erase(it);
        }
        GpuMesh g;
        g.source = mesh;
        g.lastFrame = m_frame;
        Upload(*mesh, g);
        // Later insertions do not move map elements, so the pointer stays good until the entry is
        // erased, by Sweep for instance.
        return &m_meshes.emplace(mesh.get(), g).first->second;
    }

    void Upload(const MeshData& m, GpuMesh& g)
    {
        AddElapsed timer(m_work.meshMs);
        ++m_work.meshesUploaded;
        const size_t n = m.positions.size();
        std::vector<float> v;
        v.reserve(n * 8);
        // Normals or texture coordinates that do not match the positions in number are ignored as
        // a whole; up and zero stand in for them.
        const bool normals = m.normals.size() == n, uvs = m.uvs.size() == n;
        for (size_t i = 0; i < n; ++i) {
            const Vec3 p = m.positions[i];
            const Vec3 nn = normals ? m.normals[i] : Vec3::Up();
            const Vec2 uv = uvs ? m.uvs[i] : Vec2{};
            // Eight floats a vertex, in the order position, normal, texture coordinates. The
            // stride and the offsets below rely on it.
            v.insert(v.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y});
        }
        std::vector<uint32_t> idx;
        for (const auto& sub : m.subMeshes) {
            GpuMesh::Range r;
            // Sub-meshes follow each other in one index buffer. If the first keeps 36 indices, the
            // second starts at 36.
            r.first = static_cast<GLsizei>(idx.size());
            // A triangle naming a vertex that is not there would make the GPU read past the buffer.
            for (size_t t = 0; t + 2 < sub.size(); t += 3)
                if (sub[t] < n && sub[t + 1] < n && sub[t + 2] < n) idx.insert(idx.end(), {sub[t], sub[t + 1], sub[t + 2]});
            r.count = static_cast<GLsizei>(idx.size()) - r.first;
            g.subMeshes.push_back(r);
        }
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        const GLsizei stride = 8 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
        // glVertexAttribPointer records the buffer bound at that moment, so the instance buffer
        // has to be bound before the attributes below are set, and the mesh's own buffer before
        // those above.
        glBindBuffer(GL_ARRAY_BUFFER, m_instanceVbo);
        auto perInstance = [](GLuint location, GLint size, size_t offset) {
            glEnableVertexAttribArray(location);
            glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(offset));
            // Moves on once per instance rather than once per vertex.
            glVertexAttribDivisor(location, 1);
        };
        // Four columns of four floats: column 2 goes to location 5, 32 bytes into the instance.
        for (GLuint c = 0; c < 4; ++c) perInstance(INSTANCE_MODEL + c, 4, offsetof(Instance, model) + c * 4 * sizeof(float));
        for (GLuint c = 0; c < 3; ++c) perInstance(INSTANCE_NORMAL + c, 3, offsetof(Instance, normal) + c * 3 * sizeof(float));
        perInstance(INSTANCE_COLOR, 4, offsetof(Instance, color));
        // The index buffer binding belongs to the vertex array, so it is made while that array is
        // bound and stays with it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
    }

    static void Release(GpuMesh& g)
    {
        if (g.vao) glDeleteVertexArrays(1, &g.vao);
        if (g.vbo) glDeleteBuffers(1, &g.vbo);
        if (g.ibo) glDeleteBuffers(1, &g.ibo);
        // Zeroed names make a second call do nothing.
        g.vao = g.vbo = g.ibo = 0;
    }

    // Sliced pieces come and go all the time: free what is gone or long unused.
    void Sweep()
    {
        for (auto it = m_meshes.begin(); it != m_meshes.end();) {
            // Being unused for over 300 frames is enough even if the mesh still lives; MeshFor
            // uploads it again when it is next drawn. Something last drawn in frame 100 passes the
            // sweep at 360 and goes at 480.
            if (it->second.source.expired() || m_frame - it->second.lastFrame > 300) {
                Release(it->second);
                // Erasing returns the next entry, so the loop must not step forward as well.
                it = m_meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_textures.begin(); it != m_textures.end();) {
            if (it->second.source.expired() || m_frame - it->second.lastFrame > 300) {
                glDeleteTextures(1, &it->second.id);
                it = m_textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    GlProgram m_lit, m_shadow, m_sprite;
    LitUniforms m_litU{};
    GLint m_shadowLvp = -1, m_spriteVp = -1, m_spriteTex = -1;
    GLuint m_shadowTex = 0, m_shadowFbo = 0, m_white = 0;
    GLuint m_spriteVao = 0, m_spriteVbo = 0, m_spriteIbo = 0;
    size_t m_spriteQuadCapacity = 0;
    GLuint m_instanceVbo = 0;
    std::vector<Instance> m_instances;
    const std::vector<SpriteVertex>* m_uploadedSprites = nullptr;
    int64_t m_uploadedFrame = -1;
    std::unordered_map<const MeshData*, GpuMesh> m_meshes;
    std::unordered_map<const Texture*, GpuTexture> m_textures;
    int64_t m_frame = 0;
    std::vector<uint8_t> m_expanded;  // one-channel textures as RGBA, where swizzles are missing
    std::vector<uint8_t> m_mipA, m_mipB;  // mip levels on their way to the GPU, in turn
    FrameStats* m_stats = nullptr;
    GpuWork m_work;
    uint16_t m_boundKind = 0;  // of the texture on unit 0
    std::unordered_set<uint32_t> m_states;  // every state combination drawn with
    // True only inside WarmUp. Clears, uploads and draws check it to leave the picture alone.
    bool m_warming = false;
};

} // namespace

// Returns null with the reason in `error` if the context is too old or the setup fails.
std::unique_ptr<RenderBackend> CreateGlBackend(std::string& error)
{
    if (!gl::CurrentContextIsEs3()) {
        error = "the current context is not GL ES 3.0 or newer";
        return nullptr;
    }
    auto b = std::make_unique<GlBackend>();
    // A failed setup destroys the backend here, which frees what it had made, so the context must
    // still be current.
    if (!b->Init(error)) return nullptr;
    return b;
}

} // namespace td
