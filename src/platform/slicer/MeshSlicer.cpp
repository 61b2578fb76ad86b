#include "platform/slicer/MeshSlicer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>

namespace td {

namespace {

constexpr int8_t INVALID = 2;

uint32_t Bits(float f)
{
    f += 0.0f;  // -0 and +0 are one position
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

uint64_t Mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

bool SamePosition(Vec3 a, Vec3 b)
{
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

uint64_t HashPosition(Vec3 p)
{
    return Mix(Bits(p.x) | (uint64_t(Bits(p.y)) << 32)) ^ Mix(Bits(p.z) + 0x9e3779b97f4a7c15ULL);
}

bool Finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Open-addressed tables keep their slots between slices; a generation stamp empties them in O(1).
template <class Stamp>
void NextGeneration(Stamp& generation, std::vector<uint32_t>& stamps)
{
    if (++generation == 0) {
        std::fill(stamps.begin(), stamps.end(), 0u);
        generation = 1;
    }
}

// Height over the longest side, squared, of a triangle: its thinness whatever its size.
double Fatness(Vec3 a, Vec3 b, Vec3 c)
{
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double e3[3] = {double(c.x) - b.x, double(c.y) - b.y, double(c.z) - b.z};
    const double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2],
                 cz = e1[0] * e2[1] - e1[1] * e2[0];
    const double l = std::max({e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2], e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2],
                               e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2]});
    return l > 0 ? (cx * cx + cy * cy + cz * cz) / (l * l) : 0;
}

// Quad p0 p1 p2 p3 split along p0-p2: how thin its thinner triangle is.
double SplitQuality(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3)
{
    return std::min(Fatness(p0, p1, p2), Fatness(p0, p2, p3));
}

// A tag of the position in 24 bits: equal positions get equal tags, and different ones almost
// always different tags. Only ever compared, never used to find anything, so a weak mix does.
uint32_t PositionTag(Vec3 p)
{
    return (Bits(p.x) * 0x9e3779b1u ^ Bits(p.y) * 0x85ebca77u ^ Bits(p.z) * 0xc2b2ae3du) >> 8;
}

bool HasArea(const Vec3* positions, const uint32_t v[3], double area2Min)
{
    const Vec3 e1 = positions[v[1]] - positions[v[0]], e2 = positions[v[2]] - positions[v[0]];
    const double cx = double(e1.y) * e2.z - double(e1.z) * e2.y;
    const double cy = double(e1.z) * e2.x - double(e1.x) * e2.z;
    const double cz = double(e1.x) * e2.y - double(e1.y) * e2.x;
    return cx * cx + cy * cy + cz * cz > area2Min;
}

} // namespace

uint32_t MeshSlicer::WeldPoint(Vec3 p)
{
    if ((m_points.size() + 1) * 2 > m_pointSlots.size()) {
        const size_t size = std::max<size_t>(256, m_pointSlots.size() * 2);
        m_pointSlots.assign(size, 0);
        m_pointStamp.assign(size, 0);
        m_pointGeneration = 1;
        for (uint32_t i = 0; i < m_points.size(); ++i) {
            size_t slot = HashPosition(m_points[i]) & (size - 1);
            while (m_pointStamp[slot] == m_pointGeneration) slot = (slot + 1) & (size - 1);
            m_pointStamp[slot] = m_pointGeneration;
            m_pointSlots[slot] = i;
        }
    }
    const size_t mask = m_pointSlots.size() - 1;
    size_t slot = HashPosition(p) & mask;
    while (m_pointStamp[slot] == m_pointGeneration) {
        if (SamePosition(m_points[m_pointSlots[slot]], p)) return m_pointSlots[slot];
        slot = (slot + 1) & mask;
    }
    const uint32_t id = static_cast<uint32_t>(m_points.size());
    m_pointStamp[slot] = m_pointGeneration;
    m_pointSlots[slot] = id;
    m_points.push_back(p);
    const double d[3] = {p.x - m_origin[0], p.y - m_origin[1], p.z - m_origin[2]};
    m_points2d.push_back(CapPoint{d[0] * m_axisU[0] + d[1] * m_axisU[1] + d[2] * m_axisU[2],
                                  d[0] * m_axisV[0] + d[1] * m_axisV[1] + d[2] * m_axisV[2]});
    return id;
}

[[gnu::always_inline]] inline uint32_t MeshSlicer::AddVertex(int piece, uint32_t v)
{
    MeshData& out = *m_out[piece];
    const auto index = static_cast<int32_t>(out.positions.size());
    m_map[piece][v] = index;
    out.positions.push_back(m_in->positions[v]);
    if (m_hasNormals) out.normals.push_back(m_in->normals[v]);
    if (m_hasUvs) out.uvs.push_back(m_in->uvs[v]);
    return static_cast<uint32_t>(index);
}

[[gnu::always_inline]] inline uint32_t MeshSlicer::MapVertex(int piece, uint32_t v)
{
    const int32_t mapped = m_map[piece][v];
    return mapped >= 0 ? static_cast<uint32_t>(mapped) : AddVertex(piece, v);
}

inline uint32_t MeshSlicer::PlanePointOfVertex(uint32_t v)
{
    int32_t& point = m_vertexPoint[v];
    if (point < 0) point = static_cast<int32_t>(WeldPoint(m_in->positions[v]));
    return static_cast<uint32_t>(point);
}

const MeshSlicer::CutVertex& MeshSlicer::Cut(uint32_t a, uint32_t b)
{
    const uint64_t key = a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
    if ((m_cuts.size() + 1) * 2 > m_cutSlots.size()) {
        const size_t size = std::max<size_t>(256, m_cutSlots.size() * 2);
        m_cutSlots.assign(size, 0);
        m_cutKeys.assign(size, 0);
        m_cutStamp.assign(size, 0);
        m_cutGeneration = 1;
        for (uint32_t i = 0; i < m_cuts.size(); ++i) {
            const uint64_t k = m_cuts[i].key;
            size_t slot = Mix(k) & (size - 1);
            while (m_cutStamp[slot] == m_cutGeneration) slot = (slot + 1) & (size - 1);
            m_cutStamp[slot] = m_cutGeneration;
            m_cutKeys[slot] = k;
            m_cutSlots[slot] = i;
        }
    }
    const size_t mask = m_cutSlots.size() - 1;
    size_t slot = Mix(key) & mask;
    while (m_cutStamp[slot] == m_cutGeneration) {
        if (m_cutKeys[slot] == key) return m_cuts[m_cutSlots[slot]];
        slot = (slot + 1) & mask;
    }

    // Always interpolate from the negative end to the positive one: the same edge met from either
    // triangle, or from a seam twin with the same positions, gives the same bits.
    const uint32_t n = m_side[a] < 0 ? a : b;
    const uint32_t p = n == a ? b : a;
    const double dn = m_dist[n], dp = m_dist[p];
    const double t = dn / (dn - dp);
    const Vec3 pn = m_in->positions[n], pp = m_in->positions[p];
    const Vec3 position{static_cast<float>(pn.x + (double(pp.x) - pn.x) * t),
                        static_cast<float>(pn.y + (double(pp.y) - pn.y) * t),
                        static_cast<float>(pn.z + (double(pp.z) - pn.z) * t)};
    const float tf = static_cast<float>(t);
    CutVertex cut{};
    cut.key = key;
    for (int piece = 0; piece < 2; ++piece) {
        MeshData& out = *m_out[piece];
        (piece == 0 ? cut.negative : cut.positive) = static_cast<uint32_t>(out.positions.size());
        out.positions.push_back(position);
    }
    if (m_hasNormals) {
        Vec3 normal = Vec3::LerpUnclamped(m_in->normals[n], m_in->normals[p], tf);
        const float len = normal.Magnitude();
        if (len > 0 && std::isfinite(len)) normal /= len;
        m_out[0]->normals.push_back(normal);
        m_out[1]->normals.push_back(normal);
    }
    if (m_hasUvs) {
        const Vec2 uv = Vec2::LerpUnclamped(m_in->uvs[n], m_in->uvs[p], tf);
        m_out[0]->uvs.push_back(uv);
        m_out[1]->uvs.push_back(uv);
    }
    cut.point = WeldPoint(position);

    const uint32_t index = static_cast<uint32_t>(m_cuts.size());
    m_cuts.push_back(cut);
    m_cutStamp[slot] = m_cutGeneration;
    m_cutKeys[slot] = key;
    m_cutSlots[slot] = index;
    return m_cuts[index];
}

template <int piece>
[[gnu::always_inline]] inline void MeshSlicer::EmitWhole(std::vector<uint32_t>& indices, const uint32_t v[3], const int8_t s[3],
                                                        bool touches)
{
    if (!touches) {
        const int32_t* map = m_map[piece].data();
        indices.push_back(static_cast<uint32_t>(map[v[0]]));
        indices.push_back(static_cast<uint32_t>(map[v[1]]));
        indices.push_back(static_cast<uint32_t>(map[v[2]]));
        return;
    }
    const uint32_t a = MapVertex(piece, v[0]), b = MapVertex(piece, v[1]), c = MapVertex(piece, v[2]);
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
    AddPlaneEdges(piece, v, s);
}

void MeshSlicer::AddPlaneEdges(int piece, const uint32_t v[3], const int8_t s[3])
{
    for (int k = 0; k < 3; ++k) {
        const int l = (k + 1) % 3;
        if (s[k] == 0 && s[l] == 0)
            m_planeEdges[piece].push_back(CapEdge{PlanePointOfVertex(v[k]), PlanePointOfVertex(v[l])});
    }
}

// A cut point can round onto a corner when the mesh spans coordinates far apart: the triangle it
// makes has no area and is left out (its neighbours still meet, since the two corners are one).
void MeshSlicer::PushTriangle(int piece, uint32_t subMesh, uint32_t a, uint32_t b, uint32_t c)
{
    const auto& pos = m_out[piece]->positions;
    if (pos[a].Exactly(pos[b]) || pos[b].Exactly(pos[c]) || pos[c].Exactly(pos[a])) return;
    m_out[piece]->subMeshes[subMesh].insert(m_out[piece]->subMeshes[subMesh].end(), {a, b, c});
}

[[gnu::noinline]] void MeshSlicer::EmitCrossing(uint32_t subMesh, const uint32_t v[3], const int8_t s[3])
{
    m_reached[0] = m_reached[1] = true;
    auto side = [](int8_t sign) { return sign < 0 ? 0 : 1; };
    const int zero = s[0] == 0 ? 0 : (s[1] == 0 ? 1 : (s[2] == 0 ? 2 : -1));
    if (zero >= 0) {
        // The plane runs through a corner: one triangle each side.
        const uint32_t z = v[zero], a = v[(zero + 1) % 3], b = v[(zero + 2) % 3];
        const int pa = side(s[(zero + 1) % 3]), pb = 1 - pa;
        const CutVertex x = Cut(a, b);
        const uint32_t xa = pa == 0 ? x.negative : x.positive, xb = pb == 0 ? x.negative : x.positive;
        PushTriangle(pa, subMesh, MapVertex(pa, z), MapVertex(pa, a), xa);
        PushTriangle(pb, subMesh, MapVertex(pb, z), xb, MapVertex(pb, b));
        const uint32_t pz = PlanePointOfVertex(z);
        m_planeEdges[pa].push_back(CapEdge{x.point, pz});
        m_planeEdges[pb].push_back(CapEdge{pz, x.point});
        return;
    }
    // One corner alone on its side: a triangle there, a quad on the other.
    const int lone = s[0] == s[1] ? 2 : (s[1] == s[2] ? 0 : 1);
    const uint32_t l = v[lone], a = v[(lone + 1) % 3], b = v[(lone + 2) % 3];
    const int pl = side(s[lone]), po = 1 - pl;
    const CutVertex x1 = Cut(l, a);
    const CutVertex x2 = Cut(b, l);
    const uint32_t l1 = pl == 0 ? x1.negative : x1.positive, l2 = pl == 0 ? x2.negative : x2.positive;
    const uint32_t o1 = po == 0 ? x1.negative : x1.positive, o2 = po == 0 ? x2.negative : x2.positive;
    PushTriangle(pl, subMesh, MapVertex(pl, l), l1, l2);
    const uint32_t ma = MapVertex(po, a), mb = MapVertex(po, b);
    const auto& pos = m_out[po]->positions;
    // Split the quad along the diagonal whose thinner triangle is the fatter of the two choices:
    // with a corner just past the tolerance the shorter diagonal can leave a needle there.
    if (SplitQuality(pos[o1], pos[ma], pos[mb], pos[o2]) >= SplitQuality(pos[ma], pos[mb], pos[o2], pos[o1])) {
        PushTriangle(po, subMesh, o1, ma, mb);
        PushTriangle(po, subMesh, o1, mb, o2);
    } else {
        PushTriangle(po, subMesh, o1, ma, o2);
        PushTriangle(po, subMesh, ma, mb, o2);
    }
    m_planeEdges[pl].push_back(CapEdge{x1.point, x2.point});
    m_planeEdges[po].push_back(CapEdge{x2.point, x1.point});
}

void MeshSlicer::EmitCoplanar(const Coplanar& tri, int piece)
{
    const uint32_t v[3] = {tri.a, tri.b, tri.c};
    auto& indices = m_out[piece]->subMeshes[tri.subMesh];
    for (uint32_t k : v) indices.push_back(MapVertex(piece, k));
    for (int k = 0; k < 3; ++k)
        m_planeEdges[piece].push_back(CapEdge{PlanePointOfVertex(v[k]), PlanePointOfVertex(v[(k + 1) % 3])});
}

double MeshSlicer::InputVolumeSign() const
{
    const double volume = SignedVolume(*m_in);
    return volume < 0 ? -1.0 : 1.0;
}

bool MeshSlicer::PlaneEdgesMirror() const
{
    const std::vector<CapEdge>& a = m_planeEdges[0];
    const std::vector<CapEdge>& b = m_planeEdges[1];
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].from != b[i].to || a[i].to != b[i].from) return false;
    return true;
}

void MeshSlicer::AddCap(int piece, int capSubMesh)
{
    if (piece == 1 && m_capMirrors) {
        // Every cut edge of the positive piece is the negative piece's turned round, in the same
        // order (no face of the mesh lies in the plane or touches it along an edge): its cap is
        // the negative piece's cap turned over, and building it again would only cost time.
        for (size_t t = 0; t + 2 < m_capTriangles.size(); t += 3) std::swap(m_capTriangles[t + 1], m_capTriangles[t + 2]);
    } else {
        m_capTriangles.clear();
        const CapBuilder::Result result =
            m_capBuilder.Build(m_points2d, m_planeEdges[piece], m_weldTolerance, m_straightTolerance, m_capTriangles);
        // A ring that runs through one point twice (loops touching there) can hand back a
        // triangle with that point twice; its two real edges cancel, so it goes without opening
        // the cap.
        size_t kept = 0;
        for (size_t t = 0; t + 2 < m_capTriangles.size(); t += 3) {
            const uint32_t a = m_capTriangles[t], b = m_capTriangles[t + 1], c = m_capTriangles[t + 2];
            if (a == b || b == c || c == a) continue;
            m_capTriangles[kept++] = a;
            m_capTriangles[kept++] = b;
            m_capTriangles[kept++] = c;
        }
        m_capTriangles.resize(kept);
        if (piece == 0) {
            m_stats.loops = result.loops;
            m_stats.holes = result.holes;
            m_stats.capTriangles = static_cast<int>(m_capTriangles.size() / 3);
            // Chain ends joined from this side would be joined the other way round from that
            // one: the positive piece then gets a cap of its own.
            m_capMirrors = !result.joined && PlaneEdgesMirror();
        }
    }
    if (m_capTriangles.empty()) return;

    MeshData& out = *m_out[piece];
    // The cap closes the negative piece from the positive side, and the other way round.
    const float sign = piece == 0 ? 1.0f : -1.0f;
    const Vec3 normal{static_cast<float>(m_n[0]) * sign, static_cast<float>(m_n[1]) * sign,
                      static_cast<float>(m_n[2]) * sign};
    m_capVertex.assign(m_points.size(), -1);
    auto& indices = out.subMeshes[capSubMesh];
    for (uint32_t point : m_capTriangles) {
        int32_t& vertex = m_capVertex[point];
        if (vertex < 0) {
            vertex = static_cast<int32_t>(out.positions.size());
            out.positions.push_back(m_points[point]);
            if (m_hasNormals) out.normals.push_back(normal);
            if (m_hasUvs)
                out.uvs.push_back(Vec2{static_cast<float>(m_points2d[point].x), static_cast<float>(m_points2d[point].y)});
        }
        indices.push_back(static_cast<uint32_t>(vertex));
    }
}

// Faces nearly in the plane (touching it, every corner within four times the tolerance) split
// between on and off corners by the tolerance alone can pinch a piece to nothing: where two of
// them on one side meet along an edge in the plane and the solid lies across the plane from them
// (a flat face fanned round a reflex corner, a hair off the plane), the section runs on both sides
// of that edge, and no cap can close the piece there. Such faces lie in the plane: their corners
// past the tolerance, with every vertex at their positions (seam and crease copies), are to be put
// on it, and so on until no pinch is left. Fills m_putOnPlane; returns whether it has anything.
[[gnu::noinline]] bool MeshSlicer::FindPinchingFaces(const MeshData& in, double area2Min)
{
    const size_t vertexCount = in.positions.size();
    const Vec3* positions = in.positions.data();
    auto near = [&](uint32_t v) { return m_side[v] != INVALID && std::fabs(m_dist[v]) <= m_nearTolerance; };
    m_nearFaces.clear();
    for (const auto& indices : in.subMeshes)
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const uint32_t v[3] = {indices[t], indices[t + 1], indices[t + 2]};
            if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount) continue;
            if (!near(v[0]) || !near(v[1]) || !near(v[2]) || (m_side[v[0]] == 0 && m_side[v[1]] == 0 && m_side[v[2]] == 0))
                continue;
            if (!HasArea(positions, v, area2Min)) continue;  // what the split leaves out
            m_nearFaces.push_back({v[0], v[1], v[2]});
        }
    m_putOnPlane.clear();
    if (m_nearFaces.empty()) return false;

    // The vertices just off the plane, ordered by position so that copies sit together.
    auto before = [positions](uint32_t a, uint32_t b) {
        const Vec3 p = positions[a], q = positions[b];
        return std::make_tuple(Bits(p.x), Bits(p.y), Bits(p.z)) < std::make_tuple(Bits(q.x), Bits(q.y), Bits(q.z));
    };
    m_nearVertices.clear();
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (m_side[v] != 0 && near(v)) m_nearVertices.push_back(v);
    std::sort(m_nearVertices.begin(), m_nearVertices.end(), before);
    m_nearOn.assign(m_nearVertices.size(), 0);
    auto entry = [&](uint32_t v) {
        return std::equal_range(m_nearVertices.begin(), m_nearVertices.end(), v, before);
    };
    auto side = [&](uint32_t v) -> int {
        if (m_side[v] == 0) return 0;
        const auto range = entry(v);
        return m_nearOn[size_t(range.first - m_nearVertices.begin())] ? 0 : m_side[v];
    };
    const double convention = InputVolumeSign();
    struct PlaneEdge {
        std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t> ends;
        int side;
        uint32_t face;
    };
    std::vector<PlaneEdge> edges;
    for (bool changed = true; changed;) {
        changed = false;
        edges.clear();
        for (uint32_t f = 0; f < m_nearFaces.size(); ++f) {
            const auto& v = m_nearFaces[f];
            const int s[3] = {side(v[0]), side(v[1]), side(v[2])};
            const int off = s[0] != 0 ? s[0] : (s[1] != 0 ? s[1] : s[2]);
            if (off == 0 || s[0] == -off || s[1] == -off || s[2] == -off) continue;  // in it, or across it
            // Its outward normal must point to its side: the solid lies across the plane from it.
            const Vec3 a = positions[v[0]], e1 = positions[v[1]] - a, e2 = positions[v[2]] - a;
            const double facing = (double(e1.y) * e2.z - double(e1.z) * e2.y) * m_n[0] +
                                  (double(e1.z) * e2.x - double(e1.x) * e2.z) * m_n[1] +
                                  (double(e1.x) * e2.y - double(e1.y) * e2.x) * m_n[2];
            if (!(facing * convention * off > 0)) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t p = v[k], q = v[(k + 1) % 3];
                if (s[k] != 0 || s[(k + 1) % 3] != 0) continue;
                auto key = [&](uint32_t w) {
                    return std::make_tuple(Bits(positions[w].x), Bits(positions[w].y), Bits(positions[w].z));
                };
                const auto kp = key(p), kq = key(q);
                const auto lo = std::min(kp, kq), hi = std::max(kp, kq);
                edges.push_back({std::tuple_cat(lo, hi), off, f});
            }
        }
        std::sort(edges.begin(), edges.end(), [](const PlaneEdge& x, const PlaneEdge& y) {
            return std::tie(x.ends, x.side) < std::tie(y.ends, y.side);
        });
        for (size_t i = 0; i + 1 < edges.size(); ++i) {
            if (edges[i].ends != edges[i + 1].ends || edges[i].side != edges[i + 1].side) continue;
            for (const uint32_t f : {edges[i].face, edges[i + 1].face})
                for (const uint32_t v : m_nearFaces[f]) {
                    if (side(v) == 0) continue;
                    const auto range = entry(v);
                    for (auto it = range.first; it != range.second; ++it) {
                        m_nearOn[size_t(it - m_nearVertices.begin())] = 1;
                        m_putOnPlane.push_back(*it);
                    }
                    changed = true;
                }
        }
    }
    return !m_putOnPlane.empty();
}

// A triangle that touches or crosses the plane, or may be degenerate, or has an unusable corner.
// Returns whether it was left out.
[[gnu::noinline]] bool MeshSlicer::SplitRare(uint32_t sub, const uint32_t v[3], unsigned on, double area2Min)
{
    // What touches or crosses the plane makes new corners: any area too small to orient is left
    // out, and so is a triangle on one side with two corners at one place.
    if ((on & 8u) || !HasArea(m_in->positions.data(), v, area2Min)) return true;
    const int8_t s[3] = {m_side[v[0]], m_side[v[1]], m_side[v[2]]};
    // Touching the plane, off it at a corner, and all within four times the tolerance: see
    // FindPinchingFaces, once the split is through.
    if ((on & 2u) && (on & 5u) && m_watchNearFaces && std::fabs(m_dist[v[0]]) <= m_nearTolerance &&
        std::fabs(m_dist[v[1]]) <= m_nearTolerance && std::fabs(m_dist[v[2]]) <= m_nearTolerance)
        m_nearFaceSeen = true;
    switch (on & 5u) {
    case 1u: EmitWhole<0>(m_out[0]->subMeshes[sub], v, s, on & 2u); break;
    case 4u: EmitWhole<1>(m_out[1]->subMeshes[sub], v, s, on & 2u); break;
    case 0u: m_coplanar.push_back(Coplanar{sub, v[0], v[1], v[2]}); break;
    default: EmitCrossing(sub, v, s); break;
    }
    return false;
}

// The hot loop of a slice: most triangles lie wholly on one side and only renumber their corners,
// whose copies the vertex pass made. It stays small, with everything else out of line.
template <bool checkIndices>
int MeshSlicer::SplitSubMesh(uint32_t sub, double area2Min)
{
    const size_t vertexCount = m_in->positions.size();
    const uint32_t* classes = m_class.data();
    const std::vector<uint32_t>& indices = m_in->subMeshes[sub];
    std::vector<uint32_t>* out[2] = {&m_out[0]->subMeshes[sub], &m_out[1]->subMeshes[sub]};
    const int32_t* map[2] = {m_map[0].data(), m_map[1].data()};
    const size_t whole = indices.size() - indices.size() % 3;
    const uint32_t* idx = indices.data();
    int skipped = whole != indices.size() ? 1 : 0;
    for (size_t t = 0; t < whole; t += 3) {
        const uint32_t v[3] = {idx[t], idx[t + 1], idx[t + 2]};
        if (checkIndices && (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount)) {
            ++skipped;
            continue;
        }
        const uint32_t c0 = classes[v[0]], c1 = classes[v[1]], c2 = classes[v[2]];
        // One bit per side a corner is on: 1 negative, 2 on the plane, 4 positive, 8 unusable.
        const unsigned on = (c0 | c1 | c2) & 0xffu;
        // Wholly on one side with three different position tags (the side bits being equal, any
        // two equal words mean equal tags): three distinct corners, so nothing can collapse.
        if ((on == 1u || on == 4u) && c0 != c1 && c1 != c2 && c2 != c0) [[likely]] {
            const int piece = static_cast<int>(on >> 2);
            const int32_t* m = map[piece];
            std::vector<uint32_t>& dst = *out[piece];
            dst.push_back(static_cast<uint32_t>(m[v[0]]));
            dst.push_back(static_cast<uint32_t>(m[v[1]]));
            dst.push_back(static_cast<uint32_t>(m[v[2]]));
            continue;
        }
        skipped += SplitRare(sub, v, on, area2Min) ? 1 : 0;
    }
    return skipped;
}

bool MeshSlicer::Slice(const MeshData& in, const SlicePlane& plane, int capSubMesh, MeshData& negative,
                       MeshData& positive)
{
    m_stats = {};
    if (&in == &negative || &in == &positive) return false;
    negative.Clear();
    positive.Clear();
    if (&negative == &positive) return false;

    const size_t vertexCount = in.positions.size();
    if (vertexCount == 0 || vertexCount > size_t(INT32_MAX)) return false;
    m_hasNormals = !in.normals.empty();
    m_hasUvs = !in.uvs.empty();
    if ((m_hasNormals && in.normals.size() != vertexCount) || (m_hasUvs && in.uvs.size() != vertexCount))
        return false;
    if (capSubMesh < 0 || (size_t(capSubMesh) >= in.subMeshes.size() && capSubMesh >= MAX_CAP_SUB_MESH))
        return false;
    if (!Finite(plane.point) || !Finite(plane.normal)) return false;
    const double nx = plane.normal.x, ny = plane.normal.y, nz = plane.normal.z;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0)) return false;
    m_n[0] = nx / length;
    m_n[1] = ny / length;
    m_n[2] = nz / length;
    m_origin[0] = plane.point.x;
    m_origin[1] = plane.point.y;
    m_origin[2] = plane.point.z;
    {
        // Any frame in the plane will do; the cap builder finds the winding from the loops.
        const int least = std::fabs(m_n[0]) <= std::fabs(m_n[1]) && std::fabs(m_n[0]) <= std::fabs(m_n[2])
                              ? 0
                              : (std::fabs(m_n[1]) <= std::fabs(m_n[2]) ? 1 : 2);
        double axis[3] = {0, 0, 0};
        axis[least] = 1;
        double u[3] = {m_n[1] * axis[2] - m_n[2] * axis[1], m_n[2] * axis[0] - m_n[0] * axis[2],
                       m_n[0] * axis[1] - m_n[1] * axis[0]};
        const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& c : u) c /= ul;
        m_axisU[0] = u[0];
        m_axisU[1] = u[1];
        m_axisU[2] = u[2];
        m_axisV[0] = m_n[1] * u[2] - m_n[2] * u[1];
        m_axisV[1] = m_n[2] * u[0] - m_n[0] * u[2];
        m_axisV[2] = m_n[0] * u[1] - m_n[1] * u[0];
    }

    // The bounds that scale the tolerances. Positions are nearly always all finite: a plain pass
    // finds out, and only a mesh with bad ones takes the careful one.
    m_dist.resize(vertexCount);
    m_side.resize(vertexCount);
    float minP[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, maxP[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    float maxAbs = 0;
    const Vec3* inPositions = in.positions.data();
    bool allFinite = true;
    for (size_t i = 0; i < vertexCount; ++i) {
        const Vec3 p = inPositions[i];
        // x - x is 0 for a finite x and NaN for an infinite or NaN one.
        allFinite &= (p.x - p.x) == 0 && (p.y - p.y) == 0 && (p.z - p.z) == 0;
        minP[0] = std::min(minP[0], p.x);
        minP[1] = std::min(minP[1], p.y);
        minP[2] = std::min(minP[2], p.z);
        maxP[0] = std::max(maxP[0], p.x);
        maxP[1] = std::max(maxP[1], p.y);
        maxP[2] = std::max(maxP[2], p.z);
    }
    if (!allFinite) {
        for (int k = 0; k < 3; ++k) {
            minP[k] = FLT_MAX;
            maxP[k] = -FLT_MAX;
        }
        for (size_t i = 0; i < vertexCount; ++i) {
            const Vec3 p = inPositions[i];
            if (!Finite(p)) continue;
            for (int k = 0; k < 3; ++k) {
                minP[k] = std::min(minP[k], p[k]);
                maxP[k] = std::max(maxP[k], p[k]);
            }
        }
    }
    if (minP[0] > maxP[0]) return false;  // nothing finite
    for (int k = 0; k < 3; ++k) maxAbs = std::max({maxAbs, std::fabs(minP[k]), std::fabs(maxP[k])});
    // Distances are measured from the given point; the origin moves along the plane below.
    const double given[3] = {m_origin[0], m_origin[1], m_origin[2]};
    {
        // The cap is built in plane coordinates about the mesh, not about the given point: a
        // point far along the plane would leave the cross-section no bits to tell its corners apart.
        const double c[3] = {0.5 * (double(minP[0]) + maxP[0]), 0.5 * (double(minP[1]) + maxP[1]),
                             0.5 * (double(minP[2]) + maxP[2])};
        const double off = (c[0] - m_origin[0]) * m_n[0] + (c[1] - m_origin[1]) * m_n[1] + (c[2] - m_origin[2]) * m_n[2];
        for (int k = 0; k < 3; ++k) m_origin[k] = c[k] - off * m_n[k];
    }
    const double dx = double(maxP[0]) - minP[0], dy = double(maxP[1]) - minP[1], dz = double(maxP[2]) - minP[2];
    const double size = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(size > 0) || !std::isfinite(size)) return false;
    // Within this of the plane a vertex is on it: 1e-6 of the mesh, or a few float steps of its
    // coordinates when the mesh sits far from its origin.
    m_tolerance = std::max(1e-6 * size, 8.0 * FLT_EPSILON * maxAbs);
    m_weldTolerance = 10.0 * m_tolerance;
    // Cut points along one flat face lie on a line but for the rounding of their coordinates.
    m_straightTolerance = 4.0 * FLT_EPSILON * maxAbs;
    const double area2Min = std::pow(1e-6 * size * size * 1e-6, 2);

    size_t counts[3] = {0, 0, 0};
    // A flat face fanned round reflex corners pinches a piece when the fan's inner corners are
    // within the tolerance and its tips past it: tips reach past the inner corners' distance by
    // how far they stand out along the face, more than twice the tolerance on the saw prism.
    m_nearTolerance = 4.0 * m_tolerance;
    m_class.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        const Vec3 p = inPositions[i];
        if (!allFinite && !Finite(p)) {
            m_side[i] = INVALID;
            m_class[i] = 8u;
            continue;
        }
        const double d = (p.x - given[0]) * m_n[0] + (p.y - given[1]) * m_n[1] + (p.z - given[2]) * m_n[2];
        const int8_t s = d < -m_tolerance ? -1 : (d > m_tolerance ? 1 : 0);
        m_dist[i] = s == 0 ? 0.0 : d;
        m_side[i] = s;
        // The side, and above it a tag of the position: corners with different tags are apart.
        m_class[i] = (1u << (s + 1)) | (PositionTag(p) << 8);
        ++counts[s + 1];
    }
    // The second time round, after faces nearly in the plane were found to pinch a piece (see
    // FindPinchingFaces): they lie in it.
    if (m_takeNearFaces)
        for (const uint32_t v : m_putOnPlane) {
            --counts[m_side[v] + 1];
            ++counts[1];
            m_side[v] = 0;
            m_dist[v] = 0.0;
            m_class[v] = (m_class[v] & ~0xffu) | 2u;
        }
    if (counts[0] == 0 || counts[2] == 0) return false;  // all on one side, or touching

    m_in = &in;
    m_out[0] = &negative;
    m_out[1] = &positive;
    m_reached[0] = m_reached[1] = false;
    m_watchNearFaces = counts[1] > 0 && !m_takeNearFaces;
    m_nearFaceSeen = false;
    const size_t subMeshCount = std::max(in.subMeshes.size(), size_t(capSubMesh) + 1);
    const double share[2] = {double(counts[0] + counts[1]) / double(vertexCount),
                             double(counts[2] + counts[1]) / double(vertexCount)};
    for (int piece = 0; piece < 2; ++piece) {
        MeshData& out = *m_out[piece];
        out.subMeshes.resize(subMeshCount);
        const size_t vertices = size_t(share[piece] * double(vertexCount) * 1.05) + 64;
        out.positions.reserve(vertices);
        if (m_hasNormals) out.normals.reserve(vertices);
        if (m_hasUvs) out.uvs.reserve(vertices);
        for (size_t s = 0; s < in.subMeshes.size(); ++s)
            out.subMeshes[s].reserve(size_t(share[piece] * double(in.subMeshes[s].size()) * 1.05) + 64);
    }
    // A vertex strictly on one side goes to that piece now, in input order, in one sequential pass:
    // the triangle loop then only renumbers. One on the plane goes to the pieces that use it, when
    // they do. (A vertex no triangle uses is copied all the same; meshes have few or none.)
    m_map[0].resize(vertexCount);
    m_map[1].resize(vertexCount);
    m_vertexPoint.assign(vertexCount, -1);
    {
        // Sized at once and written in place: a fill is cheaper than an append per attribute.
        int32_t* map[2] = {m_map[0].data(), m_map[1].data()};
        Vec3* pos[2];
        Vec3* nrm[2] = {nullptr, nullptr};
        Vec2* uv[2] = {nullptr, nullptr};
        for (int piece = 0; piece < 2; ++piece) {
            MeshData& out = *m_out[piece];
            const size_t strict = counts[piece * 2];
            out.positions.resize(strict);
            pos[piece] = out.positions.data();
            if (m_hasNormals) {
                out.normals.resize(strict);
                nrm[piece] = out.normals.data();
            }
            if (m_hasUvs) {
                out.uvs.resize(strict);
                uv[piece] = out.uvs.data();
            }
        }
        const uint32_t* classes = m_class.data();
        const Vec3* inPos = in.positions.data();
        const Vec3* inNrm = in.normals.data();
        const Vec2* inUv = in.uvs.data();
        int32_t next[2] = {0, 0};
        for (size_t i = 0; i < vertexCount; ++i) {
            const uint32_t side = classes[i] & 0xff;
            map[0][i] = map[1][i] = -1;
            if (side != 1u && side != 4u) continue;
            const int piece = static_cast<int>(side >> 2);
            const int32_t at = next[piece]++;
            map[piece][i] = at;
            pos[piece][at] = inPos[i];
            if (m_hasNormals) nrm[piece][at] = inNrm[i];
            if (m_hasUvs) uv[piece][at] = inUv[i];
        }
    }
    m_coplanar.clear();
    m_cuts.clear();
    NextGeneration(m_cutGeneration, m_cutStamp);
    m_points.clear();
    m_points2d.clear();
    NextGeneration(m_pointGeneration, m_pointStamp);
    m_planeEdges[0].clear();
    m_planeEdges[1].clear();

    const Vec3* positions = in.positions.data();
    int skipped = 0;
    for (uint32_t sub = 0; sub < in.subMeshes.size(); ++sub) {
        // One pass the compiler vectorises tells whether the loop may skip its index checks (a
        // compare and an or: an unsigned maximum is no vector instruction on every CPU).
        const auto& indices = in.subMeshes[sub];
        const uint32_t count = static_cast<uint32_t>(vertexCount);
        uint32_t outside = 0;
        for (uint32_t index : indices) outside |= index >= count ? 1u : 0u;
        skipped += outside == 0 ? SplitSubMesh<false>(sub, area2Min) : SplitSubMesh<true>(sub, area2Min);
    }
    if (m_nearFaceSeen && FindPinchingFaces(in, area2Min)) {
        // Done again from the start with those faces in the plane: rare, and the common path pays
        // nothing for it but a look at the faces that touch the plane.
        m_in = nullptr;
        m_takeNearFaces = true;
        const bool sliced = Slice(in, plane, capSubMesh, negative, positive);
        m_takeNearFaces = false;
        return sliced;
    }
    // Whole triangles do not mark their side as reached one by one; any index there says it.
    for (int piece = 0; piece < 2; ++piece)
        for (const auto& indices : m_out[piece]->subMeshes) m_reached[piece] = m_reached[piece] || !indices.empty();
    m_stats.skippedTriangles = skipped;

    if (!m_coplanar.empty()) {
        // A face lying in the plane bounds the piece its outward normal points away from.
        const double outward = InputVolumeSign();
        for (const Coplanar& tri : m_coplanar) {
            const Vec3 a = positions[tri.a], b = positions[tri.b], c = positions[tri.c];
            const Vec3 e1 = b - a, e2 = c - a;
            const double facing = (double(e1.y) * e2.z - double(e1.z) * e2.y) * m_n[0] +
                                  (double(e1.z) * e2.x - double(e1.x) * e2.z) * m_n[1] +
                                  (double(e1.x) * e2.y - double(e1.y) * e2.x) * m_n[2];
            EmitCoplanar(tri, facing * outward > 0 ? 0 : 1);
        }
    }

    if (!m_reached[0] || !m_reached[1]) {
        negative.Clear();
        positive.Clear();
        m_in = nullptr;
        return false;
    }

    AddCap(0, capSubMesh);
    AddCap(1, capSubMesh);
    m_in = nullptr;
    // Every triangle one side got may have rounded away to nothing: then there is no piece there.
    if (negative.TriangleCount() == 0 || positive.TriangleCount() == 0) {
        negative.Clear();
        positive.Clear();
        return false;
    }
    return true;
}

} // namespace td
