/*
 * Decides which mesh a component supplies and generates the built-in shapes. Mesh prefers one set
 * at run time, then the mesh file's, then a shape from MakePrimitive, which builds its whole table
 * on first use and shares it among callers. Box and quad are put together from single faces, the
 * other shapes from vertex grids. The builders write to sub-mesh 0, which must exist before
 * indices are added.
 */
#include "platform/core/MeshFilter.h"

#include <array>
#include <cmath>

namespace td {

TD_REGISTER_COMPONENT(MeshFilter)
TD_REGISTER_ENUM(PrimitiveType, {"None", 0}, {"Box", 1}, {"Cylinder", 2}, {"Sphere", 3}, {"Capsule", 4}, {"Plane", 5},
                 {"Quad", 6})

void MeshFilter::Reflect(TypeBuilder<MeshFilter>& t)
{
    t.Field("m_primitive", &MeshFilter::m_primitive);
    t.Field("m_meshFile", &MeshFilter::m_meshFile);
}

std::shared_ptr<const MeshData> MeshFilter::Mesh() const
{
    if (m_runtime) return m_runtime;
    // A set file wins even if its mesh is null; the primitive is not tried then.
    if (m_meshFile) return m_meshFile->mesh;
    return MakePrimitive(m_primitive);
}

namespace {

// Faces wind clockwise seen from outside (the engine's front faces in its left-handed world).
void AddQuad(MeshData& m, Vec3 c, Vec3 u, Vec3 v, Vec3 n)
{
    // Taken before the corners go in, so the indices start at this face. u and v are half edges,
    // and n has to point along v × u to agree with the winding.
    auto base = static_cast<uint32_t>(m.positions.size());
    const Vec3 p[4] = {c - u - v, c - u + v, c + u + v, c + u - v};
    const Vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        m.positions.push_back(p[i]);
        m.normals.push_back(n);
        m.uvs.push_back(uv[i]);
    }
    auto& idx = m.subMeshes[0];
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + k);
}

// Indices of a (rings+1) × (segments+1) vertex grid, clockwise seen from outside.
void GridIndices(MeshData& m, uint32_t base, int rings, int segments)
{
    auto& idx = m.subMeshes[0];
    const uint32_t stride = static_cast<uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // With 24 segments a row has 25 vertices, so row 1, column 2 gives a = 27 and b = 52:
            // triangles (27, 52, 53) and (27, 53, 28).
            uint32_t a = base + static_cast<uint32_t>(r) * stride + static_cast<uint32_t>(s);
            uint32_t b = a + stride;
            for (uint32_t k : {a, b, b + 1, a, b + 1, a + 1}) idx.push_back(k);
        }
}

MeshData Box()
{
    MeshData m;
    m.subMeshes.resize(1);
    const float h = 0.5f;
    AddQuad(m, {0, 0, -h}, {h, 0, 0}, {0, h, 0}, {0, 0, -1});
    AddQuad(m, {0, 0, h}, {-h, 0, 0}, {0, h, 0}, {0, 0, 1});
    AddQuad(m, {h, 0, 0}, {0, 0, h}, {0, h, 0}, {1, 0, 0});
    AddQuad(m, {-h, 0, 0}, {0, 0, -h}, {0, h, 0}, {-1, 0, 0});
    AddQuad(m, {0, h, 0}, {h, 0, 0}, {0, 0, h}, {0, 1, 0});
    AddQuad(m, {0, -h, 0}, {h, 0, 0}, {0, 0, -h}, {0, -1, 0});
    return m;
}

// Rings from the top pole down; each ring a circle at height y with radius r.
MeshData Revolve(const std::vector<std::array<float, 4>>& profile, int segments)
{
    // profile entries: y, radius, normal y component, normal radial component
    MeshData m;
    m.subMeshes.resize(1);
    // The profile needs at least two entries, since v divides by its size less one. Run bottom to
    // top, it would turn the faces inwards.
    for (size_t r = 0; r < profile.size(); ++r) {
        auto [y, rad, ny, nr] = profile[r];
        for (int s = 0; s <= segments; ++s) {
            // The seam's last column takes the first one's angle, so the two meet exactly.
            float a = 2.0f * Mathf::PI * static_cast<float>(s % segments) / static_cast<float>(segments);
            float cx = std::sin(a), cz = std::cos(a);
            m.positions.push_back({cx * rad, y, cz * rad});
            m.normals.push_back(Vec3{cx * nr, ny, cz * nr}.Normalized());
            // The seam has two columns at one place because u is 0 on one and 1 on the other.
            m.uvs.push_back({static_cast<float>(s) / static_cast<float>(segments),
                             1.0f - static_cast<float>(r) / static_cast<float>(profile.size() - 1)});
        }
    }
    GridIndices(m, 0, static_cast<int>(profile.size()) - 1, segments);
    return m;
}

void AddDisc(MeshData& m, float y, float radius, bool up, int segments)
{
    // A fan around its own centre. The rim does not reuse the side's vertices because its normals
    // point up or down.
    auto centre = static_cast<uint32_t>(m.positions.size());
    Vec3 n = up ? Vec3::Up() : Vec3::Down();
    m.positions.push_back({0, y, 0});
    m.normals.push_back(n);
    m.uvs.push_back({0.5f, 0.5f});
    for (int s = 0; s <= segments; ++s) {
        float a = 2.0f * Mathf::PI * static_cast<float>(s % segments) / static_cast<float>(segments);
        m.positions.push_back({std::sin(a) * radius, y, std::cos(a) * radius});
        m.normals.push_back(n);
        m.uvs.push_back({0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)});
    }
    auto& idx = m.subMeshes[0];
    for (int s = 0; s < segments; ++s) {
        uint32_t a = centre + 1 + static_cast<uint32_t>(s), b = a + 1;
        // Angles run from +Z towards +X, which is clockwise seen from above; a downward disc needs
        // the reverse.
        if (up) {
            idx.insert(idx.end(), {centre, a, b});
        } else {
            idx.insert(idx.end(), {centre, b, a});
        }
    }
}

MeshData Cylinder()
{
    const int seg = 24;
    MeshData m = Revolve({{1, 0.5f, 0, 1}, {-1, 0.5f, 0, 1}}, seg);
    AddDisc(m, 1, 0.5f, true, seg);
    AddDisc(m, -1, 0.5f, false, seg);
    return m;
}

MeshData Sphere(float radius, float halfStretch, int rings, int segments)
{
    std::vector<std::array<float, 4>> profile;
    for (int r = 0; r <= rings; ++r) {
        float phi = Mathf::PI * static_cast<float>(r) / static_cast<float>(rings);
        // The unit normal also places the ring: ring 3 of 12 is at 45 degrees, so nr is 0.7071 and
        // a radius of 0.5 gives a ring of radius 0.354.
        float ny = std::cos(phi), nr = std::sin(phi);
        if (r == 0 || r == rings) {  // exact poles: sin(pi) is not quite zero
            ny = r == 0 ? 1.0f : -1.0f;
            nr = 0.0f;
        }
        float y = ny * radius + (ny >= 0 ? halfStretch : -halfStretch);
        profile.push_back({y, nr * radius, ny, nr});
        if (halfStretch > 0 && r == rings / 2 && rings % 2 == 0) profile.push_back({-halfStretch, radius, 0, 1});
    }
    return Revolve(profile, segments);
}

MeshData Plane(float size, int cells)
{
    MeshData m;
    m.subMeshes.resize(1);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            // Size 10 with 10 cells makes 11 × 11 vertices one unit apart, centred on the origin.
            float fx = static_cast<float>(x) / static_cast<float>(cells), fz = static_cast<float>(z) / static_cast<float>(cells);
            m.positions.push_back({(fx - 0.5f) * size, 0, (fz - 0.5f) * size});
            m.normals.push_back(Vec3::Up());
            m.uvs.push_back({fx, fz});
        }
    GridIndices(m, 0, cells, cells);
    return m;
}

MeshData Quad()
{
    MeshData m;
    m.subMeshes.resize(1);
    // Faces -Z, so a camera looking along +Z sees its front.
    AddQuad(m, {0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, -1});
    return m;
}

} // namespace

std::shared_ptr<const MeshData> MakePrimitive(PrimitiveType type)
{
    // The position in the table is the number registered for the enum above, so the two must stay
    // in step. A local static is initialized once even with several threads calling.
    static const std::shared_ptr<const MeshData> meshes[] = {
        nullptr,
        std::make_shared<const MeshData>(Box()),
        std::make_shared<const MeshData>(Cylinder()),
        std::make_shared<const MeshData>(Sphere(0.5f, 0.0f, 12, 24)),
        std::make_shared<const MeshData>(Sphere(0.5f, 0.5f, 12, 24)),
        std::make_shared<const MeshData>(Plane(10.0f, 10)),
        std::make_shared<const MeshData>(Quad()),
    };
    auto i = static_cast<size_t>(type);
    // A number past the table gives null, as None does.
    return i < std::size(meshes) ? meshes[i] : nullptr;
}

} // namespace td
