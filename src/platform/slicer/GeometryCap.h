#pragma once
// Cut faces: turns the cut edges of one mesh piece into triangles that close it.
//
// The edges arrive as the piece left them, each a directed edge of one of its triangles lying in
// the plane. Edges that two triangles of the piece share cancel out (a face of the piece lying in
// the plane already closes them); the rest are joined into loops, loops inside loops become
// holes by even-odd nesting, and each outer loop with its holes is ear-clipped after bridging the
// holes into it. Every cap triangle is wound against the loop it fills, so each cap edge twins a
// cut edge and the piece is closed whatever winding convention the mesh uses.

#include <cstdint>
#include <utility>
#include <vector>

namespace td {

struct CapPoint {
    double x = 0, y = 0;  // in the plane's 2D frame
};

struct CapEdge {
    uint32_t from = 0, to = 0;  // indices into the point list
};

class CapBuilder {
public:
    struct Result {
        int loops = 0;  // capped loops, holes included
        int holes = 0;
    };

    // weldTolerance: ends of open chains this close are joined (meshes whose seams are only
    // nearly welded). straightTolerance: a loop corner this close to the line through its
    // neighbours is left out of ear clipping and fanned in afterwards, so long straight runs of
    // cut points cost nothing and make no slivers. Appends three point indices per triangle.
    Result Build(const std::vector<CapPoint>& points, const std::vector<CapEdge>& edges,
                 double weldTolerance, double straightTolerance, std::vector<uint32_t>& triangles);

private:
    struct SortedEdge {
        uint32_t lo, hi;
        int32_t dir;
    };
    struct Loop {
        uint32_t begin, count;
        double area;
        double minX, minY, maxX, maxY;
        int depth;
        int parent;
    };
    struct RingPoint {
        double x, y;
        uint32_t point;
    };
    struct Node {
        double x, y;
        uint32_t point;
        int32_t prev, next;
        int32_t firstNext;  // successor before ear clipping: marks edges that carry straight runs
        uint32_t runBegin, runCount;  // points fanned back in along the edge to firstNext
        bool alive, reflex;
    };
    struct Pending {
        uint32_t p[3];
        int32_t run[3];  // node whose straight run lies along edge k, or -1
    };

    void Cancel(const std::vector<CapEdge>& in, bool remap);
    bool JoinNearEnds(double weldTolerance);
    void ExtractLoops();
    bool Contains(const Loop& outer, const Loop& inner);
    int BuildRing(bool reverse, double mirror, const Loop& loop, double straightTolerance);
    bool BridgeHole(int outerHead, int holeHead);
    void ClipEars(int head, std::vector<uint32_t>& triangles);
    bool IsEar(int v, double minTurn) const;
    double Convexity(int v) const;
    void Emit(int a, int b, int c, std::vector<uint32_t>& triangles);

    const std::vector<CapPoint>* m_points = nullptr;
    double m_straightTolerance = 0;
    std::vector<SortedEdge> m_sorted;
    std::vector<CapEdge> m_edges;
    std::vector<int32_t> m_balance;
    std::vector<uint32_t> m_remap;
    std::vector<uint32_t> m_starts, m_ends;
    std::vector<uint32_t> m_outStart, m_outCursor;
    std::vector<uint32_t> m_outEdge;
    std::vector<uint8_t> m_used;
    std::vector<int32_t> m_onPath;
    std::vector<uint32_t> m_path;
    std::vector<uint32_t> m_loopPoints;
    std::vector<Loop> m_loops;
    std::vector<uint32_t> m_mark;
    uint32_t m_markStamp = 0;
    std::vector<RingPoint> m_ringIn;
    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_runs;
    std::vector<int32_t> m_reflex;
    std::vector<std::pair<double, int>> m_holeOrder;  // max x, ring
    std::vector<Pending> m_pending;
};

} // namespace td
