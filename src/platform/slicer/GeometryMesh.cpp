// Whole-mesh measures used by the slicer, the collider rebuild and the tests.

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <cstdint>
#include <vector>

#include "platform/slicer/MeshSlicer.h"

namespace td {

namespace {

bool Finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Beyond this the hull computer's integer grid loses the shape; colliders never get that big.
constexpr float MAX_HULL_COORDINATE = 1e15f;

// The hull computer works on a quantised grid and hands its corners back off the input points by
// up to ~1e-4 of the extent, which leaves points outside their own hull. Every hull corner is an
// input point, so each is put back on the nearest one.
void SnapToInputs(const std::vector<float>& coords, std::vector<Vec3>& corners)
{
    const size_t count = coords.size() / 3;
    float lo[3] = {coords[0], coords[1], coords[2]}, hi[3] = {coords[0], coords[1], coords[2]};
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], coords[3 * i + k]);
            hi[k] = std::max(hi[k], coords[3 * i + k]);
        }
    double extent = 0;
    for (int k = 0; k < 3; ++k) extent = std::max(extent, double(hi[k]) - lo[k]);
    const double cell = extent * 4e-3;
    if (!(cell > 0) || !std::isfinite(cell)) return;
    auto cellOf = [&](double v, int k) { return static_cast<int64_t>(std::floor((v - lo[k]) / cell)); };
    auto key = [](int64_t x, int64_t y, int64_t z) {
        return (uint64_t(x) * 0x9e3779b97f4a7c15ULL) ^ (uint64_t(y) * 0xc2b2ae3d27d4eb4fULL) ^
               (uint64_t(z) * 0x165667b19e3779f9ULL);
    };
    std::vector<std::pair<uint64_t, uint32_t>> cells(count);
    for (size_t i = 0; i < count; ++i)
        cells[i] = {key(cellOf(coords[3 * i], 0), cellOf(coords[3 * i + 1], 1), cellOf(coords[3 * i + 2], 2)),
                    static_cast<uint32_t>(i)};
    std::sort(cells.begin(), cells.end());
    for (Vec3& corner : corners) {
        const int64_t cx = cellOf(corner.x, 0), cy = cellOf(corner.y, 1), cz = cellOf(corner.z, 2);
        double best = cell * cell;
        int64_t found = -1;
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const uint64_t k = key(cx + dx, cy + dy, cz + dz);
                    auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(k, uint32_t(0)));
                    for (; it != cells.end() && it->first == k; ++it) {
                        const float* p = &coords[3 * size_t(it->second)];
                        const double ex = p[0] - corner.x, ey = p[1] - corner.y, ez = p[2] - corner.z;
                        const double d = ex * ex + ey * ey + ez * ez;
                        if (d < best) {
                            best = d;
                            found = it->second;
                        }
                    }
                }
        if (found >= 0) corner = Vec3{coords[3 * found], coords[3 * found + 1], coords[3 * found + 2]};
    }
}

} // namespace

bool ComputeConvexHull(const std::vector<Vec3>& points, MeshData& hull)
{
    hull.Clear();
    std::vector<float> coords;
    coords.reserve(points.size() * 3);
    for (const Vec3& p : points) {
        if (!Finite(p) || std::fabs(p.x) > MAX_HULL_COORDINATE || std::fabs(p.y) > MAX_HULL_COORDINATE ||
            std::fabs(p.z) > MAX_HULL_COORDINATE)
            continue;
        coords.insert(coords.end(), {p.x, p.y, p.z});
    }
    const int count = static_cast<int>(coords.size() / 3);
    if (count < 4) return false;

    btConvexHullComputer computer;
    computer.compute(coords.data(), static_cast<int>(3 * sizeof(float)), count, 0, 0);
    if (computer.faces.size() < 4 || computer.vertices.size() < 4) return false;

    hull.positions.reserve(computer.vertices.size());
    for (int i = 0; i < computer.vertices.size(); ++i) {
        const btVector3& v = computer.vertices[i];
        hull.positions.push_back(Vec3{v.x(), v.y(), v.z()});
    }
    SnapToInputs(coords, hull.positions);
    hull.subMeshes.resize(1);
    auto& indices = hull.subMeshes[0];
    std::vector<uint32_t> face;
    for (int f = 0; f < computer.faces.size(); ++f) {
        face.clear();
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        const btConvexHullComputer::Edge* e = first;
        do {
            face.push_back(static_cast<uint32_t>(e->getTargetVertex()));
            e = e->getNextEdgeOfFace();
        } while (e != first && face.size() <= static_cast<size_t>(computer.vertices.size()));
        for (size_t k = 1; k + 1 < face.size(); ++k) indices.insert(indices.end(), {face[0], face[k], face[k + 1]});
    }
    const double volume = SignedVolume(hull);
    if (!(std::fabs(volume) > 0)) {
        hull.Clear();
        return false;
    }
    // Whatever turn the hull computer's faces take, hand out the engine's winding.
    if (volume < 0)
        for (size_t t = 0; t < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);
    return true;
}

double SignedVolume(const MeshData& m)
{
    if (m.positions.empty()) return 0;
    // Relative to a vertex of the mesh: far from the origin the plain formula cancels badly.
    const Vec3 ref = m.positions[0];
    const size_t n = m.positions.size();
    double six = 0;
    for (const auto& indices : m.subMeshes) {
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            if (indices[t] >= n || indices[t + 1] >= n || indices[t + 2] >= n) continue;
            const Vec3 pa = m.positions[indices[t]], pb = m.positions[indices[t + 1]], pc = m.positions[indices[t + 2]];
            const double a[3] = {double(pa.x) - ref.x, double(pa.y) - ref.y, double(pa.z) - ref.z};
            const double b[3] = {double(pb.x) - ref.x, double(pb.y) - ref.y, double(pb.z) - ref.z};
            const double c[3] = {double(pc.x) - ref.x, double(pc.y) - ref.y, double(pc.z) - ref.z};
            six += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
        }
    }
    return six / 6.0;
}

bool IsClosedManifold(const MeshData& m, std::string* why)
{
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (m.Empty()) return fail("empty mesh");

    // Weld by exact position: sort the vertices by their coordinates.
    const size_t n = m.positions.size();
    auto key = [](Vec3 p) {
        // +0.0f makes -0 and +0 one position.
        return std::make_tuple(p.x + 0.0f, p.y + 0.0f, p.z + 0.0f);
    };
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    for (const Vec3& p : m.positions)
        if (!Finite(p)) return fail("non-finite position");
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return key(m.positions[a]) < key(m.positions[b]); });
    std::vector<uint32_t> weld(n);
    uint32_t id = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && key(m.positions[order[i]]) != key(m.positions[order[i - 1]])) ++id;
        weld[order[i]] = id;
    }

    struct Use {
        uint32_t lo, hi;
        int dir;
    };
    std::vector<Use> uses;
    for (size_t s = 0; s < m.subMeshes.size(); ++s) {
        const auto& indices = m.subMeshes[s];
        if (indices.size() % 3 != 0) return fail("sub-mesh " + std::to_string(s) + " has a partial triangle");
        for (size_t t = 0; t < indices.size(); t += 3) {
            uint32_t w[3];
            for (int k = 0; k < 3; ++k) {
                if (indices[t + k] >= n) return fail("index out of range in sub-mesh " + std::to_string(s));
                w[k] = weld[indices[t + k]];
            }
            if (w[0] == w[1] || w[1] == w[2] || w[2] == w[0])
                return fail("triangle " + std::to_string(t / 3) + " of sub-mesh " + std::to_string(s) +
                            " has two corners at one position");
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = w[k], b = w[(k + 1) % 3];
                uses.push_back(a < b ? Use{a, b, 1} : Use{b, a, -1});
            }
        }
    }
    std::sort(uses.begin(), uses.end(),
              [](const Use& a, const Use& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; });
    for (size_t i = 0; i < uses.size();) {
        size_t j = i;
        int net = 0;
        while (j < uses.size() && uses[j].lo == uses[i].lo && uses[j].hi == uses[i].hi) net += uses[j++].dir;
        if (j - i != 2 || net != 0) {
            auto positionOf = [&](uint32_t w) {
                for (uint32_t v = 0; v < n; ++v)
                    if (weld[v] == w) return ToString(m.positions[v]);
                return std::string();
            };
            const std::string where = positionOf(uses[i].lo) + " - " + positionOf(uses[i].hi);
            return fail("edge " + where + (j - i != 2 ? " is in " + std::to_string(j - i) + " faces"
                                                        : " is used twice in the same direction"));
        }
        i = j;
    }
    return true;
}

} // namespace td
