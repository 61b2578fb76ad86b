#include "platform/slicer/GeometryCap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace td {

namespace {

// Exact sums and products of doubles, as two doubles each (value and rounding error).
inline void TwoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    const double bv = x - a, av = x - bv;
    y = (a - av) + (b - bv);
}

inline void TwoDiff(double a, double b, double& x, double& y)
{
    x = a - b;
    const double bv = a - x, av = x + bv;
    y = (a - av) + (bv - b);
}

inline void TwoProduct(double a, double b, double& x, double& y)
{
    // Each factor split into halves whose products are exact. Not a fused multiply-add, though it
    // would be exact too: the game's libraries hold none, and the build checks they do not.
    x = a * b;
    auto split = [](double v, double& hi, double& lo) {
        const double c = 134217729.0 * v;  // 2^27 + 1
        hi = c - (c - v);
        lo = v - hi;
    };
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    y = al * bl - (((x - ah * bh) - al * bh) - ah * bl);
}

// Adds b to the expansion e (n parts, growing in size, not overlapping); returns its new length.
inline int Grow(double* e, int n, double b)
{
    double q = b;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        double hi, lo;
        TwoSum(q, e[i], hi, lo);
        if (lo != 0) e[m++] = lo;
        q = hi;
    }
    if (q != 0) e[m++] = q;
    return m;
}

[[gnu::noinline]] double OrientExact(double ax, double ay, double bx, double by, double cx, double cy)
{
    double a[2], b[2], c[2], d[2];
    TwoDiff(ax, cx, a[1], a[0]);
    TwoDiff(by, cy, b[1], b[0]);
    TwoDiff(ay, cy, c[1], c[0]);
    TwoDiff(bx, cx, d[1], d[0]);
    double e[32];
    int n = 0;
    if (a[0] == 0 && b[0] == 0 && c[0] == 0 && d[0] == 0) {
        // The differences are exact, as they are for points near each other: two products.
        double x, y;
        TwoProduct(a[1], b[1], x, y);
        n = Grow(e, n, y);
        n = Grow(e, n, x);
        TwoProduct(c[1], d[1], x, y);
        n = Grow(e, n, -y);
        n = Grow(e, n, -x);
        return n > 0 ? e[n - 1] : 0.0;
    }
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double x, y;
            TwoProduct(a[i], b[j], x, y);
            n = Grow(e, n, y);
            n = Grow(e, n, x);
            TwoProduct(c[i], d[j], x, y);
            n = Grow(e, n, -y);
            n = Grow(e, n, -x);
        }
    return n > 0 ? e[n - 1] : 0.0;  // the largest part carries the sign
}

// Twice the signed area of a-b-c, positive when they turn counter-clockwise; its sign is exact.
// Only when rounding could have flipped it is it worked out again exactly.
inline double Orient(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double l = (ax - cx) * (by - cy), r = (ay - cy) * (bx - cx), det = l - r;
    const double bound = 3.4e-16 * (std::fabs(l) + std::fabs(r));
    if (det > bound || -det > bound) return det;
    return OrientExact(ax, ay, bx, by, cx, cy);
}

template <class P>
double Orient(const P& a, const P& b, const P& c)
{
    return Orient(a.x, a.y, b.x, b.y, c.x, c.y);
}

// Grid cell of an offset along one axis, clamped to the grid before any conversion to int.
int Cell(double offset, double scale, int cells)
{
    const double c = offset * scale;
    return c > 0 ? (c < cells - 1 ? static_cast<int>(c) : cells - 1) : 0;
}

double Dist2(double ax, double ay, double bx, double by) { return (bx - ax) * (bx - ax) + (by - ay) * (by - ay); }

// v lies within `tolerance` of the segment a-w and strictly between its ends.
bool IsStraight(double ax, double ay, double vx, double vy, double wx, double wy, double tolerance)
{
    const double dx = wx - ax, dy = wy - ay;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return false;
    const double along = (vx - ax) * dx + (vy - ay) * dy;
    if (!(along > 0) || !(along < len2)) return false;
    const double off = (wx - ax) * (vy - ay) - (wy - ay) * (vx - ax);
    return off * off <= tolerance * tolerance * len2;
}

// Twice the area over the longest side squared: 0 for a needle, about 0.87 at best. A measure
// of shape, not a side test: rounding may leave it a hair off for a flat triangle.
double Fatness(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double longest = std::max({Dist2(ax, ay, bx, by), Dist2(bx, by, cx, cy), Dist2(cx, cy, ax, ay)});
    return longest > 0 ? ((ax - cx) * (by - cy) - (ay - cy) * (bx - cx)) / longest : 0.0;
}

} // namespace

CapBuilder::Result CapBuilder::Build(const std::vector<CapPoint>& points, const std::vector<CapEdge>& edges,
                                     double weldTolerance, double straightTolerance, std::vector<uint32_t>& triangles)
{
    Result result;
    m_points = &points;
    m_straightTolerance = straightTolerance;
    if (edges.empty() || points.empty()) return result;

    m_inPlane.clear();
    Cancel(edges, false);
    if (m_edges.empty()) return result;
    if (JoinNearEnds(weldTolerance)) {
        result.joined = true;
        Cancel(m_edges, true);
    }
    ExtractLoops();

    // Only a loop with no area at all (there and back along one line) gets no cap: a tiny one next
    // to a corner the plane just misses still bounds its piece, and leaving it out opens it.
    for (Loop& loop : m_loops) {
        loop.area = 0;
        loop.minX = loop.minY = std::numeric_limits<double>::infinity();
        loop.maxX = loop.maxY = -std::numeric_limits<double>::infinity();
        const uint32_t* ids = &m_loopPoints[loop.begin];
        for (uint32_t i = 0; i < loop.count; ++i) {
            const CapPoint& a = points[ids[i]];
            const CapPoint& b = points[ids[(i + 1) % loop.count]];
            loop.area += a.x * b.y - a.y * b.x;
            loop.minX = std::min(loop.minX, a.x);
            loop.maxX = std::max(loop.maxX, a.x);
            loop.minY = std::min(loop.minY, a.y);
            loop.maxY = std::max(loop.maxY, a.y);
        }
        loop.area *= 0.5;
        loop.depth = (loop.count >= 3 && std::fabs(loop.area) > 0) ? 0 : -1;
        loop.parent = -1;
    }

    // Even-odd nesting: a loop inside an odd number of others is a hole in the smallest of them.
    const int loopCount = static_cast<int>(m_loops.size());
    for (int i = 0; i < loopCount; ++i) {
        Loop& inner = m_loops[i];
        if (inner.depth < 0) continue;
        for (int j = 0; j < loopCount; ++j) {
            const Loop& outer = m_loops[j];
            if (j == i || outer.depth < 0 || std::fabs(outer.area) <= std::fabs(inner.area)) continue;
            if (inner.minX < outer.minX || inner.maxX > outer.maxX || inner.minY < outer.minY ||
                inner.maxY > outer.maxY)
                continue;
            if (!Contains(outer, inner)) continue;
            ++inner.depth;
            if (inner.parent < 0 || std::fabs(outer.area) < std::fabs(m_loops[inner.parent].area))
                inner.parent = j;
        }
    }

    for (int i = 0; i < loopCount; ++i) {
        const Loop& outer = m_loops[i];
        if (outer.depth < 0 || outer.depth % 2 != 0) continue;
        // Mirror the region so that the cap, which runs against the loop, is counter-clockwise.
        const double mirror = outer.area > 0 ? -1.0 : 1.0;
        m_mirror = mirror;
        m_nodes.clear();
        m_runs.clear();
        const int head = BuildRing(true, mirror, outer);
        if (head < 0) continue;

        m_holeOrder.clear();
        for (int h = 0; h < loopCount; ++h) {
            const Loop& hole = m_loops[h];
            if (hole.depth < 0 || hole.depth % 2 == 0 || hole.parent != i) continue;
            const bool reverse = mirror * -hole.area < 0;
            const int holeHead = BuildRing(reverse, mirror, hole);
            if (holeHead < 0) continue;
            double x = m_nodes[holeHead].x;
            for (int v = m_nodes[holeHead].next; v != holeHead; v = m_nodes[v].next) x = std::max(x, m_nodes[v].x);
            m_holeOrder.emplace_back(x, holeHead);
        }
        // Rightmost hole first, so a later bridge never has to cross an earlier one.
        std::sort(m_holeOrder.begin(), m_holeOrder.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        int bridged = 0;
        for (const auto& hole : m_holeOrder)
            if (BridgeHole(head, hole.second)) ++bridged;

        const size_t begin = triangles.size();
        ClipEars(head, triangles);
        FlipNeedles(begin, mirror, triangles);
        result.loops += 1 + bridged;
        result.holes += bridged;
    }
    return result;
}

void CapBuilder::Cancel(const std::vector<CapEdge>& in, bool remap)
{
    // Sorted by (lo, hi): counted into buckets by the lower end, each bucket (a few edges at a
    // point) then sorted by the higher end.
    const size_t pointCount = m_points->size();
    m_loStart.assign(pointCount + 1, 0);
    size_t kept = 0;
    for (const CapEdge& e : in) {
        const uint32_t u = remap ? m_remap[e.from] : e.from;
        const uint32_t v = remap ? m_remap[e.to] : e.to;
        if (u == v) continue;
        ++m_loStart[std::min(u, v) + 1];
        ++kept;
    }
    for (size_t i = 0; i < pointCount; ++i) m_loStart[i + 1] += m_loStart[i];
    m_sorted.resize(kept);
    for (const CapEdge& e : in) {
        const uint32_t u = remap ? m_remap[e.from] : e.from;
        const uint32_t v = remap ? m_remap[e.to] : e.to;
        if (u == v) continue;
        m_sorted[m_loStart[std::min(u, v)]++] = u < v ? SortedEdge{u, v, 1} : SortedEdge{v, u, -1};
    }
    // Each bucket's start moved to its end; the first starts at 0.
    for (size_t b = 0, begin = 0; b < pointCount; begin = m_loStart[b++]) {
        const size_t end = m_loStart[b];
        if (end - begin < 2) continue;
        SortedEdge* first = m_sorted.data() + begin;
        SortedEdge* last = m_sorted.data() + end;
        if (end - begin > 16) {
            std::sort(first, last, [](const SortedEdge& x, const SortedEdge& y) { return x.hi < y.hi; });
            continue;
        }
        for (SortedEdge* i = first + 1; i < last; ++i)
            for (SortedEdge* j = i; j > first && j[-1].hi > j[0].hi; --j) std::swap(j[-1], j[0]);
    }
    m_edges.clear();
    for (size_t i = 0; i < m_sorted.size();) {
        size_t j = i;
        int net = 0;
        for (; j < m_sorted.size() && m_sorted[j].lo == m_sorted[i].lo && m_sorted[j].hi == m_sorted[i].hi; ++j)
            net += m_sorted[j].dir;
        // Both ways: walls of the piece meet along this line in the plane (a reflex edge lying
        // in it, a face folded onto it). The cap must not take it for a diagonal as well.
        if (!remap && std::abs(net) != int(j - i)) m_inPlane.push_back(uint64_t(m_sorted[i].lo) << 32 | m_sorted[i].hi);
        for (int k = 0; k < std::abs(net); ++k)
            m_edges.push_back(net > 0 ? CapEdge{m_sorted[i].lo, m_sorted[i].hi}
                                      : CapEdge{m_sorted[i].hi, m_sorted[i].lo});
        i = j;
    }
}

bool CapBuilder::JoinNearEnds(double weldTolerance)
{
    const std::vector<CapPoint>& pts = *m_points;
    m_balance.assign(pts.size(), 0);
    for (const CapEdge& e : m_edges) {
        ++m_balance[e.from];
        --m_balance[e.to];
    }
    m_starts.clear();
    m_ends.clear();
    for (const CapEdge& e : m_edges) {
        for (uint32_t p : {e.from, e.to}) {
            int32_t& b = m_balance[p];
            if (b > 0) m_starts.push_back(p);
            if (b < 0) m_ends.push_back(p);
            b = 0;  // listed once
        }
    }
    if (m_starts.empty() || m_ends.empty()) return false;

    m_remap.resize(pts.size());
    std::iota(m_remap.begin(), m_remap.end(), 0u);
    bool joined = false;
    const double tol2 = weldTolerance * weldTolerance;
    for (uint32_t end : m_ends) {
        uint32_t best = end;
        double bestD = tol2;
        for (uint32_t start : m_starts) {
            const double dx = pts[start].x - pts[end].x, dy = pts[start].y - pts[end].y;
            const double d = dx * dx + dy * dy;
            if (d <= bestD) {
                bestD = d;
                best = start;
            }
        }
        if (best != end) {
            m_remap[end] = best;
            joined = true;
        }
    }
    return joined;
}

void CapBuilder::ExtractLoops()
{
    const size_t pointCount = m_points->size();
    const size_t edgeCount = m_edges.size();
    m_outStart.assign(pointCount + 1, 0);
    for (const CapEdge& e : m_edges) ++m_outStart[e.from + 1];
    for (size_t i = 0; i < pointCount; ++i) m_outStart[i + 1] += m_outStart[i];
    m_outCursor.assign(m_outStart.begin(), m_outStart.end() - 1);
    m_outEdge.resize(edgeCount);
    for (uint32_t e = 0; e < edgeCount; ++e) m_outEdge[m_outCursor[m_edges[e].from]++] = e;
    m_outCursor.assign(m_outStart.begin(), m_outStart.end() - 1);
    m_used.assign(edgeCount, 0);
    m_onPath.assign(pointCount, -1);
    m_loops.clear();
    m_loopPoints.clear();

    // Where several loops pass through one point, each way in is paired with the way out that
    // comes first round from where it came from, turning away from the region (clockwise when
    // the region lies left of its edges): the loops then only touch there, where any other
    // pairing could leave two loops crossing each other. All edges together enclose the region's
    // area, which tells on which side it lies.
    const std::vector<CapPoint>& pts = *m_points;
    double twiceArea = 0;
    for (const CapEdge& e : m_edges) twiceArea += pts[e.from].x * pts[e.to].y - pts[e.from].y * pts[e.to].x;
    const double turning = twiceArea >= 0 ? 1.0 : -1.0;
    auto nextUnused = [&](uint32_t v, uint32_t from) -> int64_t {
        uint32_t& c = m_outCursor[v];
        while (c < m_outStart[v + 1] && m_used[m_outEdge[c]]) ++c;
        if (c >= m_outStart[v + 1]) return -1;
        int64_t best = m_outEdge[c];
        bool more = false;
        for (uint32_t k = c + 1; k < m_outStart[v + 1] && !more; ++k) more = !m_used[m_outEdge[k]];
        if (!more) return best;
        const double back = std::atan2(pts[from].y - pts[v].y, pts[from].x - pts[v].x);
        double bestTurn = 10;
        for (uint32_t k = c; k < m_outStart[v + 1]; ++k) {
            const uint32_t e = m_outEdge[k];
            if (m_used[e]) continue;
            const CapPoint& to = pts[m_edges[e].to];
            double turn = (back - std::atan2(to.y - pts[v].y, to.x - pts[v].x)) * turning;
            while (turn <= 0) turn += 2 * 3.14159265358979323846;
            while (turn > 2 * 3.14159265358979323846) turn -= 2 * 3.14159265358979323846;
            if (turn < bestTurn) {
                bestTurn = turn;
                best = e;
            }
        }
        return best;
    };

    // Walk unused edges; whenever the walk comes back to a point already on its path, the stretch
    // since then is one simple loop. Two loops touching at a point thus come out as two loops. A
    // walk that ends nowhere is an open chain (an open mesh, or a broken one) and gets no cap.
    for (uint32_t first = 0; first < edgeCount; ++first) {
        if (m_used[first]) continue;
        m_path.clear();
        m_path.push_back(m_edges[first].from);
        m_onPath[m_edges[first].from] = 0;
        int64_t e = first;
        while (e >= 0) {
            m_used[e] = 1;
            const uint32_t v = m_edges[e].to;
            const int32_t seen = m_onPath[v];
            if (seen >= 0) {
                m_loops.push_back(Loop{static_cast<uint32_t>(m_loopPoints.size()),
                                       static_cast<uint32_t>(m_path.size() - seen), 0, 0, 0, 0, 0, 0, -1});
                m_loopPoints.insert(m_loopPoints.end(), m_path.begin() + seen, m_path.end());
                for (size_t i = seen + 1; i < m_path.size(); ++i) m_onPath[m_path[i]] = -1;
                m_path.resize(seen + 1);
            } else {
                m_onPath[v] = static_cast<int32_t>(m_path.size());
                m_path.push_back(v);
            }
            e = nextUnused(v, m_edges[e].from);
        }
        for (uint32_t p : m_path) m_onPath[p] = -1;
    }
}

bool CapBuilder::Contains(const Loop& outer, const Loop& inner)
{
    if (++m_markStamp == 0) {
        std::fill(m_mark.begin(), m_mark.end(), 0u);
        m_markStamp = 1;
    }
    if (m_mark.size() < m_points->size()) m_mark.resize(m_points->size(), 0);
    const uint32_t* ids = &m_loopPoints[outer.begin];
    for (uint32_t i = 0; i < outer.count; ++i) m_mark[ids[i]] = m_markStamp;

    // A corner of the inner loop that is not also on the outer one decides.
    const uint32_t* innerIds = &m_loopPoints[inner.begin];
    const CapPoint* probe = nullptr;
    for (uint32_t i = 0; i < inner.count && !probe; ++i)
        if (m_mark[innerIds[i]] != m_markStamp) probe = &(*m_points)[innerIds[i]];
    if (!probe) return false;

    bool inside = false;
    for (uint32_t i = 0, j = outer.count - 1; i < outer.count; j = i++) {
        const CapPoint& a = (*m_points)[ids[i]];
        const CapPoint& b = (*m_points)[ids[j]];
        if ((a.y > probe->y) != (b.y > probe->y) &&
            probe->x < (b.x - a.x) * (probe->y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

int CapBuilder::BuildRing(bool reverse, double mirror, const Loop& loop)
{
    const uint32_t m = loop.count;
    if (m < 3) return -1;
    auto id = [&](uint32_t i) { return m_loopPoints[loop.begin + (reverse ? m - 1 - i % m : i % m)]; };
    auto px = [&](uint32_t i) { return (*m_points)[id(i)].x; };
    auto py = [&](uint32_t i) { return (*m_points)[id(i)].y * mirror; };
    // Start from the lowest-leftmost point: always a real corner, whereas judged by its
    // neighbours alone every point of a ring whose corners come in near pairs looks straight.
    uint32_t corner = 0;
    for (uint32_t i = 1; i < m; ++i)
        if (px(i) < px(corner) || (px(i) == px(corner) && py(i) < py(corner))) corner = i;
    const size_t firstRun = m_runs.size();
    for (double tolerance : {m_straightTolerance, 0.0}) {
        const int first = static_cast<int>(m_nodes.size());
        auto add = [&](uint32_t i) {
            const int n = static_cast<int>(m_nodes.size());
            m_nodes.push_back(Node{px(i), py(i), id(i), n - 1, n + 1, -1, true, false, 0, -1,
                                   static_cast<uint32_t>(m_runs.size()), 0});
        };
        add(corner);
        for (uint32_t step = 1; step < m; ++step) {
            const uint32_t i = corner + step;
            const Node& k = m_nodes.back();
            if (tolerance > 0 && IsStraight(k.x, k.y, px(i), py(i), px(i + 1), py(i + 1), tolerance)) {
                m_runs.push_back(id(i));
                ++m_nodes.back().runCount;
                continue;
            }
            add(i);
        }
        const int last = static_cast<int>(m_nodes.size()) - 1;
        if (last - first + 1 >= 3) {
            m_nodes[first].prev = last;
            m_nodes[last].next = first;
            return first;
        }
        // A loop no wider than the straightness tolerance (the plane just clipping a corner) is
        // all "straight": it keeps every corner instead, or its piece would be left open there.
        m_nodes.resize(static_cast<size_t>(first));
        m_runs.resize(firstRun);
    }
    return -1;
}

bool CapBuilder::InPlane(uint32_t a, uint32_t b) const
{
    if (m_inPlane.empty()) return false;
    const uint64_t key = a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
    return std::binary_search(m_inPlane.begin(), m_inPlane.end(), key);
}

double CapBuilder::Turn(int v) const
{
    const Node& b = m_nodes[v];
    return Orient(m_nodes[b.prev], b, m_nodes[b.next]);
}

// Does the ray from corner n towards (x, y) start into the region (the ring runs round it
// counter-clockwise)?
bool CapBuilder::LocallyInside(int n, double x, double y) const
{
    const Node& c = m_nodes[n];
    const Node& p = m_nodes[c.prev];
    const Node& q = m_nodes[c.next];
    const bool left1 = Orient(p.x, p.y, c.x, c.y, x, y) > 0;
    const bool left2 = Orient(c.x, c.y, q.x, q.y, x, y) > 0;
    return Orient(p, c, q) > 0 ? (left1 && left2) : (left1 || left2);
}

// The segment M-target crosses no edge of the ring and touches no corner on the way.
bool CapBuilder::BridgeIsClear(int outerHead, int target, int m) const
{
    const Node& t = m_nodes[target];
    const Node& h = m_nodes[m];
    auto sameAs = [](const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; };
    int a = outerHead;
    do {
        const Node& p = m_nodes[a];
        const Node& q = m_nodes[p.next];
        a = p.next;
        if (sameAs(p, t) || sameAs(q, t) || sameAs(p, h) || sameAs(q, h)) continue;
        const double o1 = Orient(h, t, p), o2 = Orient(h, t, q);
        if ((o1 > 0 && o2 > 0) || (o1 < 0 && o2 < 0)) continue;
        const double o3 = Orient(p, q, h), o4 = Orient(p, q, t);
        if ((o3 > 0 && o4 > 0) || (o3 < 0 && o4 < 0)) continue;
        if (o1 == 0 && o2 == 0) {
            // Along one line: they meet only if their extents overlap.
            const bool alongX = std::fabs(t.x - h.x) >= std::fabs(t.y - h.y);
            const double s0 = alongX ? std::min(h.x, t.x) : std::min(h.y, t.y);
            const double s1 = alongX ? std::max(h.x, t.x) : std::max(h.y, t.y);
            const double e0 = alongX ? std::min(p.x, q.x) : std::min(p.y, q.y);
            const double e1 = alongX ? std::max(p.x, q.x) : std::max(p.y, q.y);
            if (e1 < s0 || e0 > s1) continue;
        }
        return false;
    } while (a != outerHead);
    // A corner lying on the bridge itself would meet it in a T.
    a = outerHead;
    do {
        const Node& p = m_nodes[a];
        a = p.next;
        if (sameAs(p, t) || sameAs(p, h) || Orient(h, t, p) != 0) continue;
        if (std::min(h.x, t.x) <= p.x && p.x <= std::max(h.x, t.x) && std::min(h.y, t.y) <= p.y &&
            p.y <= std::max(h.y, t.y))
            return false;
    } while (a != outerHead);
    return true;
}

bool CapBuilder::BridgeHole(int outerHead, int holeHead)
{
    // A hole that touches the outline (or an earlier hole) at a point needs no bridge: the ring
    // runs through that point twice, once on each side. A bridge near the touching point would
    // run a hair from the edges there.
    if (++m_markStamp == 0) {
        std::fill(m_mark.begin(), m_mark.end(), 0u);
        m_markStamp = 1;
    }
    if (m_mark.size() < m_points->size()) m_mark.resize(m_points->size(), 0);
    int v = outerHead;
    do {
        m_mark[m_nodes[v].point] = m_markStamp;
        v = m_nodes[v].next;
    } while (v != outerHead);
    int h = holeHead;
    do {
        if (m_mark[m_nodes[h].point] == m_markStamp) {
            const Node& hn = m_nodes[h];
            int t = outerHead;
            do {
                const Node& tn = m_nodes[t];
                if (tn.point == hn.point && LocallyInside(t, m_nodes[hn.next].x, m_nodes[hn.next].y) &&
                    LocallyInside(t, m_nodes[hn.prev].x, m_nodes[hn.prev].y)) {
                    const int afterT = tn.next, afterH = hn.next;
                    m_nodes[t].next = afterH;
                    m_nodes[afterH].prev = t;
                    m_nodes[h].next = afterT;
                    m_nodes[afterT].prev = h;
                    // Each run stays with the edge it lies along.
                    std::swap(m_nodes[t].runBegin, m_nodes[h].runBegin);
                    std::swap(m_nodes[t].runCount, m_nodes[h].runCount);
                    return true;
                }
                t = tn.next;
            } while (t != outerHead);
        }
        h = m_nodes[h].next;
    } while (h != holeHead);

    int m = holeHead;
    for (v = m_nodes[holeHead].next; v != holeHead; v = m_nodes[v].next)
        if (m_nodes[v].x > m_nodes[m].x || (m_nodes[v].x == m_nodes[m].x && m_nodes[v].y < m_nodes[m].y)) m = v;
    const double mx = m_nodes[m].x, my = m_nodes[m].y;

    // Nearest edge to the right of M; with the region on the left of every edge, those are the
    // edges that run upwards.
    int edge = -1;
    double ix = std::numeric_limits<double>::infinity();
    int a = outerHead;
    do {
        const Node& p = m_nodes[a];
        const Node& q = m_nodes[p.next];
        if (p.y <= my && my <= q.y && p.y != q.y) {
            const double x = p.x + (my - p.y) * (q.x - p.x) / (q.y - p.y);
            if (x >= mx && x < ix) {
                ix = x;
                edge = a;
            }
        }
        a = p.next;
    } while (a != outerHead);

    int target = -1;
    if (edge >= 0) {
        const Node& ea = m_nodes[edge];
        const Node& eb = m_nodes[ea.next];
        if (ea.y == my && ea.x == ix) {
            target = edge;
        } else if (eb.y == my && eb.x == ix) {
            target = ea.next;
        } else {
            // The edge's far end is visible unless a corner that is not convex pokes into the
            // triangle M-I-P; then the corner closest in angle to the ray is.
            target = ea.x > eb.x ? edge : ea.next;
            const double px = m_nodes[target].x, py = m_nodes[target].y;
            double bestTan = std::numeric_limits<double>::infinity(), bestDx = bestTan;
            const bool ccw = Orient(mx, my, ix, my, px, py) >= 0;
            v = outerHead;
            do {
                const Node& r = m_nodes[v];
                const int nextV = r.next;
                if (v != target && !(r.x == px && r.y == py) && Turn(v) <= 0) {
                    const double o1 = Orient(mx, my, ix, my, r.x, r.y);
                    const double o2 = Orient(ix, my, px, py, r.x, r.y);
                    const double o3 = Orient(px, py, mx, my, r.x, r.y);
                    const bool inside = ccw ? (o1 >= 0 && o2 >= 0 && o3 >= 0) : (o1 <= 0 && o2 <= 0 && o3 <= 0);
                    const double dx = r.x - mx;
                    if (inside && dx > 0) {
                        const double t = std::fabs(r.y - my) / dx;
                        if (t < bestTan || (t == bestTan && dx < bestDx)) {
                            bestTan = t;
                            bestDx = dx;
                            target = v;
                        }
                    }
                }
                v = nextV;
            } while (v != outerHead);
        }
    }

    // A bridged point appears twice on the ring; take the copy whose corner opens towards M.
    auto usable = [&](int n) {
        return LocallyInside(n, mx, my) && !InPlane(m_nodes[n].point, m_nodes[m].point) && BridgeIsClear(outerHead, n, m);
    };
    if (target >= 0 && !usable(target)) {
        int found = -1;
        v = outerHead;
        do {
            if (v != target && m_nodes[v].x == m_nodes[target].x && m_nodes[v].y == m_nodes[target].y && usable(v)) {
                found = v;
                break;
            }
            v = m_nodes[v].next;
        } while (v != outerHead);
        target = found;
    }
    if (target < 0) {
        // Rounding left the ray's hit where no straight bridge goes (a corner a hair from the
        // ray, or from the hole): take the nearest corner of the outline that M can reach.
        double best = std::numeric_limits<double>::infinity();
        v = outerHead;
        do {
            const double d = Dist2(mx, my, m_nodes[v].x, m_nodes[v].y);
            if (d < best && usable(v)) {
                best = d;
                target = v;
            }
            v = m_nodes[v].next;
        } while (v != outerHead);
        if (target < 0) return false;
    }

    if (m_nodes[target].x == mx && m_nodes[target].y == my) {
        // The hole touches the outline here: run through the shared point twice, no bridge.
        const int tn = m_nodes[target].next, mn = m_nodes[m].next;
        m_nodes[target].next = mn;
        m_nodes[mn].prev = target;
        m_nodes[m].next = tn;
        m_nodes[tn].prev = m;
        std::swap(m_nodes[target].runBegin, m_nodes[m].runBegin);
        std::swap(m_nodes[target].runCount, m_nodes[m].runCount);
        return true;
    }

    // target -> M -> around the hole -> M' -> target' -> on along the outline.
    m_nodes.push_back(m_nodes[target]);
    const int target2 = static_cast<int>(m_nodes.size() - 1);
    m_nodes.push_back(m_nodes[m]);
    const int m2 = static_cast<int>(m_nodes.size() - 1);
    SplitRing(target, m, target2, m2);
    return true;
}

void CapBuilder::SplitRing(int a, int b, int a2, int b2)
{
    const int an = m_nodes[a].next, bp = m_nodes[b].prev;
    m_nodes[a].next = b;
    m_nodes[b].prev = a;
    m_nodes[a2].next = an;
    m_nodes[an].prev = a2;
    m_nodes[b2].next = a2;
    m_nodes[a2].prev = b2;
    m_nodes[bp].next = b2;
    m_nodes[b2].prev = bp;
    m_nodes[a].runCount = 0;  // its run now follows a2
    m_nodes[b2].runCount = 0;
}

void CapBuilder::IndexNonConvex(int head)
{
    double minX = m_nodes[head].x, maxX = minX, minY = m_nodes[head].y, maxY = minY;
    int v = head;
    do {
        const Node& n = m_nodes[v];
        minX = std::min(minX, n.x);
        maxX = std::max(maxX, n.x);
        minY = std::min(minY, n.y);
        maxY = std::max(maxY, n.y);
        v = n.next;
    } while (v != head);
    m_gridSize = std::clamp(static_cast<int>(std::sqrt(double(m_nonConvexLive) * 0.5)), 1, 64);
    const int g = m_gridSize;
    m_gridX = minX;
    m_gridY = minY;
    m_gridScaleX = maxX > minX ? g / (maxX - minX) : 0.0;
    m_gridScaleY = maxY > minY ? g / (maxY - minY) : 0.0;
    m_cellStart.assign(size_t(g) * g + 1, 0);
    auto cellOf = [this, g](const Node& n) {
        const int cx = Cell(n.x - m_gridX, m_gridScaleX, g), cy = Cell(n.y - m_gridY, m_gridScaleY, g);
        return size_t(cy) * g + cx;
    };
    v = head;
    do {
        if (m_nodes[v].nonConvex) ++m_cellStart[cellOf(m_nodes[v]) + 1];
        v = m_nodes[v].next;
    } while (v != head);
    for (size_t i = 1; i < m_cellStart.size(); ++i) m_cellStart[i] += m_cellStart[i - 1];
    m_cellItems.resize(m_cellStart.back());
    v = head;
    do {
        if (m_nodes[v].nonConvex) m_cellItems[m_cellStart[cellOf(m_nodes[v])]++] = static_cast<uint32_t>(v);
        v = m_nodes[v].next;
    } while (v != head);
    for (size_t i = m_cellStart.size() - 1; i > 0; --i) m_cellStart[i] = m_cellStart[i - 1];
    m_cellStart[0] = 0;
}

bool CapBuilder::IsEar(int v) const
{
    const Node& b = m_nodes[v];
    const int ia = b.prev, ic = b.next;
    const Node& a = m_nodes[ia];
    const Node& c = m_nodes[ic];
    const double turn = Orient(a, b, c);
    if (!(turn > 0)) return false;
    if (!m_allowInPlane && InPlane(a.point, c.point)) return false;

    // Where the ring runs through a point more than once (a bridge's ends, loops touching), its
    // other passes are what can reach into the ear there: the diagonal must start into the
    // region at a and at c, and no other pass through a corner may head into the ear.
    if (m_hasSame && (a.same >= 0 || b.same >= 0 || c.same >= 0)) {
        if (!LocallyInside(ia, c.x, c.y) || !LocallyInside(ic, a.x, a.y)) return false;
        // The ray from corner k of the ear towards o: does it start into the ear? Exact, as
        // both lines it is judged against run through k.
        auto into = [&](int k, const Node& o) {
            if (k == ia) return Orient(a, b, o) > 0 && Orient(c, a, o) > 0;
            if (k == v) return Orient(a, b, o) > 0 && Orient(b, c, o) > 0;
            return Orient(b, c, o) > 0 && Orient(c, a, o) > 0;
        };
        const double midX = (a.x + b.x + c.x) / 3, midY = (a.y + b.y + c.y) / 3;
        auto passes = [&](int corner) {
            for (int d = m_nodes[corner].same; d >= 0 && d != corner; d = m_nodes[d].same) {
                const Node& n = m_nodes[d];
                if (!n.alive) continue;
                if (into(corner, m_nodes[n.prev]) || into(corner, m_nodes[n.next]) || LocallyInside(d, midX, midY))
                    return true;
            }
            return false;
        };
        if (passes(ia) || passes(v) || passes(ic)) return false;
    }
    if (m_nonConvexLive == 0 && m_late.empty()) return true;

    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    // A corner inside the ear or on its edges blocks it: clipped, the ear would overlap the rest
    // of the ring, or meet it in a T-junction there. Only a corner that is not convex can.
    auto blocks = [&](int r) {
        const Node& p = m_nodes[r];
        if (!p.alive || !p.nonConvex || r == ia || r == v || r == ic) return false;
        if (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY) return false;
        if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y) || (p.x == c.x && p.y == c.y)) return false;
        return Orient(a, b, p) >= 0 && Orient(b, c, p) >= 0 && Orient(c, a, p) >= 0;
    };
    const int g = std::max(m_gridSize, 1);
    const int x0 = Cell(minX - m_gridX, m_gridScaleX, g), x1 = Cell(maxX - m_gridX, m_gridScaleX, g);
    const int y0 = Cell(minY - m_gridY, m_gridScaleY, g), y1 = Cell(maxY - m_gridY, m_gridScaleY, g);
    for (int cy = y0; cy <= y1 && m_gridSize > 0; ++cy)
        for (int cx = x0; cx <= x1; ++cx) {
            const size_t cell = size_t(cy) * g + cx;
            for (uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k)
                if (blocks(static_cast<int>(m_cellItems[k]))) return false;
        }
    for (int r : m_late)
        if (blocks(r)) return false;
    return true;
}

std::pair<int, int> CapBuilder::SplitAcrossInPlaneEdge(int head)
{
    if (++m_markStamp == 0) {
        std::fill(m_mark.begin(), m_mark.end(), 0u);
        m_markStamp = 1;
    }
    if (m_mark.size() < m_points->size()) m_mark.resize(m_points->size(), 0);
    int v = head;
    do {
        m_mark[m_nodes[v].point] = m_markStamp;
        v = m_nodes[v].next;
    } while (v != head);
    for (uint64_t key : m_inPlane) {
        const uint32_t p = uint32_t(key >> 32), q = uint32_t(key);
        if (m_mark[p] != m_markStamp || m_mark[q] != m_markStamp) continue;
        int np = -1, nq = -1;
        v = head;
        do {
            if (m_nodes[v].point == p) np = v;
            if (m_nodes[v].point == q) nq = v;
            v = m_nodes[v].next;
        } while (v != head);
        const Node& P = m_nodes[np];
        const Node& Q = m_nodes[nq];
        // Corners a few steps along the ring from either end: a diagonal between two of them
        // that crosses the edge's line between its ends, and that the ring lets through.
        constexpr int REACH = 6;
        int near[4 * REACH + 2];
        int nearCount = 0;
        for (int end : {np, nq}) {
            int f = end, b = end;
            near[nearCount++] = end;
            for (int k = 0; k < REACH; ++k) {
                f = m_nodes[f].next;
                b = m_nodes[b].prev;
                near[nearCount++] = f;
                near[nearCount++] = b;
            }
        }
        for (int i = 0; i < nearCount; ++i)
            for (int j = i + 1; j < nearCount; ++j) {
                const int u = near[i], w = near[j];
                const Node& U = m_nodes[u];
                const Node& W = m_nodes[w];
                if (u == w || U.point == W.point || U.next == w || W.next == u) continue;
                const double o1 = Orient(U, W, P), o2 = Orient(U, W, Q), o3 = Orient(P, Q, U), o4 = Orient(P, Q, W);
                if (!((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) || !((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
                    continue;
                if (!LocallyInside(u, W.x, W.y) || !LocallyInside(w, U.x, U.y) || InPlane(U.point, W.point) ||
                    !BridgeIsClear(head, u, w))
                    continue;
                // u -> ... -> w -> u, and w' -> ... -> u' -> w'.
                m_nodes.push_back(m_nodes[u]);
                const int u2 = static_cast<int>(m_nodes.size() - 1);
                m_nodes.push_back(m_nodes[w]);
                const int w2 = static_cast<int>(m_nodes.size() - 1);
                SplitRing(w, u, w2, u2);
                return {u, w2};
            }
    }
    return {-1, -1};
}

void CapBuilder::ClipEars(int head, std::vector<uint32_t>& triangles)
{
    // A line where walls of the piece meet in the plane may run across the section as a
    // diagonal. The cap must not take it (that edge would get a third and fourth face), so the
    // ring is first cut in two along a diagonal that crosses it.
    if (!m_inPlane.empty()) {
        const auto [one, other] = SplitAcrossInPlaneEdge(head);
        if (one >= 0) {
            ClipEars(one, triangles);
            ClipEars(other, triangles);
            return;
        }
    }
    int count = 0;
    m_nonConvexLive = 0;
    m_late.clear();
    m_hasSame = false;
    if (m_firstAt.size() < m_points->size()) m_firstAt.resize(m_points->size(), -1);
    int v = head;
    do {
        Node& n = m_nodes[v];
        n.firstNext = n.next;
        n.nonConvex = !(Turn(v) > 0);
        m_nonConvexLive += n.nonConvex;
        ++count;
        // Copies of one point are linked in a ring of their own.
        int32_t& first = m_firstAt[n.point];
        if (first < 0) {
            first = v;
            n.same = -1;
        } else {
            m_hasSame = true;
            n.same = m_nodes[first].same < 0 ? first : m_nodes[first].same;
            m_nodes[first].same = v;
        }
        v = n.next;
    } while (v != head);
    v = head;
    do {
        m_firstAt[m_nodes[v].point] = -1;
        v = m_nodes[v].next;
    } while (v != head);
    m_gridSize = 0;
    m_cellItems.clear();
    if (m_nonConvexLive > 0) IndexNonConvex(head);

    auto emit = [&triangles, this](int a, int b, int c) { EmitFanned(a, b, c, &triangles); };
    // Ears are taken fattest first: a flat corner then waits until its neighbours are further
    // off and it makes a proper triangle, rather than a needle with the two next to it. An entry
    // is stale once its corner's neighbours changed.
    m_heap.clear();
    m_blocked.clear();
    bool queueing = false;  // the convex pass below needs no queue
    auto offer = [this, &queueing](int n) {
        Node& node = m_nodes[n];
        ++node.version;
        if (!queueing) return;
        const Node& a = m_nodes[node.prev];
        const Node& c = m_nodes[node.next];
        const double fat = Fatness(a.x, a.y, node.x, node.y, c.x, c.y);
        if (!(fat > 0)) return;
        m_heap.push_back(Candidate{fat, n, node.version});
        std::push_heap(m_heap.begin(), m_heap.end());
    };
    auto refresh = [&](int n) {
        Node& node = m_nodes[n];
        const bool nonConvex = !(Turn(n) > 0);
        if (nonConvex != node.nonConvex) {
            // Cutting ears off only ever narrows a corner; only a ring that crosses itself widens one.
            if (nonConvex) m_late.push_back(n);
            node.nonConvex = nonConvex;
            m_nonConvexLive += nonConvex ? 1 : -1;
        }
        offer(n);
    };
    auto clip = [&](int ear) {
        Node& e = m_nodes[ear];
        const int a = e.prev, c = e.next;
        emit(a, ear, c);
        m_nodes[a].next = c;
        m_nodes[c].prev = a;
        e.alive = false;
        if (e.nonConvex) --m_nonConvexLive;
        --count;
        refresh(a);
        refresh(c);
        // Corners that turned convex stay in the grid until it is made again: once most of
        // them have, ears would mostly look at corners that cannot block them.
        if (m_nonConvexLive > 0 && ((m_cellItems.size() > 64 && size_t(m_nonConvexLive) * 4 < m_cellItems.size()) ||
                                    m_late.size() > 32)) {
            m_late.clear();
            IndexNonConvex(c);
        }
        return c;
    };
    // A corner left out of a run next to an ear, into its first corner or out of its last, can
    // lie in it: one that dips into the region a hair, where the ear's diagonal leaves that corner
    // closer to the run's edge still (beside a close pair of corners). The run goes back into the
    // ring, where its corners block the ear as any other.
    auto putBack = [&](int owner) {
        const int end = m_nodes[owner].next;
        count += PutRunBack(owner);
        for (int n = owner;; n = m_nodes[n].next) {
            refresh(n);
            if (n == end) break;
        }
    };
    int cur = head;
    if (m_nonConvexLive == 0 && !m_hasSame) {
        // A convex ring: every corner is an ear. Going round cutting every other corner gives
        // triangles of like shape growing round by round, with no queue to keep; a corner that
        // would make a needle waits for a later round, when its neighbours are further off.
        double bar = 1e-2;
        int sinceClip = 0;
        while (count > 3 && m_nonConvexLive == 0) {
            const Node& b = m_nodes[cur];
            const Node& a = m_nodes[b.prev];
            const Node& c = m_nodes[b.next];
            if (Fatness(a.x, a.y, b.x, b.y, c.x, c.y) >= bar && Turn(cur) > 0 && !InPlane(a.point, c.point)) {
                const int ia = b.prev, ic = b.next;
                if (const int owner = RunInEar(ia, cur, ic); owner >= 0) {
                    putBack(owner);
                    sinceClip = 0;
                    continue;
                }
                if (EmitFanned(ia, cur, ic, nullptr)) {
                    cur = m_nodes[clip(cur)].next;
                    sinceClip = 0;
                    continue;
                }
                count += PutRunBack(ia) + PutRunBack(cur);
                for (int n = ia;; n = m_nodes[n].next) {
                    refresh(n);
                    if (n == ic) break;
                }
                sinceClip = 0;
                continue;
            }
            cur = m_nodes[cur].next;
            if (++sinceClip < count) continue;
            if (bar == 0) break;
            bar = bar > 1e-9 ? bar * 1e-2 : 0.0;
            sinceClip = 0;
        }
    }
    queueing = true;
    v = cur;
    do {
        offer(v);
        v = m_nodes[v].next;
    } while (v != cur);

    bool clippedSinceRetry = true;
    while (count > 3) {
        if (m_heap.empty()) {
            // Corners that were blocked get another look once something has been cut off.
            if (clippedSinceRetry && !m_blocked.empty()) {
                for (int n : m_blocked)
                    if (m_nodes[n].alive) offer(n);
                m_blocked.clear();
                clippedSinceRetry = false;
                continue;
            }
            // No clean ear left but across a line where walls meet in the plane: the piece is
            // pinched to nothing along it (a face a hair from the plane), and the cap takes it.
            int best = -1;
            m_allowInPlane = true;
            for (int n = cur, seen = 0; seen < count && best < 0; n = m_nodes[n].next, ++seen)
                if (IsEar(n) && RunInEar(m_nodes[n].prev, n, m_nodes[n].next) < 0 &&
                    EmitFanned(m_nodes[n].prev, n, m_nodes[n].next, nullptr))
                    best = n;
            m_allowInPlane = false;
            if (best >= 0) {
                cur = clip(best);
                clippedSinceRetry = true;
                continue;
            }
            // Otherwise the ring touches or crosses itself (rounding of a section narrower than
            // it can resolve). Cut the most convex corner anyway, or with none left fan what
            // remains, rather than leave the cap open.
            double bestTurn = 0;
            int n = cur;
            do {
                const Node& b = m_nodes[n];
                const Node& a = m_nodes[b.prev];
                const Node& c = m_nodes[b.next];
                const double turn = Orient(a, b, c);
                const double scale = std::sqrt(Dist2(a.x, a.y, b.x, b.y) * Dist2(b.x, b.y, c.x, c.y));
                const double score = InPlane(a.point, c.point) ? 0.5 * turn / scale : turn / scale;
                if (turn > 0 && scale > 0 && score > bestTurn) {
                    bestTurn = score;
                    best = n;
                }
                n = b.next;
            } while (n != cur);
            if (best < 0) break;
            cur = clip(best);
            clippedSinceRetry = true;
            continue;
        }
        std::pop_heap(m_heap.begin(), m_heap.end());
        const Candidate top = m_heap.back();
        m_heap.pop_back();
        const Node& node = m_nodes[top.node];
        if (!node.alive || node.version != top.version) continue;
        if (!IsEar(top.node)) {
            m_blocked.push_back(top.node);
            continue;
        }
        if (const int owner = RunInEar(node.prev, top.node, node.next); owner >= 0) {
            const int ear = top.node;
            putBack(owner);
            offer(ear);
            continue;
        }
        if (!EmitFanned(node.prev, top.node, node.next, nullptr)) {
            // A run along the ear's sides would fan into a triangle turned the wrong way (its
            // corners nearly in line with the far corner): the run goes back into the ring.
            const int a = node.prev, b = top.node, c = node.next;
            count += PutRunBack(a) + PutRunBack(b);
            for (int n = a;; n = m_nodes[n].next) {
                refresh(n);
                if (n == c) break;
            }
            continue;
        }
        cur = clip(top.node);
        clippedSinceRetry = true;
    }
    // The last three, or a remainder with nothing convex left, fanned so every edge is closed.
    if (count == 3 && !EmitFanned(m_nodes[cur].prev, cur, m_nodes[cur].next, nullptr)) {
        const int a = m_nodes[cur].prev, b = cur, c = m_nodes[cur].next;
        const uint32_t before = m_nodes[a].runCount + m_nodes[b].runCount + m_nodes[c].runCount;
        if (before > 0) {
            PutRunBack(a);
            PutRunBack(b);
            PutRunBack(c);
            ClipEars(a, triangles);  // what is left, with all its corners
            return;
        }
    }
    const int apex = cur;
    for (int b = m_nodes[apex].next; m_nodes[b].next != apex; b = m_nodes[b].next) emit(apex, b, m_nodes[b].next);
}

// The corner whose run, along the edge into a or out of c, has a point in ear a-b-c or on its
// sides; -1 if none.
int CapBuilder::RunInEar(int a, int b, int c) const
{
    const Node& na = m_nodes[a];
    const Node& nc = m_nodes[c];
    if (nc.next == a) return -1;  // the last three: every edge is the ear's own
    for (const int owner : {na.prev, c}) {
        const Node& o = m_nodes[owner];
        if (o.runCount == 0 || o.firstNext != o.next) continue;
        const Node& nb = m_nodes[b];
        const double minX = std::min({na.x, nb.x, nc.x}), maxX = std::max({na.x, nb.x, nc.x});
        const double minY = std::min({na.y, nb.y, nc.y}), maxY = std::max({na.y, nb.y, nc.y});
        const uint32_t* run = &m_runs[o.runBegin];
        for (uint32_t i = 0; i < o.runCount; ++i) {
            const CapPoint& p = (*m_points)[run[i]];
            const double x = p.x, y = p.y * m_mirror;
            if (x < minX || x > maxX || y < minY || y > maxY) continue;
            if ((x == na.x && y == na.y) || (x == nb.x && y == nb.y) || (x == nc.x && y == nc.y)) continue;
            if (Orient(na.x, na.y, nb.x, nb.y, x, y) >= 0 && Orient(nb.x, nb.y, nc.x, nc.y, x, y) >= 0 &&
                Orient(nc.x, nc.y, na.x, na.y, x, y) >= 0)
                return owner;
        }
    }
    return -1;
}

// Emits triangle a-b-c, or with `triangles` empty only checks it, with the runs along its
// edges fanned back in from the opposite corner. Each fan triangle must turn the right way.
bool CapBuilder::EmitFanned(int a, int b, int c, std::vector<uint32_t>* triangles)
{
    const std::vector<CapPoint>& pts = *m_points;
    auto turns = [&](uint32_t p, uint32_t q, uint32_t r) {
        return Orient(pts[p].x, pts[p].y * m_mirror, pts[q].x, pts[q].y * m_mirror, pts[r].x, pts[r].y * m_mirror) > 0;
    };
    const int corner[3] = {a, b, c};
    Pending t{};
    bool plain = true;
    for (int k = 0; k < 3; ++k) {
        const Node& from = m_nodes[corner[k]];
        t.p[k] = from.point;
        t.run[k] = (from.firstNext == corner[(k + 1) % 3] && from.runCount > 0) ? corner[k] : -1;
        plain = plain && t.run[k] < 0;
    }
    if (plain) {
        if (triangles) triangles->insert(triangles->end(), {t.p[0], t.p[1], t.p[2]});
        return true;
    }
    m_pending.clear();
    m_pending.push_back(t);
    while (!m_pending.empty()) {
        const Pending cur = m_pending.back();
        m_pending.pop_back();
        int k = 0;
        while (k < 3 && cur.run[k] < 0) ++k;
        if (k == 3) {
            if (!triangles && !turns(cur.p[0], cur.p[1], cur.p[2])) return false;
            if (triangles) triangles->insert(triangles->end(), {cur.p[0], cur.p[1], cur.p[2]});
            continue;
        }
        const uint32_t x = cur.p[k], y = cur.p[(k + 1) % 3], z = cur.p[(k + 2) % 3];
        const Node& owner = m_nodes[cur.run[k]];
        const uint32_t* run = &m_runs[owner.runBegin];
        const uint32_t n = owner.runCount;
        for (uint32_t i = 0; i <= n; ++i) {
            Pending f{};
            f.p[0] = i == 0 ? x : run[i - 1];
            f.p[1] = i == n ? y : run[i];
            f.p[2] = z;
            f.run[0] = -1;
            f.run[1] = i == n ? cur.run[(k + 1) % 3] : -1;
            f.run[2] = i == 0 ? cur.run[(k + 2) % 3] : -1;
            if (f.run[1] >= 0 || f.run[2] >= 0) {
                m_pending.push_back(f);
            } else if (triangles) {
                triangles->insert(triangles->end(), {f.p[0], f.p[1], f.p[2]});
            } else if (!turns(f.p[0], f.p[1], f.p[2])) {
                return false;
            }
        }
    }
    // Fanned in once: the runs are used up.
    if (triangles)
        for (int32_t owner : t.run)
            if (owner >= 0) m_nodes[owner].runCount = 0;
    return true;
}

// Turns the run along the edge from `owner` back into ring corners.
int CapBuilder::PutRunBack(int owner)
{
    Node& o = m_nodes[owner];
    if (o.runCount == 0 || o.firstNext != o.next) return 0;
    const uint32_t begin = o.runBegin, count = o.runCount;
    const int end = o.next;
    m_nodes[owner].runCount = 0;
    int prev = owner;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = m_runs[begin + i];
        const CapPoint& p = (*m_points)[id];
        const int n = static_cast<int>(m_nodes.size());
        m_nodes.push_back(Node{p.x, p.y * m_mirror, id, prev, -1, -1, true, false, 0, -1, 0, 0});
        m_nodes[prev].next = n;
        m_nodes[prev].firstNext = n;
        prev = n;
    }
    m_nodes[prev].next = end;
    m_nodes[prev].firstNext = end;
    m_nodes[end].prev = prev;
    // Their corners are judged afresh; any that is not convex joins those an ear must avoid.
    for (int n = m_nodes[owner].next; n != end; n = m_nodes[n].next) {
        Node& node = m_nodes[n];
        node.nonConvex = !(Turn(n) > 0);
        if (node.nonConvex) {
            m_late.push_back(n);
            ++m_nonConvexLive;
        }
    }
    return static_cast<int>(count);
}

void CapBuilder::FlipNeedles(size_t begin, double mirror, std::vector<uint32_t>& triangles)
{
    const size_t count = (triangles.size() - begin) / 3;
    if (count < 2) return;
    const std::vector<CapPoint>& pts = *m_points;
    auto fatness = [&](uint32_t a, uint32_t b, uint32_t c) {
        return Fatness(pts[a].x, pts[a].y * mirror, pts[b].x, pts[b].y * mirror, pts[c].x, pts[c].y * mirror);
    };
    auto orient = [&](uint32_t a, uint32_t b, uint32_t c) {
        return Orient(pts[a].x, pts[a].y * mirror, pts[b].x, pts[b].y * mirror, pts[c].x, pts[c].y * mirror);
    };
    uint32_t* tri = triangles.data() + begin;
    m_flipQueue.clear();
    for (size_t t = 0; t < count; ++t)
        if (fatness(tri[3 * t], tri[3 * t + 1], tri[3 * t + 2]) < SLIVER)
            for (int k = 0; k < 3; ++k) m_flipQueue.push_back(static_cast<int32_t>(3 * t + k));
    if (m_flipQueue.empty()) return;

    // Half-edges are found by their ends through a hash that is only ever added to: an entry
    // whose slot has since been flipped to other ends is passed over. Where the ring ran through
    // a point twice, two half-edges can have the same ends; those are left as they are.
    auto key = [](uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; };
    auto edgeKey = [&](size_t k) { return key(tri[k], tri[k - k % 3 + (k + 1) % 3]); };
    size_t size = 64;
    while (size < 16 * count) size *= 2;
    m_edgeSlots.assign(size, -1);
    size_t filled = 0;
    auto slotOf = [size](uint64_t k) {
        k ^= k >> 29;
        k *= 0xbf58476d1ce4e5b9ULL;
        k ^= k >> 32;
        return size_t(k) & (size - 1);
    };
    auto insert = [&](size_t he) {
        size_t slot = slotOf(edgeKey(he));
        while (m_edgeSlots[slot] >= 0) slot = (slot + 1) & (size - 1);
        m_edgeSlots[slot] = static_cast<int32_t>(he);
        ++filled;
    };
    // The one half-edge from a to b: -1 if none, -2 if more than one.
    auto find = [&](uint64_t k) {
        int32_t found = -1;
        for (size_t slot = slotOf(k); m_edgeSlots[slot] >= 0; slot = (slot + 1) & (size - 1)) {
            const int32_t he = m_edgeSlots[slot];
            if (edgeKey(size_t(he)) != k || he == found) continue;
            if (found >= 0) return int32_t(-2);
            found = he;
        }
        return found;
    };
    for (size_t k = 0; k < 3 * count; ++k) insert(k);

    // Each flip makes the thinner of its pair strictly fatter, so this ends; the bound only
    // guards against rounding that would make two choices each look better than the other. A
    // fan of near needles can take many flips: when the hash fills up it is made again from the
    // triangles as they are, which drops the entries flips left stale.
    size_t flips = 0;
    const size_t maxFlips = 64 * count;
    while (!m_flipQueue.empty() && flips < maxFlips) {
        if (filled + 6 >= size / 2) {
            std::fill(m_edgeSlots.begin(), m_edgeSlots.end(), -1);
            filled = 0;
            for (size_t k = 0; k < 3 * count; ++k) insert(k);
        }
        const int32_t he = m_flipQueue.back();
        m_flipQueue.pop_back();
        const uint64_t k = edgeKey(size_t(he));
        const int32_t tw = find(key(uint32_t(k), uint32_t(k >> 32)));
        if (tw < 0 || find(k) != he) continue;
        const int32_t t1 = he / 3, k1 = he % 3, t2 = tw / 3, k2 = tw % 3;
        uint32_t* p1 = tri + 3 * t1;
        uint32_t* p2 = tri + 3 * t2;
        const uint32_t a = p1[k1], b = p1[(k1 + 1) % 3], c = p1[(k1 + 2) % 3], d = p2[(k2 + 2) % 3];
        if (c == d || InPlane(c, d) || find(key(c, d)) != -1 || find(key(d, c)) != -1) continue;
        const double before = std::min(fatness(a, b, c), fatness(b, a, d));
        if (!(before < SLIVER)) continue;
        // Only a strictly convex quad a-d-b-c can take the other diagonal.
        if (!(orient(c, a, d) > 0) || !(orient(d, b, c) > 0)) continue;
        const double after = std::min(fatness(c, a, d), fatness(d, b, c));
        if (!(after > before)) continue;
        p1[0] = c, p1[1] = a, p1[2] = d;
        p2[0] = d, p2[1] = b, p2[2] = c;
        ++flips;
        for (int j = 0; j < 3; ++j) {
            insert(size_t(3 * t1 + j));
            insert(size_t(3 * t2 + j));
        }
        for (int32_t h : {3 * t1 + 0, 3 * t1 + 1, 3 * t2 + 0, 3 * t2 + 1}) m_flipQueue.push_back(h);
    }
}

} // namespace td
