#pragma once
// Plane cuts of triangle meshes: the geometry under every sliceable object.
//
// A slice keeps the input's winding convention. In this engine that is "cross(b - a, c - a)
// points out of the solid" (clockwise front faces seen from outside in a left-handed world),
// which makes SignedVolume() positive; a mesh wound the other way keeps its negative volume and
// gets caps wound the same way. Cap winding is not derived from the convention at all: a cap
// triangle's edges are the reverses of the cut edges it closes, so the pieces stay closed
// whichever way the input turns.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/MeshData.h"
#include "platform/slicer/GeometryCap.h"

namespace td {

struct SlicePlane {
    Vec3 point;
    Vec3 normal;  // need not be unit
};

class MeshSlicer {
public:
    // A cap sub-mesh past the input's own sub-meshes is only accepted up to this index: the
    // index normally comes from scene data, and a wild one must not allocate thousands of lists.
    static constexpr int MAX_CAP_SUB_MESH = 256;

    struct Stats {
        int loops = 0;             // closed cross-section loops that were capped, holes included
        int holes = 0;             // those of them that are holes inside another loop
        int capTriangles = 0;      // cap triangles added to each piece
        int skippedTriangles = 0;  // input triangles left out: bad index, non-finite or zero area
    };

    // Splits `in` by the plane. Negative side = dot(p - point, normal) < 0. Vertices within the
    // on-plane tolerance (1e-6 of the mesh's bounding-box diagonal, or the float noise of its
    // coordinates if that is larger) count as on the plane and belong to both pieces uncut; so do
    // those within four times it of faces so nearly in the plane that they would pinch a piece to
    // nothing along an edge in it.
    // capSubMesh: index of the sub-mesh that receives the cap triangles (the cut-face material);
    // if it is >= in.subMeshes.size() the outputs get empty sub-meshes up to it.
    // Returns false (outputs cleared) when the plane does not cross the mesh (all on one side,
    // or only touching it), or the mesh, plane or capSubMesh is unusable. `in` must not be one of
    // the outputs.
    bool Slice(const MeshData& in, const SlicePlane& plane, int capSubMesh, MeshData& negative,
               MeshData& positive);

    // Of the last call to Slice.
    const Stats& LastStats() const { return m_stats; }

private:
    struct CutVertex {
        uint32_t negative, positive, point;
        uint64_t key;  // the edge it lies on
    };
    struct Coplanar {
        uint32_t subMesh, a, b, c;
    };

    uint32_t MapVertex(int piece, uint32_t v);
    uint32_t AddVertex(int piece, uint32_t v);
    uint32_t PlanePointOfVertex(uint32_t v);
    const CutVertex& Cut(uint32_t a, uint32_t b);
    template <int piece>
    void EmitWhole(std::vector<uint32_t>& indices, const uint32_t v[3], const int8_t s[3], bool touches);
    void AddPlaneEdges(int piece, const uint32_t v[3], const int8_t s[3]);
    template <bool checkIndices>
    int SplitSubMesh(uint32_t subMesh, double area2Min);
    bool SplitRare(uint32_t subMesh, const uint32_t v[3], unsigned on, double area2Min);
    bool FindPinchingFaces(const MeshData& in, double area2Min);
    void EmitCrossing(uint32_t subMesh, const uint32_t v[3], const int8_t s[3]);
    void PushTriangle(int piece, uint32_t subMesh, uint32_t a, uint32_t b, uint32_t c);
    void EmitCoplanar(const Coplanar& tri, int piece);
    void AddCap(int piece, int capSubMesh);  // the negative piece's first
    bool PlaneEdgesMirror() const;
    double InputVolumeSign() const;

    Stats m_stats;

    // Per slice; kept between slices so that a slice allocates only its outputs.
    const MeshData* m_in = nullptr;
    MeshData* m_out[2] = {nullptr, nullptr};
    bool m_hasNormals = false, m_hasUvs = false;
    bool m_reached[2] = {false, false};  // a piece got a vertex strictly on its side
    double m_tolerance = 0, m_weldTolerance = 0, m_straightTolerance = 0;
    double m_nearTolerance = 0;  // a face touching the plane and wholly this near lies in it
    bool m_watchNearFaces = false, m_nearFaceSeen = false, m_takeNearFaces = false;
    double m_n[3] = {0, 0, 0};       // unit plane normal
    double m_origin[3] = {0, 0, 0};  // plane point
    double m_axisU[3] = {0, 0, 0}, m_axisV[3] = {0, 0, 0};  // 2D frame of the plane
    std::vector<double> m_dist;
    std::vector<int8_t> m_side;  // -1, 0, +1, or INVALID for a non-finite position
    std::vector<uint32_t> m_class;  // a bit for the side in the low byte, a tag of the position above
    std::vector<int32_t> m_map[2];
    std::vector<int32_t> m_vertexPoint;
    std::vector<Coplanar> m_coplanar;
    std::vector<std::array<uint32_t, 3>> m_nearFaces;
    std::vector<uint32_t> m_nearVertices;
    std::vector<uint8_t> m_nearOn;
    std::vector<uint32_t> m_putOnPlane;  // vertices the split done again puts on the plane

    // Cut vertices, found again by the edge they lie on (smaller index first).
    std::vector<CutVertex> m_cuts;
    std::vector<uint64_t> m_cutKeys;
    std::vector<uint32_t> m_cutSlots;  // index + 1 into m_cuts; 0 = free
    std::vector<uint32_t> m_cutStamp;
    uint32_t m_cutGeneration = 0;

    // Points on the plane, welded by exact position: the corners of the cross-section.
    std::vector<Vec3> m_points;
    std::vector<CapPoint> m_points2d;
    std::vector<uint32_t> m_pointSlots;
    std::vector<uint32_t> m_pointStamp;
    uint32_t m_pointGeneration = 0;
    uint32_t WeldPoint(Vec3 p);

    std::vector<CapEdge> m_planeEdges[2];
    CapBuilder m_capBuilder;
    std::vector<uint32_t> m_capTriangles;
    bool m_capMirrors = false;  // the positive piece's cap is the negative one's turned over
    std::vector<int32_t> m_capVertex;
};

// Convex hull of the points (Bullet's hull computer) as a closed triangle mesh wound like the
// engine's meshes (positive SignedVolume), positions only. False (hull cleared) for fewer than
// four usable points or a flat set.
bool ComputeConvexHull(const std::vector<Vec3>& points, MeshData& hull);

// The same hull for a mesh piece, faster: points inside a flat stretch of the surface (all the
// triangles at that position in one plane) or on a straight crease between two such stretches
// (two planes) can be no hull corner, so only the others are kept. It may have fewer corners than
// the full hull, which keeps points that only lie along its edges. Of more than 64 corners (a
// round piece) it keeps the outermost along 64 directions, so the hull lies a little inside the
// full one. Its corners are points of the piece. What colliders of cut pieces use.
bool ComputePieceHull(const MeshData& piece, MeshData& hull);

// Volume of a closed mesh by the divergence theorem; its sign tells the winding convention.
double SignedVolume(const MeshData& m);

// Every undirected edge in exactly two faces that use it in opposite directions, with vertices
// welded by exact position. `why` (optional) receives the first fault found.
bool IsClosedManifold(const MeshData& m, std::string* why = nullptr);

} // namespace td
