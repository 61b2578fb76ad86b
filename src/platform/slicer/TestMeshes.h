#pragma once
// Closed meshes for the slicer's tests, benchmark, fuzz target and testbed scenes. All are wound
// like the engine's meshes (positive SignedVolume), with per-face normals or smooth normals and
// UVs, and seams whose twin vertices have bit-identical positions.

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/MeshData.h"

namespace td::TestMeshes {

class Builder {
public:
    MeshData mesh;

    explicit Builder(int subMeshes = 1) { mesh.subMeshes.resize(subMeshes); }

    uint32_t Vertex(Vec3 p, Vec3 n, Vec2 uv)
    {
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
        mesh.uvs.push_back(uv);
        return static_cast<uint32_t>(mesh.positions.size() - 1);
    }
    // Adds the triangle turned so that its winding normal points along `outward`.
    void Triangle(uint32_t a, uint32_t b, uint32_t c, Vec3 outward, int subMesh = 0)
    {
        const Vec3& pa = mesh.positions[a];
        const Vec3 n = Vec3::Cross(mesh.positions[b] - pa, mesh.positions[c] - pa);
        auto& indices = mesh.subMeshes[subMesh];
        if (Vec3::Dot(n, outward) >= 0)
            indices.insert(indices.end(), {a, b, c});
        else
            indices.insert(indices.end(), {a, c, b});
    }
};

// Axis-aligned box, each face an n x n grid of quads (12 n^2 triangles). With subMeshPerFace the
// faces go to sub-meshes 0..5 in the order +x, +y, +z, -x, -y, -z.
inline MeshData Box(Vec3 lo, Vec3 hi, int n = 1, bool subMeshPerFace = false)
{
    Builder b(subMeshPerFace ? 6 : 1);
    for (int face = 0; face < 6; ++face) {
        const int axis = face % 3;
        const float sign = face < 3 ? 1.0f : -1.0f;
        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        Vec3 normal;
        normal[axis] = sign;
        const uint32_t base = static_cast<uint32_t>(b.mesh.positions.size());
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                Vec3 p;
                p[axis] = sign > 0 ? hi[axis] : lo[axis];
                // Grid lines from the same formula on every face, so edges weld exactly.
                p[ua] = i == n ? hi[ua] : lo[ua] + (hi[ua] - lo[ua]) * float(i) / float(n);
                p[va] = j == n ? hi[va] : lo[va] + (hi[va] - lo[va]) * float(j) / float(n);
                b.Vertex(p, normal, Vec2{float(i) / float(n), float(j) / float(n)});
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const uint32_t v00 = base + j * (n + 1) + i, v10 = v00 + 1, v01 = v00 + (n + 1), v11 = v01 + 1;
                b.Triangle(v00, v10, v11, normal, subMeshPerFace ? face : 0);
                b.Triangle(v00, v11, v01, normal, subMeshPerFace ? face : 0);
            }
        }
    }
    return b.mesh;
}

// UV sphere about the origin, 2 * segments * (rings - 1) triangles, smooth normals, a UV seam.
inline MeshData UvSphere(float radius, int segments, int rings)
{
    Builder b;
    auto at = [&](int r, int s) {
        if (r == 0) return Vec3{0, radius, 0};
        if (r == rings) return Vec3{0, -radius, 0};
        const double theta = 3.14159265358979323846 * r / rings;
        const double phi = 2 * 3.14159265358979323846 * (s % segments) / segments;
        return Vec3{float(radius * std::sin(theta) * std::cos(phi)), float(radius * std::cos(theta)),
                    float(radius * std::sin(theta) * std::sin(phi))};
    };
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s)
            b.Vertex(at(r, s), at(r, s) / radius, Vec2{float(s) / float(segments), float(r) / float(rings)});
    auto id = [&](int r, int s) { return static_cast<uint32_t>(r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = id(r, s), c = id(r + 1, s), d = id(r + 1, s + 1), e = id(r, s + 1);
            // Skip the halves that would collapse onto a pole.
            if (r < rings - 1) b.Triangle(a, c, d, at(r, s) + at(r + 1, s) + at(r + 1, s + 1));
            if (r > 0) b.Triangle(a, d, e, at(r, s) + at(r + 1, s + 1) + at(r, s + 1));
        }
    }
    return b.mesh;
}

// Cylinder along y centred on the origin; flat end caps fanned from their centres.
inline MeshData Cylinder(float radius, float height, int segments)
{
    Builder b;
    const float h = height * 0.5f;
    auto rim = [&](int s, float y) {
        const double phi = 2 * 3.14159265358979323846 * (s % segments) / segments;
        return Vec3{float(radius * std::cos(phi)), y, float(radius * std::sin(phi))};
    };
    for (int s = 0; s < segments; ++s) {
        const Vec3 p0 = rim(s, -h), p1 = rim(s + 1, -h), p2 = rim(s + 1, h), p3 = rim(s, h);
        const Vec3 out = (p0 + p2) * 0.5f;
        const Vec3 n0 = Vec3{p0.x, 0, p0.z} / radius, n1 = Vec3{p1.x, 0, p1.z} / radius;
        const float u0 = float(s) / float(segments), u1 = float(s + 1) / float(segments);
        const uint32_t a = b.Vertex(p0, n0, {u0, 0}), c = b.Vertex(p1, n1, {u1, 0});
        const uint32_t d = b.Vertex(p2, n1, {u1, 1}), e = b.Vertex(p3, n0, {u0, 1});
        b.Triangle(a, c, d, out);
        b.Triangle(a, d, e, out);
    }
    for (float y : {-h, h}) {
        const Vec3 n{0, y > 0 ? 1.0f : -1.0f, 0};
        const uint32_t centre = b.Vertex({0, y, 0}, n, {0.5f, 0.5f});
        for (int s = 0; s < segments; ++s) {
            const Vec3 p0 = rim(s, y), p1 = rim(s + 1, y);
            b.Triangle(centre, b.Vertex(p0, n, {p0.x, p0.z}), b.Vertex(p1, n, {p1.x, p1.z}), n);
        }
    }
    return b.mesh;
}

// A counter-clockwise polygon in the xy plane extruded from z = 0 to z = depth. The end faces are
// fanned from corner `fanFrom`, which must see the whole polygon (star-shaped from there).
inline MeshData Prism(const std::vector<Vec2>& polygon, int fanFrom, float depth)
{
    Builder b;
    const int n = static_cast<int>(polygon.size());
    for (float z : {0.0f, depth}) {
        const Vec3 normal{0, 0, z > 0 ? 1.0f : -1.0f};
        std::vector<uint32_t> ids;
        for (const Vec2& p : polygon) ids.push_back(b.Vertex({p.x, p.y, z}, normal, p));
        for (int k = 1; k + 1 < n; ++k)
            b.Triangle(ids[fanFrom], ids[(fanFrom + k) % n], ids[(fanFrom + k + 1) % n], normal);
    }
    for (int i = 0; i < n; ++i) {
        const Vec2 p = polygon[i], q = polygon[(i + 1) % n];
        const Vec3 normal = Vec3{q.y - p.y, p.x - q.x, 0}.Normalized();
        const uint32_t a = b.Vertex({p.x, p.y, 0}, normal, {0, 0}), c = b.Vertex({q.x, q.y, 0}, normal, {1, 0});
        const uint32_t d = b.Vertex({q.x, q.y, depth}, normal, {1, 1}), e = b.Vertex({p.x, p.y, depth}, normal, {0, 1});
        b.Triangle(a, c, d, normal);
        b.Triangle(a, d, e, normal);
    }
    return b.mesh;
}

// The L of [0,2]x[0,1] and [0,1]x[1,2], extruded by 1: concave, with a step face at y = 1.
inline MeshData LPrism()
{
    return Prism({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3, 1.0f);
}

// A wedge with a saw-toothed arc, extruded by 1: four reflex corners between five teeth, so
// most planes across it meet a non-convex cross-section.
inline MeshData SawPrism()
{
    std::vector<Vec2> polygon{{0, 0}};
    for (int i = 0; i <= 8; ++i) {
        const double angle = (10.0 + 70.0 * i / 8.0) * 3.14159265358979323846 / 180.0;
        const double r = i % 2 == 0 ? 2.0 : 1.1;
        polygon.push_back({float(r * std::cos(angle)), float(r * std::sin(angle))});
    }
    return Prism(polygon, 0, 1.0f);
}

// Torus about the y axis: ring radius `major`, tube radius `minor`.
inline MeshData Torus(float major, float minor, int ringSegments, int tubeSegments)
{
    Builder b;
    auto at = [&](int i, int j, Vec3* centre) {
        const double u = 2 * 3.14159265358979323846 * (i % ringSegments) / ringSegments;
        const double v = 2 * 3.14159265358979323846 * (j % tubeSegments) / tubeSegments;
        const double r = major + minor * std::cos(v);
        if (centre) *centre = Vec3{float(major * std::cos(u)), 0, float(major * std::sin(u))};
        return Vec3{float(r * std::cos(u)), float(minor * std::sin(v)), float(r * std::sin(u))};
    };
    for (int i = 0; i <= ringSegments; ++i) {
        for (int j = 0; j <= tubeSegments; ++j) {
            Vec3 c;
            const Vec3 p = at(i, j, &c);
            b.Vertex(p, (p - c).Normalized(), Vec2{float(i) / float(ringSegments), float(j) / float(tubeSegments)});
        }
    }
    auto id = [&](int i, int j) { return static_cast<uint32_t>(i * (tubeSegments + 1) + j); };
    for (int i = 0; i < ringSegments; ++i) {
        for (int j = 0; j < tubeSegments; ++j) {
            Vec3 c0, c1;
            const Vec3 mid = (at(i, j, &c0) + at(i + 1, j + 1, &c1)) * 0.5f;
            const Vec3 out = mid - (c0 + c1) * 0.5f;
            b.Triangle(id(i, j), id(i + 1, j), id(i + 1, j + 1), out);
            b.Triangle(id(i, j), id(i + 1, j + 1), id(i, j + 1), out);
        }
    }
    return b.mesh;
}

// The same mesh wound the other way.
inline MeshData Reversed(MeshData m)
{
    for (auto& indices : m.subMeshes)
        for (size_t t = 0; t + 2 < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);
    return m;
}

// Rotated about the origin, then moved.
inline MeshData Moved(MeshData m, Quat rotation, Vec3 offset)
{
    for (Vec3& p : m.positions) p = rotation * p + offset;
    for (Vec3& n : m.normals) n = rotation * n;
    return m;
}

} // namespace td::TestMeshes
