#include "platform/slicer/GeometryCap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace td {

namespace {

// Sine of the turn below which a corner counts as straight while clipping: such a corner makes
// no ear of its own (it would be a sliver) and is cut off once its neighbours change.
constexpr double MIN_TURN = 1e-10;

double Orient(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// v lies within `tolerance` of the segment a-w and strictly between its ends.
template <class P>
bool IsStraight(const P& a, const P& v, const P& w, double tolerance)
{
    const double dx = w.x - a.x, dy = w.y - a.y;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return false;
    const double along = (v.x - a.x) * dx + (v.y - a.y) * dy;
    if (!(along > 0) || !(along < len2)) return false;
    const double off = Orient(a.x, a.y, w.x, w.y, v.x, v.y);
    return off * off <= tolerance * tolerance * len2;
}

} // namespace

CapBuilder::Result CapBuilder::Build(const std::vector<CapPoint>& points,
                                     const std::vector<CapEdge>& edges, double weldTolerance,
                                     double straightTolerance, std::vector<uint32_t>& triangles)
{
    Result result;
    m_points = &points;
    m_straightTolerance = straightTolerance;
    if (edges.empty() || points.empty()) return result;

    Cancel(edges, false);
    if (m_edges.empty()) return result;
    if (JoinNearEnds(weldTolerance)) Cancel(m_edges, true);
    ExtractLoops();

    // Only a loop with no area at all (there and back along one line) gets no cap: a tiny one next
    // to a corner the plane just misses still bounds its piece, and leaving it out opens it.
    const double minArea = 0;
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
        loop.depth = (loop.count >= 3 && std::fabs(loop.area) > minArea) ? 0 : -1;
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
        m_nodes.clear();
        m_runs.clear();
        const int head = BuildRing(true, mirror, outer, straightTolerance);
        if (head < 0) continue;

        m_holeOrder.clear();
        for (int h = 0; h < loopCount; ++h) {
            const Loop& hole = m_loops[h];
            if (hole.depth < 0 || hole.depth % 2 == 0 || hole.parent != i) continue;
            const bool reverse = mirror * -hole.area < 0;
            const int holeHead = BuildRing(reverse, mirror, hole, straightTolerance);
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

        ClipEars(head, triangles);
        result.loops += 1 + bridged;
        result.holes += bridged;
    }
    return result;
}

void CapBuilder::Cancel(const std::vector<CapEdge>& in, bool remap)
{
    m_sorted.clear();
    for (const CapEdge& e : in) {
        const uint32_t u = remap ? m_remap[e.from] : e.from;
        const uint32_t v = remap ? m_remap[e.to] : e.to;
        if (u == v) continue;
        m_sorted.push_back(u < v ? SortedEdge{u, v, 1} : SortedEdge{v, u, -1});
    }
    std::sort(m_sorted.begin(), m_sorted.end(), [](const SortedEdge& a, const SortedEdge& b) {
        return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
    });
    m_edges.clear();
    for (size_t i = 0; i < m_sorted.size();) {
        size_t j = i;
        int net = 0;
        for (; j < m_sorted.size() && m_sorted[j].lo == m_sorted[i].lo && m_sorted[j].hi == m_sorted[i].hi; ++j)
            net += m_sorted[j].dir;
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

    auto nextUnused = [this](uint32_t v) -> int64_t {
        uint32_t& c = m_outCursor[v];
        while (c < m_outStart[v + 1] && m_used[m_outEdge[c]]) ++c;
        return c < m_outStart[v + 1] ? static_cast<int64_t>(m_outEdge[c]) : -1;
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
            e = nextUnused(v);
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

int CapBuilder::BuildRing(bool reverse, double mirror, const Loop& loop, double straightTolerance)
{
    m_ringIn.clear();
    for (uint32_t i = 0; i < loop.count; ++i) {
        const uint32_t id = m_loopPoints[loop.begin + (reverse ? loop.count - 1 - i : i)];
        const CapPoint& p = (*m_points)[id];
        m_ringIn.push_back(RingPoint{p.x, p.y * mirror, id});
    }
    const size_t m = m_ringIn.size();
    if (m < 3) return -1;
    // Start from the lowest-leftmost point: always a real corner, whereas judged by its
    // neighbours alone every point of a ring whose corners come in near pairs looks straight.
    size_t corner = 0;
    for (size_t i = 1; i < m; ++i)
        if (m_ringIn[i].x < m_ringIn[corner].x ||
            (m_ringIn[i].x == m_ringIn[corner].x && m_ringIn[i].y < m_ringIn[corner].y))
            corner = i;

    auto newNode = [this](const RingPoint& p) {
        m_nodes.push_back(Node{p.x, p.y, p.point, -1, -1, -1, static_cast<uint32_t>(m_runs.size()), 0, true, false});
        return static_cast<int>(m_nodes.size() - 1);
    };
    const int first = newNode(m_ringIn[corner]);
    int kept = first;
    int keptCount = 1;
    for (size_t step = 1; step < m; ++step) {
        const RingPoint& v = m_ringIn[(corner + step) % m];
        const RingPoint& w = m_ringIn[(corner + step + 1) % m];
        const RingPoint k{m_nodes[kept].x, m_nodes[kept].y, m_nodes[kept].point};
        if (IsStraight(k, v, w, straightTolerance)) {
            m_runs.push_back(v.point);
            ++m_nodes[kept].runCount;
            continue;
        }
        const int n = newNode(v);
        m_nodes[kept].next = n;
        m_nodes[n].prev = kept;
        kept = n;
        ++keptCount;
    }
    m_nodes[kept].next = first;
    m_nodes[first].prev = kept;
    if (keptCount >= 3) return first;
    // A loop no wider than the straightness tolerance (the plane just clipping a corner) is all
    // "straight": it keeps every corner instead, or its piece would be left open there.
    m_runs.resize(m_nodes[first].runBegin);
    m_nodes.resize(static_cast<size_t>(first));
    return straightTolerance > 0 ? BuildRing(reverse, mirror, loop, 0.0) : -1;
}

double CapBuilder::Convexity(int v) const
{
    const Node& b = m_nodes[v];
    const Node& a = m_nodes[b.prev];
    const Node& c = m_nodes[b.next];
    const double l1 = std::hypot(b.x - a.x, b.y - a.y), l2 = std::hypot(c.x - b.x, c.y - b.y);
    if (!(l1 > 0) || !(l2 > 0)) return 0;
    return Orient(a.x, a.y, b.x, b.y, c.x, c.y) / (l1 * l2);
}

bool CapBuilder::BridgeHole(int outerHead, int holeHead)
{
    int m = holeHead;
    for (int v = m_nodes[holeHead].next; v != holeHead; v = m_nodes[v].next)
        if (m_nodes[v].x > m_nodes[m].x) m = v;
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
    if (edge < 0) return false;

    const Node& ea = m_nodes[edge];
    const Node& eb = m_nodes[ea.next];
    int target;
    if (ea.y == my && ea.x == ix) {
        target = edge;
    } else if (eb.y == my && eb.x == ix) {
        target = ea.next;
    } else {
        // The edge's far end is visible unless a reflex corner pokes into the triangle M-I-P;
        // then the corner closest in angle to the ray is.
        target = ea.x > eb.x ? edge : ea.next;
        const double px = m_nodes[target].x, py = m_nodes[target].y;
        double bestTan = std::numeric_limits<double>::infinity(), bestDx = bestTan;
        const bool ccw = Orient(mx, my, ix, my, px, py) >= 0;
        int v = outerHead;
        do {
            const Node& r = m_nodes[v];
            const int nextV = r.next;
            if (v != target && !(r.x == px && r.y == py) && Convexity(v) <= 0) {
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

    // A bridged point appears twice on the ring; take the copy whose corner opens towards M.
    auto opensTowards = [this](int n, double x, double y) {
        const Node& c = m_nodes[n];
        const Node& p = m_nodes[c.prev];
        const Node& q = m_nodes[c.next];
        const bool left1 = Orient(p.x, p.y, c.x, c.y, x, y) >= 0;
        const bool left2 = Orient(c.x, c.y, q.x, q.y, x, y) >= 0;
        return Orient(p.x, p.y, c.x, c.y, q.x, q.y) >= 0 ? (left1 && left2) : (left1 || left2);
    };
    if (!opensTowards(target, mx, my)) {
        int v = outerHead;
        do {
            if (v != target && m_nodes[v].x == m_nodes[target].x && m_nodes[v].y == m_nodes[target].y &&
                opensTowards(v, mx, my)) {
                target = v;
                break;
            }
            v = m_nodes[v].next;
        } while (v != outerHead);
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
    const int tn = m_nodes[target].next, mp = m_nodes[m].prev;
    m_nodes[target].next = m;
    m_nodes[m].prev = target;
    m_nodes[target2].next = tn;
    m_nodes[tn].prev = target2;
    m_nodes[m2].next = target2;
    m_nodes[target2].prev = m2;
    m_nodes[mp].next = m2;
    m_nodes[m2].prev = mp;
    m_nodes[target].runCount = 0;  // its run now follows target2
    m_nodes[m2].runCount = 0;
    return true;
}

bool CapBuilder::IsEar(int v, double minTurn) const
{
    if (Convexity(v) <= minTurn) return false;
    const Node& b = m_nodes[v];
    const int ia = b.prev, ic = b.next;
    const Node& a = m_nodes[ia];
    const Node& c = m_nodes[ic];
    // An ear no taller than the straightness tolerance would be a needle.
    const double longest2 = std::max({(a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y),
                                      (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y),
                                      (b.x - c.x) * (b.x - c.x) + (b.y - c.y) * (b.y - c.y)});
    const double twiceArea = Orient(a.x, a.y, b.x, b.y, c.x, c.y);
    if (twiceArea * twiceArea <= m_straightTolerance * m_straightTolerance * longest2) return false;
    const double lab = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    const double lbc = std::sqrt((b.x - c.x) * (b.x - c.x) + (b.y - c.y) * (b.y - c.y));
    const double lca = std::sqrt((c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y));
    const double slack = m_straightTolerance;
    const double minX = std::min({a.x, b.x, c.x}) - slack, maxX = std::max({a.x, b.x, c.x}) + slack;
    const double minY = std::min({a.y, b.y, c.y}) - slack, maxY = std::max({a.y, b.y, c.y}) + slack;
    // Only a reflex or straight corner can lie in a candidate ear of a simple polygon.
    for (int r : m_reflex) {
        const Node& p = m_nodes[r];
        if (!p.alive || !p.reflex || r == ia || r == v || r == ic) continue;
        if (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY) continue;
        if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y) || (p.x == c.x && p.y == c.y)) continue;
        // A corner on an edge of the ear (to within the tolerance, as rounding leaves it) blocks
        // it too: clipped, the ear would meet the rest of the ring in a T-junction there.
        if (Orient(a.x, a.y, b.x, b.y, p.x, p.y) >= -m_straightTolerance * lab &&
            Orient(b.x, b.y, c.x, c.y, p.x, p.y) >= -m_straightTolerance * lbc &&
            Orient(c.x, c.y, a.x, a.y, p.x, p.y) >= -m_straightTolerance * lca)
            return false;
    }
    return true;
}

void CapBuilder::ClipEars(int head, std::vector<uint32_t>& triangles)
{
    int count = 0;
    m_reflex.clear();
    int v = head;
    do {
        m_nodes[v].firstNext = m_nodes[v].next;
        ++count;
        v = m_nodes[v].next;
    } while (v != head);
    v = head;
    do {
        m_nodes[v].reflex = Convexity(v) <= MIN_TURN;
        if (m_nodes[v].reflex) m_reflex.push_back(v);
        v = m_nodes[v].next;
    } while (v != head);

    auto refresh = [this](int n) {
        const bool reflex = Convexity(n) <= MIN_TURN;
        if (reflex && !m_nodes[n].reflex) m_reflex.push_back(n);
        m_nodes[n].reflex = reflex;
    };
    int sinceCompact = 0;
    auto clip = [&](int ear) {
        const int a = m_nodes[ear].prev, c = m_nodes[ear].next;
        Emit(a, ear, c, triangles);
        m_nodes[a].next = c;
        m_nodes[c].prev = a;
        m_nodes[ear].alive = false;
        --count;
        refresh(a);
        refresh(c);
        if (++sinceCompact >= 16 && m_reflex.size() > 32) {
            sinceCompact = 0;
            m_reflex.erase(std::remove_if(m_reflex.begin(), m_reflex.end(),
                                          [this](int r) { return !m_nodes[r].alive || !m_nodes[r].reflex; }),
                           m_reflex.end());
        }
        return c;
    };

    // Flat corners wait: clipping one early makes a needle of it and its two neighbours, while
    // later, with neighbours further off, it makes a proper triangle. The bar drops only when a
    // whole round finds no ear above it, so this costs a few rounds at most.
    double minTurn = 0.1;
    int cur = head, stop = head;
    while (count > 3) {
        if (IsEar(cur, minTurn)) {
            // Going on past the next corner spreads the ears round the ring: fewer slivers.
            cur = m_nodes[clip(cur)].next;
            stop = cur;
            continue;
        }
        cur = m_nodes[cur].next;
        if (cur != stop) continue;
        if (minTurn > MIN_TURN) {
            minTurn = std::max(minTurn * 0.1, MIN_TURN);
            continue;
        }
        // No clean ear left (a ring that touches itself after bridging, or numerical noise):
        // cut the most convex corner anyway rather than leave the cap open.
        int best = -1;
        double bestTurn = MIN_TURN;
        int n = cur;
        do {
            const double t = Convexity(n);
            if (t > bestTurn) {
                bestTurn = t;
                best = n;
            }
            n = m_nodes[n].next;
        } while (n != cur);
        if (best < 0) return;
        cur = m_nodes[clip(best)].next;
        stop = cur;
    }
    if (Convexity(cur) > MIN_TURN) Emit(m_nodes[cur].prev, cur, m_nodes[cur].next, triangles);
}

void CapBuilder::Emit(int a, int b, int c, std::vector<uint32_t>& triangles)
{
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
        triangles.insert(triangles.end(), {t.p[0], t.p[1], t.p[2]});
        return;
    }
    // Put the straight runs back: fan each run from the opposite corner. That corner is never on
    // the run's line, so no fan triangle is degenerate and every run point is a cap corner.
    m_pending.clear();
    m_pending.push_back(t);
    while (!m_pending.empty()) {
        const Pending cur = m_pending.back();
        m_pending.pop_back();
        int k = 0;
        while (k < 3 && cur.run[k] < 0) ++k;
        if (k == 3) {
            triangles.insert(triangles.end(), {cur.p[0], cur.p[1], cur.p[2]});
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
            if (f.run[1] < 0 && f.run[2] < 0)
                triangles.insert(triangles.end(), {f.p[0], f.p[1], f.p[2]});
            else
                m_pending.push_back(f);
        }
    }
}

} // namespace td
