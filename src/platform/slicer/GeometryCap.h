#pragma once
// Cut faces: turns the cut edges of one mesh piece into triangles that close it.
//
// The edges arrive as the piece left them, each a directed edge of one of its triangles lying in
// the plane. Edges that two triangles of the piece share cancel out (a face of the piece lying in
// the plane already closes them); the rest are joined into loops, loops inside loops become
// holes by even-odd nesting, and each outer loop with its holes is ear-clipped after bridging the
// holes into it. Every cap triangle is wound against the loop it fills, so each cap edge twins a
// cut edge and the piece is closed whatever winding convention the mesh uses.
//
// Every turn and side test is exact on the given coordinates, so a cap triangle never faces the
// wrong way and the clipper never takes a corner that lies on or across a remaining edge for
// an ear, however close the points sit. Ears with needle corners wait until none better is left,
// and a needle that is left is flipped away wherever its neighbour makes a fatter pair.

#include <cstddef>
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
        bool joined = false;  // ends of open chains were joined
    };

    // Twice the area over the longest side squared below which a cap triangle is a needle.
    static constexpr double SLIVER = 1e-6;

    // weldTolerance: ends of open chains this close are joined (meshes whose seams are only
    // nearly welded). straightTolerance: a corner this close to the line through its neighbours
    // (the rounding of cut points along one flat face) is left out of ear clipping and fanned in
    // afterwards from the ear's far corner, so long straight runs cost nothing; a corner whose
    // fan would turn the wrong way, or that lies in an ear beside its run, is put back first.
    // Appends three point indices per triangle.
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
    struct Node {
        double x, y;
        uint32_t point;
        int32_t prev, next;
        int32_t same;  // next ring corner at the same point (a bridge end, loops touching), or -1
        bool alive, nonConvex;
        uint32_t version;  // bumped whenever its neighbours change
        int32_t firstNext;  // successor before ear clipping: marks the edge that carries the run
        uint32_t runBegin, runCount;  // corners left out along the edge to firstNext
    };
    struct Pending {
        uint32_t p[3];
        int32_t run[3];  // node whose run lies along edge k, or -1
    };
    struct Candidate {
        double fatness;
        int32_t node;
        uint32_t version;
        bool operator<(const Candidate& o) const { return fatness != o.fatness ? fatness < o.fatness : node > o.node; }
    };

    void Cancel(const std::vector<CapEdge>& in, bool remap);
    bool JoinNearEnds(double weldTolerance);
    void ExtractLoops();
    bool Contains(const Loop& outer, const Loop& inner);
    int BuildRing(bool reverse, double mirror, const Loop& loop);
    bool BridgeHole(int outerHead, int holeHead);
    bool BridgeIsClear(int outerHead, int target, int m) const;
    std::pair<int, int> SplitAcrossInPlaneEdge(int head);  // the two rings, or -1s
    // Cuts a ring in two along the diagonal a-b, given a2 and b2, fresh copies of a and b:
    // a -> b goes on along b's way, b2 -> a2 along a's.
    void SplitRing(int a, int b, int a2, int b2);
    void ClipEars(int head, std::vector<uint32_t>& triangles);
    bool IsEar(int v) const;
    int RunInEar(int a, int b, int c) const;
    bool EmitFanned(int a, int b, int c, std::vector<uint32_t>* triangles);
    int PutRunBack(int owner);
    bool LocallyInside(int n, double x, double y) const;
    double Turn(int v) const;
    bool InPlane(uint32_t a, uint32_t b) const;
    void IndexNonConvex(int head);
    void FlipNeedles(size_t begin, double mirror, std::vector<uint32_t>& triangles);

    const std::vector<CapPoint>* m_points = nullptr;
    double m_straightTolerance = 0;
    bool m_allowInPlane = false;
    double m_mirror = 1;
    std::vector<uint32_t> m_runs;
    std::vector<Pending> m_pending;
    std::vector<SortedEdge> m_sorted;
    std::vector<uint32_t> m_loStart;  // of the edge buckets by lower end
    std::vector<uint64_t> m_inPlane;  // point pairs joined by edges of the piece both ways, sorted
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
    std::vector<Node> m_nodes;
    std::vector<std::pair<double, int>> m_holeOrder;  // max x, ring

    // Corners that are not strictly convex, bucketed in a grid over the ring: only they can lie
    // in a candidate ear, and an ear looks only at the cells its box covers.
    std::vector<uint32_t> m_cellStart, m_cellItems;
    std::vector<int32_t> m_late;
    std::vector<Candidate> m_heap;
    std::vector<int32_t> m_blocked;  // corners that turned non-convex after the grid was made
    double m_gridX = 0, m_gridY = 0, m_gridScaleX = 0, m_gridScaleY = 0;
    int m_gridSize = 0;
    int m_nonConvexLive = 0;

    bool m_hasSame = false;
    std::vector<int32_t> m_firstAt;  // per point: a ring corner there, or -1

    std::vector<int32_t> m_edgeSlots;  // of the needle flips: half-edges hashed by their ends
    std::vector<int32_t> m_flipQueue;
};

} // namespace td
