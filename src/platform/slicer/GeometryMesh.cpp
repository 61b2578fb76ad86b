// Whole-mesh measures used by the slicer, the collider rebuild and the tests.

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <numeric>
#include <span>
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

bool PositionLess(const Vec3& a, const Vec3& b)
{
    return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.z < b.z);
}

uint32_t Bits(float f)
{
    f += 0.0f;  // -0 and +0 are one position
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

uint64_t HashPosition(Vec3 p)
{
    uint64_t x = Bits(p.x) | (uint64_t(Bits(p.y)) << 32);
    x ^= (uint64_t(Bits(p.z)) + 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 31;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 29);
}

// Scratch kept per thread between hulls: a cut makes two, and each would otherwise allocate and
// clear tables as large as its piece.
struct HullScratch {
    // A slot of the weld table holds its position: a probe reads one place.
    struct Slot {
        uint32_t stamp, group;
        Vec3 position;
    };
    std::vector<Slot> slots;
    uint32_t generation = 0;
    std::vector<uint32_t> weld, first;
    std::vector<Vec3> corners;
};
HullScratch& Scratch()
{
    thread_local HullScratch scratch;
    return scratch;
}

// Welds positions by exact value in one pass: weld[i] is the group of vertex i, first[g] the first
// vertex of group g. Returns the number of groups.
uint32_t WeldByPosition(const std::vector<Vec3>& positions, HullScratch& s)
{
    const size_t n = positions.size();
    // As many slots as this piece needs, even after a larger one: a small table stays in cache.
    size_t size = 64;
    while (size < 2 * n) size *= 2;
    if (s.slots.size() < size) {
        s.slots.assign(size, HullScratch::Slot{0, 0, Vec3{}});
        s.generation = 0;
    }
    if (++s.generation == 0) {
        for (HullScratch::Slot& slot : s.slots) slot.stamp = 0;
        s.generation = 1;
    }
    const uint32_t generation = s.generation;
    HullScratch::Slot* slots = s.slots.data();
    s.weld.resize(n);
    s.first.clear();
    const Vec3* pos = positions.data();
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3 p = pos[i];
        size_t slot = HashPosition(p) & (size - 1);
        while (slots[slot].stamp == generation && !slots[slot].position.Exactly(p)) slot = (slot + 1) & (size - 1);
        if (slots[slot].stamp != generation) {
            slots[slot] = HullScratch::Slot{generation, static_cast<uint32_t>(s.first.size()), p};
            s.first.push_back(i);
        }
        s.weld[i] = slots[slot].group;
    }
    return static_cast<uint32_t>(s.first.size());
}

// A collider hull of more corners buys nothing the player sees and costs the physics on every
// contact, and the hull computer about a microsecond per input point. A round piece offers
// thousands of corners; it keeps the outermost one along each of a fixed set of directions,
// spread evenly over the piece's box scaled to a cube. The hull of those lies inside the piece's
// hull, and for a ball comes within about 4 % of its radius.
constexpr int HULL_DIRECTIONS = 64;
constexpr size_t MAX_PIECE_HULL_POINTS = HULL_DIRECTIONS;
// Past this many points, a first pass keeps the outermost point in each cell of a cube map of
// directions (CELLS x CELLS a face): one look per point instead of one per point and direction.
constexpr int PRE_CELLS = 8;
constexpr size_t PRE_PASS_FROM = 6 * PRE_CELLS * PRE_CELLS;

// The points' box moved to the origin and scaled: to a cube (each axis on its own), or keeping its
// shape (all axes by the longest).
struct ScaledBox {
    double mid[3], scale[3];
    ScaledBox(const std::vector<Vec3>& points, bool toCube)
    {
        // Plain comparisons: the points are finite, and fmin's care for NaNs costs a call each.
        Vec3 lo = points.front(), hi = points.front();
        for (const Vec3& p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        for (int k = 0; k < 3; ++k) {
            mid[k] = 0.5 * (double(lo[k]) + hi[k]);
            const double half = 0.5 * (double(hi[k]) - lo[k]);
            scale[k] = half > 0 ? 1.0 / half : 0.0;
        }
        if (toCube) return;
        const double half = 0.5 * std::max({double(hi.x) - lo.x, double(hi.y) - lo.y, double(hi.z) - lo.z});
        for (double& k : scale) k = half > 0 ? 1.0 / half : 0.0;
    }
    void Scaled(const Vec3& p, double q[3]) const
    {
        for (int k = 0; k < 3; ++k) q[k] = (p[k] - mid[k]) * scale[k];
    }
};

void KeepCellExtremes(std::vector<Vec3>& points)
{
    // In the cube a long piece's points spread over all cells, not a few round its axis.
    const ScaledBox box(points, true);
    constexpr int CELLS = 6 * PRE_CELLS * PRE_CELLS;
    // Each cell's middle direction, unnormalised: only points of one cell, one direction, are
    // compared.
    static const std::array<std::array<double, 3>, CELLS> middle = [] {
        std::array<std::array<double, 3>, CELLS> m{};
        for (int side = 0; side < 6; ++side)
            for (int i2 = 0; i2 < PRE_CELLS; ++i2)
                for (int i1 = 0; i1 < PRE_CELLS; ++i1) {
                    const int axis = side % 3;
                    double* d = m[(side * PRE_CELLS + i2) * PRE_CELLS + i1].data();
                    d[axis] = side >= 3 ? -1.0 : 1.0;
                    d[(axis + 1) % 3] = -1.0 + (2.0 * i1 + 1.0) / PRE_CELLS;
                    d[(axis + 2) % 3] = -1.0 + (2.0 * i2 + 1.0) / PRE_CELLS;
                }
        return m;
    }();
    std::array<int, CELLS> best;
    std::array<double, CELLS> bestScore;
    best.fill(-1);
    for (size_t i = 0; i < points.size(); ++i) {
        double q[3];
        box.Scaled(points[i], q);
        const double ax = std::fabs(q[0]), ay = std::fabs(q[1]), az = std::fabs(q[2]);
        const int axis = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
        const double major = std::fabs(q[axis]);
        if (!(major > 0)) continue;  // the middle itself is outermost in no direction
        auto cell = [major](double c) {
            return std::clamp(static_cast<int>((c / major + 1.0) * 0.5 * PRE_CELLS), 0, PRE_CELLS - 1);
        };
        const int next = axis == 2 ? 0 : axis + 1, after = axis == 0 ? 2 : axis - 1;
        const int i1 = cell(q[next]), i2 = cell(q[after]);
        const int slot = ((axis + (q[axis] < 0 ? 3 : 0)) * PRE_CELLS + i2) * PRE_CELLS + i1;
        // Furthest along the cell's middle direction.
        const double* d = middle[slot].data();
        const double score = q[0] * d[0] + q[1] * d[1] + q[2] * d[2];
        if (best[slot] < 0 || score > bestScore[slot]) {
            best[slot] = static_cast<int>(i);
            bestScore[slot] = score;
        }
    }
    std::vector<Vec3> kept;
    kept.reserve(CELLS);
    for (int i : best)
        if (i >= 0) kept.push_back(points[i]);
    points.swap(kept);
}

void KeepExtremePoints(std::vector<Vec3>& points)
{
    if (points.size() > PRE_PASS_FROM) KeepCellExtremes(points);
    // Directions on a golden-angle spiral: as even a spread as a fixed set gets.
    struct Directions {
        float x[HULL_DIRECTIONS], y[HULL_DIRECTIONS], z[HULL_DIRECTIONS];
    };
    static const Directions directions = [] {
        Directions d{};
        for (int i = 0; i < HULL_DIRECTIONS; ++i) {
            const double y = 1.0 - (2.0 * i + 1.0) / HULL_DIRECTIONS;
            const double r = std::sqrt(1.0 - y * y), phi = i * 2.399963229728653;
            d.x[i] = static_cast<float>(r * std::cos(phi));
            d.y[i] = static_cast<float>(y);
            d.z[i] = static_cast<float>(r * std::sin(phi));
        }
        return d;
    }();
    // Here the piece keeps its shape: squashed into a cube, a flat face would take most directions.
    const ScaledBox box(points, false);
    // Floats in the unit box, all directions of a point in one branch-free pass the compiler
    // turns into vector code: at float precision a near-tie may pick the runner-up, which is as
    // good a corner.
    float bestScore[HULL_DIRECTIONS];
    int best[HULL_DIRECTIONS];
    std::fill(std::begin(bestScore), std::end(bestScore), -std::numeric_limits<float>::infinity());
    std::fill(std::begin(best), std::end(best), -1);
    for (size_t i = 0; i < points.size(); ++i) {
        double q[3];
        box.Scaled(points[i], q);
        const float qx = static_cast<float>(q[0]), qy = static_cast<float>(q[1]), qz = static_cast<float>(q[2]);
        const int index = static_cast<int>(i);
        for (int k = 0; k < HULL_DIRECTIONS; ++k) {
            const float score = qx * directions.x[k] + qy * directions.y[k] + qz * directions.z[k];
            const int better = -static_cast<int>(score > bestScore[k]);
            bestScore[k] = std::max(score, bestScore[k]);
            best[k] = (best[k] & ~better) | (index & better);
        }
    }
    std::sort(std::begin(best), std::end(best));
    std::vector<Vec3> kept;
    kept.reserve(HULL_DIRECTIONS);
    for (int k = 0; k < HULL_DIRECTIONS; ++k)
        if (best[k] >= 0 && (k == 0 || best[k] != best[k - 1])) kept.push_back(points[best[k]]);
    points.swap(kept);
}

// Hull of a few points (a piece's corners, or its outermost points), added one at a time in
// doubles. Its corners are the input points themselves. Each new point sees a connected patch of
// faces, found by walking out from the face it lies furthest above; the patch's rim is closed to
// the point. A point within `eps` of the hull counts as inside: float input on a flat face lies
// that far off it and must not make needle faces. Returns false for a flat set, or when a step
// does not add up (the caller then takes the exact hull computer).
constexpr int SMALL_HULL_MAX = 64;
static_assert(MAX_PIECE_HULL_POINTS <= SMALL_HULL_MAX, "a bounded piece hull is always a small one");

bool SmallHull(const std::vector<Vec3>& input, MeshData& hull, double tolerance, bool prune = true)
{
    const int n = static_cast<int>(input.size());
    if (n < 4 || n > SMALL_HULL_MAX) return false;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = input[0][k];
    double maxAbs = 0;
    for (const Vec3& p : input)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(p[k]));
            hi[k] = std::max(hi[k], double(p[k]));
            maxAbs = std::max(maxAbs, std::fabs(double(p[k])));
        }
    double mid[3], extent = 0;
    int axis = 0;
    for (int k = 0; k < 3; ++k) {
        mid[k] = 0.5 * (lo[k] + hi[k]);
        if (hi[k] - lo[k] > extent) {
            extent = hi[k] - lo[k];
            axis = k;
        }
    }
    if (!(extent > 0) || !std::isfinite(extent)) return false;
    const double eps = tolerance * (extent + maxAbs);
    double p[SMALL_HULL_MAX][3];
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) p[i][k] = input[i][k] - mid[k];
    auto sub = [](const double* a, const double* b, double* r) {
        for (int k = 0; k < 3; ++k) r[k] = a[k] - b[k];
    };
    auto cross = [](const double* a, const double* b, double* r) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };

    // A first tetrahedron of far-apart points.
    int i0 = 0, i1 = 0;
    for (int i = 1; i < n; ++i) {
        if (p[i][axis] < p[i0][axis]) i0 = i;
        if (p[i][axis] > p[i1][axis]) i1 = i;
    }
    double line[3];
    sub(p[i1], p[i0], line);
    int i2 = -1;
    double far = 0;
    for (int i = 0; i < n; ++i) {
        double d[3], c[3];
        sub(p[i], p[i0], d);
        cross(d, line, c);
        const double area = dot(c, c);
        if (area > far) {
            far = area;
            i2 = i;
        }
    }
    if (i2 < 0 || std::sqrt(far) <= eps * extent) return false;
    double base[3];
    {
        double e1[3], e2[3];
        sub(p[i1], p[i0], e1);
        sub(p[i2], p[i0], e2);
        cross(e1, e2, base);
        const double len = std::sqrt(dot(base, base));
        for (double& v : base) v /= len;
    }
    int i3 = -1;
    far = 0;
    for (int i = 0; i < n; ++i) {
        double d[3];
        sub(p[i], p[i0], d);
        const double h = std::fabs(dot(d, base));
        if (h > far) {
            far = h;
            i3 = i;
        }
    }
    if (i3 < 0 || far <= eps) return false;
    double inner[3];
    for (int k = 0; k < 3; ++k) inner[k] = 0.25 * (p[i0][k] + p[i1][k] + p[i2][k] + p[i3][k]);

    struct Face {
        int v[3];
        double n[3];
        double off;
        uint32_t seen;  // visible from the point being added when == stamp, not visible when == ~stamp
        bool alive;
    };
    thread_local std::vector<Face> faces;
    thread_local std::vector<int16_t> edge;  // face with the directed edge a -> b at a * n + b
    thread_local std::vector<int> stack, visible, rim, live;  // live: faces not yet known dead
    faces.clear();
    live.clear();
    edge.assign(size_t(n) * n, -1);
    auto link = [&](int a, int b, int f) {
        int16_t& e = edge[size_t(a) * n + b];
        if (e >= 0) return false;
        e = static_cast<int16_t>(f);
        return true;
    };
    // The face a b c, its normal pointing away from `inner`.
    auto addFace = [&](int a, int b, int c) {
        if (faces.size() >= size_t(INT16_MAX)) return false;
        Face f{};
        f.v[0] = a;
        f.v[1] = b;
        f.v[2] = c;
        double e1[3], e2[3];
        sub(p[b], p[a], e1);
        sub(p[c], p[a], e2);
        cross(e1, e2, f.n);
        const double len = std::sqrt(dot(f.n, f.n));
        if (!(len > 1e-12 * extent * extent)) return false;
        for (double& v : f.n) v /= len;
        f.off = dot(f.n, p[a]);
        if (!(dot(f.n, inner) < f.off)) return false;
        f.alive = true;
        const int id = static_cast<int>(faces.size());
        faces.push_back(f);
        live.push_back(id);
        return link(a, b, id) && link(b, c, id) && link(c, a, id);
    };
    {
        double e1[3], e2[3], nn[3], d[3];
        sub(p[i1], p[i0], e1);
        sub(p[i2], p[i0], e2);
        cross(e1, e2, nn);
        sub(p[i3], p[i0], d);
        // Wind the base away from the fourth point, the sides to match.
        const bool up = dot(nn, d) < 0;
        const int a = i0, b = up ? i1 : i2, c = up ? i2 : i1;
        if (!addFace(a, b, c) || !addFace(a, i3, b) || !addFace(b, i3, c) || !addFace(c, i3, a)) return false;
    }

    // Outermost first: corners come in before the points on the faces and edges between them,
    // which then lie inside (or within eps) and add nothing.
    int order[SMALL_HULL_MAX];
    double reach[SMALL_HULL_MAX];
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        reach[i] = dot(p[i], p[i]);
    }
    std::sort(order, order + n, [&reach](int a, int b) { return reach[a] > reach[b] || (reach[a] == reach[b] && a < b); });
    uint32_t stamp = 0;
    for (const int i : std::span(order, order + n)) {
        if (i == i0 || i == i1 || i == i2 || i == i3) continue;
        int start = -1;
        double furthest = eps;
        for (size_t j = 0; j < live.size();) {
            const Face& face = faces[live[j]];
            if (!face.alive) {
                live[j] = live.back();
                live.pop_back();
                continue;
            }
            const double d = dot(face.n, p[i]) - face.off;
            if (d > furthest) {
                furthest = d;
                start = live[j];
            }
            ++j;
        }
        if (start < 0) continue;  // inside, or near enough
        ++stamp;
        stack.assign(1, start);
        visible.clear();
        rim.clear();
        faces[start].seen = stamp;
        while (!stack.empty()) {
            const int f = stack.back();
            stack.pop_back();
            visible.push_back(f);
            for (int k = 0; k < 3; ++k) {
                const int a = faces[f].v[k], b = faces[f].v[(k + 1) % 3];
                const int g = edge[size_t(b) * n + a];
                if (g < 0) return false;
                Face& other = faces[g];
                if (other.seen == stamp) continue;
                if (other.seen != ~stamp && dot(other.n, p[i]) - other.off > eps) {
                    other.seen = stamp;
                    stack.push_back(g);
                } else {
                    other.seen = ~stamp;
                    rim.push_back(a);
                    rim.push_back(b);
                }
            }
        }
        for (int f : visible) {
            Face& face = faces[f];
            face.alive = false;
            for (int k = 0; k < 3; ++k) edge[size_t(face.v[k]) * n + face.v[(k + 1) % 3]] = -1;
        }
        for (size_t r = 0; r < rim.size(); r += 2)
            if (!addFace(rim[r], rim[r + 1], i)) return false;
    }

    // A point added before the corners beyond it can stay on as a vertex inside a flat face or on
    // a straight edge. Such a vertex sees at most two planes round it; without those the hull is
    // built again from its real corners alone.
    if (prune) {
        struct Planes {
            const double* n[2];
            int count = 0;
        };
        Planes planes[SMALL_HULL_MAX];
        bool used[SMALL_HULL_MAX] = {};
        for (const Face& f : faces) {
            if (!f.alive) continue;
            for (int v : f.v) {
                used[v] = true;
                Planes& pl = planes[v];
                if (pl.count >= 3 || (pl.count >= 1 && dot(f.n, pl.n[0]) >= 1.0 - 1e-9) ||
                    (pl.count == 2 && dot(f.n, pl.n[1]) >= 1.0 - 1e-9))
                    continue;
                if (pl.count < 2) pl.n[pl.count] = f.n;
                ++pl.count;
            }
        }
        thread_local std::vector<Vec3> real;
        real.clear();
        bool flatVertex = false;
        for (int v = 0; v < n; ++v) {
            if (!used[v]) continue;
            if (planes[v].count >= 3)
                real.push_back(input[v]);
            else
                flatVertex = true;
        }
        if (flatVertex) {
            // The second build reuses this one's scratch: its answer stands either way.
            const std::vector<Vec3> corners = real;
            return SmallHull(corners, hull, tolerance, false);
        }
    }

    // Every edge must have its twin, and the hull takes the input points as they are.
    int16_t corner[SMALL_HULL_MAX];
    std::fill(std::begin(corner), std::end(corner), int16_t(-1));
    hull.Clear();
    hull.subMeshes.resize(1);
    auto& indices = hull.subMeshes[0];
    for (const Face& f : faces) {
        if (!f.alive) continue;
        for (int k = 0; k < 3; ++k) {
            const int a = f.v[k], b = f.v[(k + 1) % 3];
            const int twin = edge[size_t(b) * n + a];
            if (twin < 0 || !faces[twin].alive) {
                hull.Clear();
                return false;
            }
            if (corner[a] < 0) {
                corner[a] = static_cast<int16_t>(hull.positions.size());
                hull.positions.push_back(input[a]);
            }
            indices.push_back(static_cast<uint32_t>(corner[a]));
        }
    }
    if (!(SignedVolume(hull) > 0)) {
        hull.Clear();
        return false;
    }
    return true;
}

// Beyond this the hull computer's integer grid loses the shape; colliders never get that big.
constexpr float MAX_HULL_COORDINATE = 1e15f;

// The hull computer works on a quantised grid and hands its corners back off the input points by
// up to ~1e-4 of the extent, which leaves points outside their own hull. Every hull corner is an
// input point, so each is put back on the nearest one. `sorted` is ordered by x.
void SnapToInputs(const std::vector<Vec3>& sorted, std::vector<Vec3>& corners)
{
    Vec3 lo = sorted.front(), hi = sorted.front();
    for (const Vec3& p : sorted) {
        lo = Vec3::Min(lo, p);
        hi = Vec3::Max(hi, p);
    }
    const double extent = std::max({double(hi.x) - lo.x, double(hi.y) - lo.y, double(hi.z) - lo.z});
    const float reach = static_cast<float>(extent * 4e-3);
    if (!(reach > 0) || !std::isfinite(reach)) return;
    for (Vec3& corner : corners) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), corner.x - reach,
                                   [](const Vec3& p, float x) { return p.x < x; });
        double best = double(reach) * reach;
        const Vec3* found = nullptr;
        for (; it != sorted.end() && it->x <= corner.x + reach; ++it) {
            const double ex = double(it->x) - corner.x, ey = double(it->y) - corner.y, ez = double(it->z) - corner.z;
            const double d = ex * ex + ey * ey + ez * ez;
            if (d < best) {
                best = d;
                found = &*it;
            }
        }
        if (found) corner = *found;
    }
}

} // namespace

bool ComputeConvexHull(const std::vector<Vec3>& points, MeshData& hull)
{
    hull.Clear();
    // Pieces repeat positions (seams, cut and cap vertices); the hull computer need see each once.
    std::vector<Vec3> unique;
    unique.reserve(points.size());
    for (const Vec3& p : points) {
        if (!Finite(p) || std::fabs(p.x) > MAX_HULL_COORDINATE || std::fabs(p.y) > MAX_HULL_COORDINATE ||
            std::fabs(p.z) > MAX_HULL_COORDINATE)
            continue;
        unique.push_back(Vec3{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f});
    }
    std::sort(unique.begin(), unique.end(), PositionLess);
    unique.erase(std::unique(unique.begin(), unique.end(), [](const Vec3& a, const Vec3& b) { return a.Exactly(b); }),
                 unique.end());
    const int count = static_cast<int>(unique.size());
    if (count < 4) return false;

    static_assert(sizeof(Vec3) == 3 * sizeof(float), "the hull computer reads the points as packed floats");
    // Kept per thread: its arrays keep their room between hulls, which halves the cost of a small one.
    thread_local btConvexHullComputer computer;
    computer.compute(&unique[0].x, static_cast<int>(sizeof(Vec3)), count, 0, 0);
    if (computer.faces.size() < 4 || computer.vertices.size() < 4) return false;

    hull.positions.reserve(computer.vertices.size());
    for (int i = 0; i < computer.vertices.size(); ++i) {
        const btVector3& v = computer.vertices[i];
        hull.positions.push_back(Vec3{v.x(), v.y(), v.z()});
    }
    SnapToInputs(unique, hull.positions);
    // Two hull corners may snap onto one input point: they become one corner, and the faces that
    // collapse with them are dropped, so the hull stays a closed mesh without zero-area triangles.
    std::vector<uint32_t> same(hull.positions.size());
    {
        std::vector<uint32_t> order(same.size());
        std::iota(order.begin(), order.end(), 0u);
        const Vec3* corners = hull.positions.data();
        std::sort(order.begin(), order.end(), [corners](uint32_t a, uint32_t b) {
            return PositionLess(corners[a], corners[b]) || (corners[a].Exactly(corners[b]) && a < b);
        });
        for (size_t i = 0; i < order.size(); ++i)
            same[order[i]] = i > 0 && corners[order[i]].Exactly(corners[order[i - 1]]) ? same[order[i - 1]] : order[i];
    }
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
        for (size_t k = 1; k + 1 < face.size(); ++k) {
            const uint32_t a = same[face[0]], b = same[face[k]], c = same[face[k + 1]];
            if (a != b && b != c && a != c) indices.insert(indices.end(), {a, b, c});
        }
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

bool ComputePieceHull(const MeshData& piece, MeshData& hull)
{
    HullScratch& scratch = Scratch();
    const size_t n = piece.positions.size();
    // Weld by exact position, so a corner shared by faces with their own vertices is one point.
    const uint32_t groups = WeldByPosition(piece.positions, scratch);
    const uint32_t* weld = scratch.weld.data();
    const Vec3* pos = piece.positions.data();

    // Per welded point: the distinct face normals seen there, up to two, and whether the faces
    // close all round it. A point inside a flat stretch is no hull corner, and neither is one on a
    // straight crease between two flat stretches: every face edge that joins the two planes lies
    // on their common line, so the point sits between two others on that line. A third plane
    // makes a corner of it. Each face adds its next corner and takes away its previous one
    // (hashed); round a point the faces close, these cancel, while at the rim of an open stretch
    // the ends stay, and a rim point can be a hull corner however flat it sits.
    auto mix = [](uint64_t x) {
        x = (x + 1) * 0x9e3779b97f4a7c15ULL;
        x ^= x >> 31;
        x *= 0xbf58476d1ce4e5b9ULL;
        return x ^ (x >> 29);
    };
    auto same = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] >= 1.0 - 1e-9; };
    // Kept per thread between hulls, one array per field: a normal is written before it is read,
    // so only the counts and the sums need clearing, and the hash of each point is worked out
    // once, not once per face.
    thread_local std::vector<std::array<double, 6>> normalList;  // the first normal, then the second
    thread_local std::vector<uint8_t> countList;                 // distinct normals, 3 for more than two
    thread_local std::vector<uint64_t> roundList, mixList;
    if (normalList.size() < groups) normalList.resize(groups);
    countList.assign(groups, 0);
    roundList.assign(groups, 0);
    mixList.resize(groups);
    for (uint32_t g = 0; g < groups; ++g) mixList[g] = mix(g);
    std::array<double, 6>* normalsAt = normalList.data();
    uint8_t* count = countList.data();
    uint64_t* round = roundList.data();
    const uint64_t* mixed = mixList.data();
    for (const auto& indices : piece.subMeshes) {
        const size_t whole = indices.size() - indices.size() % 3;
        const uint32_t* idx = indices.data();
        // Compared in 32 bits, which the compiler turns into vector code; a piece of more vertices
        // than that only takes the checked path.
        const uint32_t n32 = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
        uint32_t outside = 0;
        for (size_t t = 0; t < whole; ++t) outside |= idx[t] >= n32 ? 1u : 0u;
        for (size_t t = 0; t < whole; t += 3) {
            const uint32_t i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
            if (outside && (i0 >= n || i1 >= n || i2 >= n)) continue;
            const uint32_t w[3] = {weld[i0], weld[i1], weld[i2]};
            const uint64_t m[3] = {mixed[w[0]], mixed[w[1]], mixed[w[2]]};
            round[w[0]] += m[1] - m[2];
            round[w[1]] += m[2] - m[0];
            round[w[2]] += m[0] - m[1];
            // On a round piece every corner soon has its third plane: its later faces need no normal.
            if (count[w[0]] >= 3 && count[w[1]] >= 3 && count[w[2]] >= 3) continue;
            const Vec3 a = pos[i0], b = pos[i1], c = pos[i2];
            const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
            const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
            double f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            if (!(len > 0) || !std::isfinite(len)) continue;
            for (double& v : f) v /= len;
            for (int k = 0; k < 3; ++k) {
                uint8_t& normals = count[w[k]];
                double* sn = normalsAt[w[k]].data();
                if (normals >= 3 || (normals >= 1 && same(f, sn)) || (normals == 2 && same(f, sn + 3))) continue;
                // Back-to-back faces (a sheet's edge) have no common line to run along.
                if (normals == 2 || (normals == 1 && f[0] * sn[0] + f[1] * sn[1] + f[2] * sn[2] < -0.999)) {
                    normals = 3;
                    continue;
                }
                std::copy(f, f + 3, sn + 3 * normals);
                ++normals;
            }
        }
    }
    std::vector<Vec3>& corners = scratch.corners;
    corners.clear();
    for (uint32_t g = 0; g < groups; ++g) {
        if (count[g] != 0 && count[g] <= 2 && round[g] == 0) continue;
        const Vec3 p = pos[scratch.first[g]];
        // What the hull computer could not take either.
        if (!Finite(p) || std::fabs(p.x) > MAX_HULL_COORDINATE || std::fabs(p.y) > MAX_HULL_COORDINATE ||
            std::fabs(p.z) > MAX_HULL_COORDINATE)
            continue;
        corners.push_back(p);
    }
    if (corners.size() > MAX_PIECE_HULL_POINTS) KeepExtremePoints(corners);
    // Near-flat stretches can trip a step of the small hull; a coarser tolerance usually gets past
    // them, and the exact hull computer takes what is left.
    for (double tolerance : {1e-7, 1e-6, 1e-5})
        if (SmallHull(corners, hull, tolerance)) return true;
    return ComputeConvexHull(corners, hull);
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
