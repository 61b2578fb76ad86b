#pragma once
// What a player would see wrong in the pieces of a cut, as checks for the slicer's tests and fuzz
// target: cap triangles that face into their piece, cap triangles that overlap each other or run
// across the piece's walls, and pieces whose volumes are not those of the mesh on their side.
// Each check returns an empty string when the pieces are sound, or what is wrong and where.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "platform/core/MeshData.h"
#include "platform/slicer/MeshSlicer.h"

namespace td::PieceChecks {

namespace detail {

struct P2 {
    double x, y;
};

inline double Orient(P2 a, P2 b, P2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// The plane's unit normal and a 2D frame in it; 2D turns counter-clockwise about the normal.
struct Frame {
    double n[3], u[3], v[3], o[3], c[3];
    explicit Frame(const SlicePlane& plane)
    {
        const double nx = plane.normal.x, ny = plane.normal.y, nz = plane.normal.z;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        n[0] = nx / len;
        n[1] = ny / len;
        n[2] = nz / len;
        const int least = std::fabs(n[0]) <= std::fabs(n[1]) && std::fabs(n[0]) <= std::fabs(n[2])
                              ? 0
                              : (std::fabs(n[1]) <= std::fabs(n[2]) ? 1 : 2);
        double a[3] = {0, 0, 0};
        a[least] = 1;
        u[0] = a[1] * n[2] - a[2] * n[1];
        u[1] = a[2] * n[0] - a[0] * n[2];
        u[2] = a[0] * n[1] - a[1] * n[0];
        const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& c : u) c /= ul;
        v[0] = n[1] * u[2] - n[2] * u[1];
        v[1] = n[2] * u[0] - n[0] * u[2];
        v[2] = n[0] * u[1] - n[1] * u[0];
        o[0] = c[0] = plane.point.x;
        o[1] = c[1] = plane.point.y;
        o[2] = c[2] = plane.point.z;
    }
    double Distance(Vec3 p) const { return (p.x - o[0]) * n[0] + (p.y - o[1]) * n[1] + (p.z - o[2]) * n[2]; }
    // 2D about a point of the plane next to `near`: the given point may lie far along the plane,
    // where coordinates about it would have no bits left for the cross-section.
    void CentreOn(Vec3 near)
    {
        const double d = Distance(near);
        c[0] = near.x - d * n[0];
        c[1] = near.y - d * n[1];
        c[2] = near.z - d * n[2];
    }
    P2 Flat(Vec3 p) const
    {
        const double d[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
        return {d[0] * u[0] + d[1] * u[1] + d[2] * u[2], d[0] * v[0] + d[1] * v[1] + d[2] * v[2]};
    }
};

struct Tri2 {
    P2 p[3];  // counter-clockwise
    double minX, maxX, minY, maxY;
    size_t index;
};

// Does the polygon `q` (n corners) reach more than eps into the left side of a -> b?
inline bool Reaches(P2 a, P2 b, const P2* q, int n, double eps)
{
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0)) return false;
    for (int k = 0; k < n; ++k)
        if (Orient(a, b, q[k]) > eps * len) return true;
    return false;
}

// Interiors of two counter-clockwise triangles overlap by more than eps: no edge of either
// separates them (two convex shapes with apart interiors always have such an edge).
inline bool Overlap(const Tri2& s, const Tri2& t, double eps)
{
    for (int k = 0; k < 3; ++k) {
        // An edge separates when no corner of the other triangle reaches into its inner side.
        if (!Reaches(s.p[k], s.p[(k + 1) % 3], t.p, 3, eps)) return false;
        if (!Reaches(t.p[k], t.p[(k + 1) % 3], s.p, 3, eps)) return false;
    }
    return true;
}

// A segment runs through the interior of a counter-clockwise triangle, more than eps deep.
inline bool Crosses(P2 a, P2 b, const Tri2& t, double eps)
{
    const P2 seg[2] = {a, b};
    for (int k = 0; k < 3; ++k)
        if (!Reaches(t.p[k], t.p[(k + 1) % 3], seg, 2, eps)) return false;
    return Reaches(a, b, t.p, 3, eps) && Reaches(b, a, t.p, 3, eps);
}

inline std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

inline std::string Where(Vec3 p)
{
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about "(" + a temporary string.
    std::string s = "(";
    s += std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
    return s;
}

} // namespace detail

// The cap of one piece of a closed mesh: `side` is -1 for the negative piece, +1 for the positive
// one; `convention` the sign of the input's SignedVolume (the way its faces turn); `tolerance` how
// far from the plane a point still counts as on it. Checks that every cap triangle faces out of
// its piece (cap normal along the plane normal on the negative piece, against it on the positive
// one), that no two cap triangles overlap and that no edge of the piece lying in the plane runs
// through a cap triangle (a cap reaching across a wall).
inline std::string CapFault(const MeshData& piece, int capSubMesh, const SlicePlane& plane, int side,
                            double convention, double tolerance)
{
    using namespace detail;
    if (capSubMesh < 0 || size_t(capSubMesh) >= piece.subMeshes.size()) return {};
    Frame frame(plane);
    if (!piece.positions.empty()) frame.CentreOn(piece.positions[0]);
    double maxAbs = 0;
    for (const Vec3& p : piece.positions)
        maxAbs = std::max({maxAbs, double(std::fabs(p.x)), double(std::fabs(p.y)), double(std::fabs(p.z))});
    // What float rounding of the corners can do to a triangle's turn or an edge's line.
    const double noise = 8 * FLT_EPSILON * maxAbs;
    const double expected = (side < 0 ? 1.0 : -1.0) * (convention < 0 ? -1.0 : 1.0);

    const auto& cap = piece.subMeshes[capSubMesh];
    std::vector<Tri2> tris;
    for (size_t t = 0; t + 2 < cap.size(); t += 3) {
        Tri2 tri{};
        for (int k = 0; k < 3; ++k) tri.p[k] = frame.Flat(piece.positions[cap[t + k]]);
        const double turn = Orient(tri.p[0], tri.p[1], tri.p[2]) * expected;
        const double longest = std::max({std::hypot(tri.p[1].x - tri.p[0].x, tri.p[1].y - tri.p[0].y),
                                         std::hypot(tri.p[2].x - tri.p[1].x, tri.p[2].y - tri.p[1].y),
                                         std::hypot(tri.p[0].x - tri.p[2].x, tri.p[0].y - tri.p[2].y)});
        if (turn < -noise * longest)
            return "cap triangle " + std::to_string(t / 3) + " at " + Where(piece.positions[cap[t]]) +
                   " faces into its piece";
        if (turn < 0) continue;  // flat to within rounding: it covers nothing
        if (expected < 0) std::swap(tri.p[1], tri.p[2]);
        tri.minX = std::min({tri.p[0].x, tri.p[1].x, tri.p[2].x});
        tri.maxX = std::max({tri.p[0].x, tri.p[1].x, tri.p[2].x});
        tri.minY = std::min({tri.p[0].y, tri.p[1].y, tri.p[2].y});
        tri.maxY = std::max({tri.p[0].y, tri.p[1].y, tri.p[2].y});
        tri.index = t / 3;
        tris.push_back(tri);
    }
    std::sort(tris.begin(), tris.end(), [](const Tri2& a, const Tri2& b) { return a.minX < b.minX; });
    for (size_t i = 0; i < tris.size(); ++i)
        for (size_t j = i + 1; j < tris.size() && tris[j].minX < tris[i].maxX - noise; ++j) {
            if (tris[j].minY > tris[i].maxY - noise || tris[i].minY > tris[j].maxY - noise) continue;
            if (Overlap(tris[i], tris[j], noise))
                return "cap triangles " + std::to_string(tris[i].index) + " and " + std::to_string(tris[j].index) +
                       " overlap";
        }

    // The outline of the cross-section: edges of the piece's other faces that lie in the plane,
    // less those two faces share in opposite directions (walls meeting along a line in the plane,
    // or a face lying in it). No outline edge may run through a cap triangle.
    struct Edge {
        Vec3 a, b;
    };
    auto key = [](const Vec3& p, const Vec3& q) {
        return std::make_tuple(p.x + 0.0f, p.y + 0.0f, p.z + 0.0f, q.x + 0.0f, q.y + 0.0f, q.z + 0.0f);
    };
    std::map<decltype(key(Vec3{}, Vec3{})), int> net;
    std::vector<Edge> outline;
    for (size_t s = 0; s < piece.subMeshes.size(); ++s) {
        if (int(s) == capSubMesh) continue;
        const auto& idx = piece.subMeshes[s];
        for (size_t t = 0; t + 2 < idx.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const Vec3 a = piece.positions[idx[t + k]], b = piece.positions[idx[t + (k + 1) % 3]];
                if (std::fabs(frame.Distance(a)) > tolerance || std::fabs(frame.Distance(b)) > tolerance) continue;
                ++net[key(a, b)];
                --net[key(b, a)];
                outline.push_back({a, b});
            }
    }
    for (const Edge& e : outline) {
        if (net[key(e.a, e.b)] <= 0) continue;
        const P2 fa = frame.Flat(e.a), fb = frame.Flat(e.b);
        const double minX = std::min(fa.x, fb.x), maxX = std::max(fa.x, fb.x);
        const double minY = std::min(fa.y, fb.y), maxY = std::max(fa.y, fb.y);
        for (const Tri2& tri : tris) {
            if (tri.minX > maxX - noise || tri.maxX < minX + noise || tri.minY > maxY - noise || tri.maxY < minY + noise)
                continue;
            if (Crosses(fa, fb, tri, noise))
                return "the outline edge " + Where(e.a) + " - " + Where(e.b) + " runs through cap triangle " +
                       std::to_string(tri.index);
        }
    }
    return {};
}

// Twice the area over the longest side squared below which a cap triangle is a needle.
constexpr double NEEDLE = 1e-6;

// Needles in a piece's cap that need not be there: a cap triangle thinner than NEEDLE that,
// with the cap triangle across one of its edges, forms a convex quad whose other diagonal would
// make both triangles at least ten times fatter than the thinner of the two now. Needles no such
// flip can mend (corners in near pairs along one line, say) are what the cap's corners force.
inline std::string NeedleFault(const MeshData& piece, int capSubMesh, const SlicePlane& plane)
{
    using namespace detail;
    if (capSubMesh < 0 || size_t(capSubMesh) >= piece.subMeshes.size() || piece.positions.empty()) return {};
    Frame frame(plane);
    frame.CentreOn(piece.positions[0]);
    const auto& cap = piece.subMeshes[capSubMesh];
    const size_t count = cap.size() / 3;
    std::vector<P2> flat(cap.size());
    for (size_t k = 0; k < cap.size(); ++k) flat[k] = frame.Flat(piece.positions[cap[k]]);
    auto fatness = [](P2 a, P2 b, P2 c) {
        const double longest = std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y),
                                         std::hypot(a.x - c.x, a.y - c.y)});
        return longest > 0 ? std::fabs(Orient(a, b, c)) / (longest * longest) : 0.0;
    };
    auto key = [](const Vec3& p) { return std::make_tuple(p.x + 0.0f, p.y + 0.0f, p.z + 0.0f); };
    using Key = decltype(key(Vec3{}));
    std::map<std::pair<Key, Key>, size_t> halfEdges;  // directed edge -> slot in `cap`
    for (size_t k = 0; k < cap.size(); ++k)
        halfEdges[{key(piece.positions[cap[k]]), key(piece.positions[cap[k - k % 3 + (k + 1) % 3]])}] = k;
    for (size_t t = 0; t < count; ++t) {
        const double thin = fatness(flat[3 * t], flat[3 * t + 1], flat[3 * t + 2]);
        if (!(thin < NEEDLE)) continue;
        for (int k = 0; k < 3; ++k) {
            const size_t ea = 3 * t + k, eb = 3 * t + (k + 1) % 3, ec = 3 * t + (k + 2) % 3;
            const auto twin = halfEdges.find({key(piece.positions[cap[eb]]), key(piece.positions[cap[ea]])});
            if (twin == halfEdges.end()) continue;
            const size_t u = twin->second / 3;
            const size_t ed = 3 * u + (twin->second % 3 + 2) % 3;  // the far corner across the edge
            const P2 a = flat[ea], b = flat[eb], c = flat[ec], d = flat[ed];
            const double before = std::min(thin, fatness(b, a, d));
            // The other diagonal c-d: both new triangles must turn the way the old ones do.
            const double turn = Orient(a, b, c);
            if (!(Orient(c, a, d) * turn > 0) || !(Orient(d, b, c) * turn > 0)) continue;
            const double after = std::min(fatness(c, a, d), fatness(d, b, c));
            if (after > 10 * before && after > NEEDLE)
                return "cap triangle " + std::to_string(t) + " at " + Where(piece.positions[cap[ea]]) +
                       " is a needle (" + Number(thin) + ") that a flip with cap triangle " +
                       std::to_string(u) + " would mend";
        }
    }
    return {};
}

// Volume of the part of a closed mesh on one side of the plane (side -1 or +1), measured against
// a point on the plane so that the cut face adds nothing: each face clipped to the side, in double.
inline double VolumeOnSide(const MeshData& m, const SlicePlane& plane, int side)
{
    const detail::Frame frame(plane);
    if (m.positions.empty()) return 0;
    // The reference: the first vertex dropped onto the plane.
    const Vec3 p0 = m.positions[0];
    const double d0 = frame.Distance(p0);
    const double ref[3] = {p0.x - d0 * frame.n[0], p0.y - d0 * frame.n[1], p0.z - d0 * frame.n[2]};
    struct D3 {
        double x, y, z, d;
    };
    auto tet = [&ref](const D3& a, const D3& b, const D3& c) {
        const double ax = a.x - ref[0], ay = a.y - ref[1], az = a.z - ref[2];
        const double bx = b.x - ref[0], by = b.y - ref[1], bz = b.z - ref[2];
        const double cx = c.x - ref[0], cy = c.y - ref[1], cz = c.z - ref[2];
        return ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
    };
    double six = 0;
    const size_t n = m.positions.size();
    for (const auto& idx : m.subMeshes)
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            if (idx[t] >= n || idx[t + 1] >= n || idx[t + 2] >= n) continue;
            D3 in[3];
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = m.positions[idx[t + k]];
                in[k] = {p.x, p.y, p.z, frame.Distance(p) * side};
            }
            // Clip the triangle to d >= 0 (Sutherland-Hodgman), then fan it.
            D3 out[4];
            int count = 0;
            for (int k = 0; k < 3; ++k) {
                const D3& a = in[k];
                const D3& b = in[(k + 1) % 3];
                if (a.d >= 0) out[count++] = a;
                if ((a.d >= 0) != (b.d >= 0)) {
                    const double s = a.d / (a.d - b.d);
                    out[count++] = {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s, 0};
                }
            }
            for (int k = 1; k + 1 < count; ++k) six += tet(out[0], out[k], out[k + 1]);
        }
    return six / 6.0;
}

// Both pieces against the mesh they came from: each holds the volume of the mesh on its side, to
// within what the on-plane tolerance may move (a band `tolerance` thick over the cross-section).
inline std::string VolumeFault(const MeshData& in, const SlicePlane& plane, const MeshData& negative,
                               const MeshData& positive, double tolerance, double sectionArea)
{
    const double whole = SignedVolume(in);
    const double slack = 1e-5 * std::fabs(whole) + 2 * tolerance * sectionArea;
    const double want[2] = {VolumeOnSide(in, plane, -1), VolumeOnSide(in, plane, 1)};
    const double got[2] = {SignedVolume(negative), SignedVolume(positive)};
    for (int k = 0; k < 2; ++k)
        if (std::fabs(got[k] - want[k]) > slack)
            return std::string(k == 0 ? "negative" : "positive") + " piece holds " + std::to_string(got[k]) +
                   " where the mesh has " + std::to_string(want[k]) + " on its side";
    return {};
}

// Area of a piece's cap sub-mesh.
inline double CapArea(const MeshData& piece, int capSubMesh)
{
    if (capSubMesh < 0 || size_t(capSubMesh) >= piece.subMeshes.size()) return 0;
    double area = 0;
    const auto& cap = piece.subMeshes[capSubMesh];
    for (size_t t = 0; t + 2 < cap.size(); t += 3)
        area += 0.5 * Vec3::Cross(piece.positions[cap[t + 1]] - piece.positions[cap[t]],
                                  piece.positions[cap[t + 2]] - piece.positions[cap[t]])
                          .Magnitude();
    return area;
}

// Planes where slicing goes wrong if anything does: through or next to a vertex, along an edge
// or a line between two vertices, through three vertices, or nearly touching the surface at a
// vertex (along its normal). `a`, `b`, `c` pick vertices or triangles (taken modulo their
// counts), `s` and `t` turn the plane, and `offset` moves it off the feature: 0-127 not at all,
// else by 1e-2 down to 1e-9 of the mesh's size, either way.
inline SlicePlane PlaneNearFeature(const MeshData& m, int kind, uint32_t a, uint32_t b, uint32_t c, float s,
                                   float t, uint8_t offset)
{
    const auto& idx = m.subMeshes[0];
    const size_t n = m.positions.size();
    Vec3 lo = m.positions[0], hi = lo;
    for (const Vec3& p : m.positions) {
        lo = Vec3::Min(lo, p);
        hi = Vec3::Max(hi, p);
    }
    const float size = (hi - lo).Magnitude();
    auto direction = [](float u, float v) {
        const float z = std::cos(u), r = std::sin(u);
        return Vec3{r * std::cos(v), r * std::sin(v), z};
    };
    // Any two directions square to `axis`.
    auto across = [&](Vec3 axis, float angle) {
        axis = axis.Normalized();
        const Vec3 helper = std::fabs(axis.x) < 0.6f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 u = Vec3::Cross(axis, helper).Normalized(), w = Vec3::Cross(axis, u);
        return u * std::cos(angle) + w * std::sin(angle);
    };
    const Vec3 pa = m.positions[a % n];
    SlicePlane plane{pa, direction(s, t)};
    switch (kind % 5) {
    case 0: break;
    case 1: {
        const size_t tri = a % (idx.size() / 3), k = b % 3;
        const Vec3 p = m.positions[idx[tri * 3 + k]], q = m.positions[idx[tri * 3 + (k + 1) % 3]];
        plane = {p, across(q - p, s)};
        break;
    }
    case 2: {
        const Vec3 cross = Vec3::Cross(m.positions[b % n] - pa, m.positions[c % n] - pa);
        if (cross.Magnitude() > 1e-6f * size * size) plane.normal = cross;
        break;
    }
    case 3:
        if (m.normals.size() == n) {
            // Nearly along the surface at that vertex, a little way in.
            const Vec3 normal = m.normals[a % n];
            plane.normal = normal + direction(s, t) * (0.05f * std::fabs(std::sin(t)));
            plane.point = pa - normal * (size * 1e-3f * std::fabs(std::cos(s)));
        }
        break;
    default: {
        const Vec3 q = m.positions[b % n];
        if ((q - pa).Magnitude() > 1e-6f * size) plane.normal = across(q - pa, s);
        break;
    }
    }
    if (offset >= 128) {
        const float shift = size * std::pow(10.0f, -2.0f - float(offset % 8)) * ((offset & 8) ? -1.0f : 1.0f);
        plane.point = plane.point + plane.normal.Normalized() * shift;
    }
    return plane;
}

} // namespace td::PieceChecks
