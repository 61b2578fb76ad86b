#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/slicer/MeshSlicer.h"
#include "platform/slicer/PieceChecks.h"
#include "platform/slicer/TestMeshes.h"

using namespace td;

namespace {

constexpr int CAP = 1;  // the test meshes have one sub-mesh: caps go to a second one

struct Bounds {
    Vec3 lo, hi;
    float Size() const { return (hi - lo).Magnitude(); }
};

Bounds BoundsOf(const MeshData& m)
{
    Bounds b{m.positions[0], m.positions[0]};
    for (const Vec3& p : m.positions) {
        b.lo = Vec3::Min(b.lo, p);
        b.hi = Vec3::Max(b.hi, p);
    }
    return b;
}

double Distance(const SlicePlane& plane, Vec3 p)
{
    const Vec3 n = plane.normal.Normalized();
    return (double(p.x) - plane.point.x) * n.x + (double(p.y) - plane.point.y) * n.y +
           (double(p.z) - plane.point.z) * n.z;
}

// In double: far from the origin a float cross product of a small triangle is mostly rounding.
Vec3 TriangleCross(const MeshData& m, const std::vector<uint32_t>& idx, size_t t)
{
    const Vec3 a = m.positions[idx[t]], b = m.positions[idx[t + 1]], c = m.positions[idx[t + 2]];
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    return Vec3{float(e1[1] * e2[2] - e1[2] * e2[1]), float(e1[2] * e2[0] - e1[0] * e2[2]),
                float(e1[0] * e2[1] - e1[1] * e2[0])};
}

// Unit normal of a triangle's winding, in double: Vec3::Normalized gives up on tiny triangles.
Vec3 UnitCross(const MeshData& m, const std::vector<uint32_t>& idx, size_t t)
{
    const Vec3 c = TriangleCross(m, idx, t);
    const double len = std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
    return len > 0 ? Vec3{float(c.x / len), float(c.y / len), float(c.z / len)} : Vec3{};
}

double MaxCoordinate(const MeshData& m)
{
    double most = 0;
    for (const Vec3& p : m.positions) most = std::max({most, double(std::fabs(p.x)), double(std::fabs(p.y)), double(std::fabs(p.z))});
    return most;
}

// Smallest altitude over all triangles: what a sliver would give away.
double MinAltitude(const MeshData& m)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& idx : m.subMeshes) {
        for (size_t t = 0; t < idx.size(); t += 3) {
            const Vec3 a = m.positions[idx[t]], b = m.positions[idx[t + 1]], c = m.positions[idx[t + 2]];
            const double twiceArea = TriangleCross(m, idx, t).Magnitude();
            const double longest = std::max({(b - a).Magnitude(), (c - b).Magnitude(), (a - c).Magnitude()});
            best = std::min(best, twiceArea / longest);
        }
    }
    return best;
}

// Everything a successful slice of a closed mesh promises.
void ExpectSoundPieces(const MeshData& in, const SlicePlane& plane, const MeshData& neg, const MeshData& pos,
                       const MeshSlicer::Stats& stats)
{
    const double whole = SignedVolume(in);
    const double vn = SignedVolume(neg), vp = SignedVolume(pos);
    EXPECT_NEAR(vn + vp, whole, 1e-4 * std::fabs(whole));
    EXPECT_GT(vn * whole, 0) << "negative piece turned inside out";
    EXPECT_GT(vp * whole, 0) << "positive piece turned inside out";

    std::string why;
    EXPECT_TRUE(IsClosedManifold(neg, &why)) << "negative: " << why;
    EXPECT_TRUE(IsClosedManifold(pos, &why)) << "positive: " << why;

    const float size = BoundsOf(in).Size();
    // The slicer's own on-plane tolerance, doubled: 1e-6 of the mesh or the float steps of its
    // coordinates, whichever is larger.
    const double tolerance = 2 * std::max(1e-6 * size, 8.0 * FLT_EPSILON * MaxCoordinate(in));
    const double noise = FLT_EPSILON * std::max(double(size), MaxCoordinate(in));  // rounding of a coordinate
    const Vec3 n = plane.normal.Normalized();
    const double convention = whole > 0 ? 1.0 : -1.0;
    for (int piece = 0; piece < 2; ++piece) {
        const MeshData& m = piece == 0 ? neg : pos;
        const double side = piece == 0 ? -1.0 : 1.0;
        ASSERT_EQ(m.normals.size(), m.positions.size());
        ASSERT_EQ(m.uvs.size(), m.positions.size());
        ASSERT_GT(m.subMeshes.size(), size_t(CAP));
        for (const Vec3& p : m.positions) EXPECT_GE(Distance(plane, p) * side, -tolerance) << ToString(p);
        // A vertex just beyond the tolerance, or a needle of the input cut near its tip, leaves
        // thin triangles; collinear corners would give an altitude far below one rounding step.
        EXPECT_GT(MinAltitude(m), 1e-3 * noise) << "zero-area triangle";

        const auto& cap = m.subMeshes[CAP];
        EXPECT_EQ(cap.size() / 3, size_t(stats.capTriangles));
        for (size_t t = 0; t < cap.size(); t += 3) {
            // Cap faces look out of their piece: +n on the negative one, -n on the positive one.
            // Far from the origin a small cap triangle's corners are rounded so coarsely that only
            // its turn survives, and one below a rounding step keeps not even that.
            const Vec3 facing = UnitCross(m, cap, t) * float(convention);
            const double capAltitude = TriangleCross(m, cap, t).Magnitude() /
                                       std::max({(m.positions[cap[t]] - m.positions[cap[t + 1]]).Magnitude(),
                                                 (m.positions[cap[t + 1]] - m.positions[cap[t + 2]]).Magnitude(),
                                                 (m.positions[cap[t + 2]] - m.positions[cap[t]]).Magnitude()});
            if (capAltitude > noise) {
                EXPECT_GT(Vec3::Dot(facing, n) * -side, capAltitude > 1000 * noise ? 0.999f : 0.0f);
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(Distance(plane, m.positions[cap[t + k]]), 0, tolerance);
                EXPECT_TRUE(m.normals[cap[t + k]] == n * float(-side));
            }
        }
    }
    EXPECT_GE(stats.loops, 1);
}

struct NamedMesh {
    const char* name;
    std::function<MeshData()> make;
};

std::vector<NamedMesh> ClosedMeshes()
{
    using namespace TestMeshes;
    return {
        {"box", [] { return Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}); }},
        {"grid_box", [] { return Box({-1, -2, -0.5f}, {1, 2, 0.5f}, 4); }},
        {"cylinder", [] { return Cylinder(0.5f, 2.0f, 24); }},
        {"sphere", [] { return UvSphere(1.0f, 24, 12); }},
        {"l_prism", [] { return LPrism(); }},
        {"torus", [] { return Torus(1.0f, 0.35f, 32, 12); }},
        {"reversed_torus", [] { return Reversed(Torus(1.0f, 0.35f, 32, 12)); }},
        {"reversed_l_prism", [] { return Reversed(LPrism()); }},
        {"far_moved_sphere",
         [] { return Moved(UvSphere(0.5f, 16, 8), Quat::Euler(30, 40, 50), {120.0f, -40.0f, 300.0f}); }},
    };
}

class ClosedMeshSlices : public ::testing::TestWithParam<NamedMesh> {
protected:
    MeshSlicer slicer;  // one slicer for every plane: its scratch must not leak between slices
    MeshData neg, pos;
};

TEST_P(ClosedMeshSlices, RandomPlanesGiveClosedPiecesWhoseVolumesAddUp)
{
    const MeshData mesh = GetParam().make();
    ASSERT_TRUE(IsClosedManifold(mesh, nullptr));
    const Bounds b = BoundsOf(mesh);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), dir(-1.0f, 1.0f);
    int sliced = 0;
    for (int i = 0; i < 60; ++i) {
        SlicePlane plane;
        for (int k = 0; k < 3; ++k) plane.point[k] = b.lo[k] + (b.hi[k] - b.lo[k]) * (0.1f + 0.8f * unit(rng));
        do plane.normal = Vec3{dir(rng), dir(rng), dir(rng)} * 3.0f;  // not unit on purpose
        while (plane.normal.Magnitude() < 0.3f);
        SCOPED_TRACE("plane " + std::to_string(i) + " through " + ToString(plane.point) + " along " +
                     ToString(plane.normal));
        if (!slicer.Slice(mesh, plane, CAP, neg, pos)) {
            // Only a plane that misses the solid may refuse.
            bool below = false, above = false;
            for (const Vec3& p : mesh.positions) {
                below = below || Distance(plane, p) < -1e-5;
                above = above || Distance(plane, p) > 1e-5;
            }
            EXPECT_FALSE(below && above);
            continue;
        }
        ++sliced;
        ExpectSoundPieces(mesh, plane, neg, pos, slicer.LastStats());
    }
    EXPECT_GT(sliced, 40);
}

INSTANTIATE_TEST_SUITE_P(Meshes, ClosedMeshSlices, ::testing::ValuesIn(ClosedMeshes()),
                         [](const auto& param) { return std::string(param.param.name); });

// Planes through vertices, along edges and in faces, with the cross-sections they must give.
struct SpecialCut {
    const char* name;
    std::function<MeshData()> make;
    SlicePlane plane;
    int loops, holes;
    bool throughVertices = true;  // then no vertex lies just off the plane: no small triangles
};

std::vector<SpecialCut> AllSpecialCuts()
{
    using namespace TestMeshes;
    auto gridBox = [] { return Box({-1, -1, -1}, {1, 1, 1}, 4); };
    auto box = [] { return Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}); };
    auto torus = [] { return Torus(1.0f, 0.35f, 32, 12); };
    auto sphere = [] { return UvSphere(1.0f, 24, 12); };
    const float ringY = std::cos(3.14159265358979323846 * 3 / 12);  // sphere ring 3
    return {
        {"grid_box_through_vertex_rows", gridBox, {{0, 0, 0}, {1, 0, 0}}, 1, 0},
        {"grid_box_off_by_a_tenth_micron", gridBox, {{0.5f + 1e-7f, 0, 0}, {1, 0, 0}}, 1, 0},
        {"grid_box_tilted_by_a_tenth_micron", gridBox, {{0, 0, 0}, {1, 1e-7f, 0}}, 1, 0},
        {"box_along_two_edges", box, {{0, 0, 0}, {1, -1, 0}}, 1, 0},
        {"box_through_three_corners", box, {{0.5f, 0.5f, -0.5f}, {1, 1, 1}}, 1, 0},
        {"box_through_a_corner", box, {{0.5f, 0.5f, 0.5f}, {1, 1, -2}}, 1, 0},
        {"sphere_through_a_vertex_ring", sphere, {{0, ringY, 0}, {0, 1, 0}}, 1, 0},
        {"sphere_through_the_poles", sphere, {{0, 0, 0}, {0, 0, 1}}, 1, 0},
        // Every corner of the cross-section comes as a near pair, a hair either side of a vertex.
        {"sphere_just_past_the_tolerance_of_a_vertex_ring", [] { return UvSphere(1.0f, 12, 6); },
         {{0, 6e-6f, 0}, {0, 1, 0}}, 1, 0, false},
        {"cylinder_through_the_axis", [] { return Cylinder(0.5f, 2.0f, 24); }, {{0, 0, 0}, {1, 0, 0}}, 1, 0},
        {"cylinder_through_rim_vertices", [] { return Cylinder(0.5f, 2.0f, 24); }, {{0.5f, 1, 0}, {1, -1, 0}}, 1, 0},
        {"l_prism_at_the_step", LPrism, {{0, 1, 0}, {0, 1, 0}}, 1, 0},
        {"l_prism_down_the_inner_wall", LPrism, {{1, 0, 0}, {1, 0, 0}}, 1, 0},
        {"l_prism_across_the_diagonal", LPrism, {{0, 0, 0}, {1, -1, 0.2f}}, 1, 0},
        {"l_prism_across_both_arms", LPrism, {{1.25f, 1.25f, 0.5f}, {1, 1, 0.2f}}, 2, 0},
        {"l_prism_lengthwise", LPrism, {{0, 0, 0.5f}, {0, 0, 1}}, 1, 0},
        {"l_prism_by_a_point_far_along_the_plane", LPrism, {{0.05f, -4.6e17f, 3e12f}, {1, 0, 0}}, 1, 0},
        // Rounding puts the inner corner a hair off the diagonal of the L's outer corners.
        {"l_prism_with_the_inner_corner_on_a_diagonal", LPrism,
         {{-129394280.0f, -107556864.0f, 0.099609375f}, {-134479872.0f, 107084800.0f, 9.95313109834924e+17f}}, 1, 0},
        {"torus_flat_through_vertex_rings", torus, {{0, 0, 0}, {0, 1, 0}}, 2, 1},
        {"torus_flat_between_rings", torus, {{0, 0.1f, 0}, {0, 1, 0}}, 2, 1},
        {"torus_through_the_axis", torus, {{0, 0, 0}, {1, 0, 0}}, 2, 0},
        {"torus_tilted", torus, {{0, 0, 0}, {0.1f, 1, 0.05f}}, 2, 1, false},
        {"torus_beside_the_hole", torus, {{0.8f, 0, 0}, {1, 0, 0}}, 1, 0},
    };
}

// Everything a player could see wrong with the pieces of a closed mesh: an open piece, a cap
// triangle facing into its piece, cap triangles folding over each other or reaching across a
// wall, a needle a better triangulation of the cap would not have, or a piece that does not hold
// the mesh's volume on its side. Empty when the pieces are sound.
std::string PieceFault(const MeshData& mesh, const SlicePlane& plane, const MeshData& neg, const MeshData& pos)
{
    const double whole = SignedVolume(mesh);
    const double tolerance = 2 * std::max(1e-6 * BoundsOf(mesh).Size(), 8.0 * FLT_EPSILON * MaxCoordinate(mesh));
    std::string why;
    if (!IsClosedManifold(neg, &why) || !IsClosedManifold(pos, &why)) return "open piece: " + why;
    for (const std::string& fault :
         {PieceChecks::CapFault(neg, CAP, plane, -1, whole, tolerance), PieceChecks::CapFault(pos, CAP, plane, 1, whole, tolerance),
          PieceChecks::NeedleFault(neg, CAP, plane), PieceChecks::NeedleFault(pos, CAP, plane),
          PieceChecks::VolumeFault(mesh, plane, neg, pos, tolerance, PieceChecks::CapArea(neg, CAP))})
        if (!fault.empty()) return fault;
    return {};
}

// Planes through and next to the features where caps went wrong: the rim vertices of a pillar,
// the reflex corners of non-convex sections, planes nearly touching a torus tube or a ball. Every
// piece must be closed, hold the mesh's volume on its side, and have a cap that faces out of it
// and neither folds over itself nor reaches across a wall.
TEST(MeshSlicer, PlanesAtVerticesEdgesRimsAndTangentsGiveSoundCaps)
{
    using namespace TestMeshes;
    struct Family {
        const char* name;
        MeshData mesh;
        std::vector<int> kinds;  // of PieceChecks::PlaneNearFeature
    };
    const Family families[] = {
        {"pillar", Cylinder(0.5f, 2.0f, 24), {0, 1, 2, 4}},
        {"board", Box({-0.5f, 0, -0.04f}, {0.5f, 1.6f, 0.04f}, 3), {0, 1, 2, 4}},
        {"l_prism", LPrism(), {0, 1, 4}},
        {"saw_prism", SawPrism(), {0, 1, 4}},
        {"torus", Torus(1.0f, 0.35f, 32, 12), {3, 0, 1}},
        {"sphere", UvSphere(1.0f, 24, 12), {3, 0}},
    };
    std::mt19937 rng(99);
    std::uniform_int_distribution<uint32_t> pick;
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    MeshSlicer slicer;
    MeshData neg, pos;
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        int faults = 0, sliced = 0;
        for (int i = 0; i < 400; ++i) {
            const int kind = f.kinds[i % f.kinds.size()];
            const uint8_t offset = uint8_t(pick(rng) % 256);
            const SlicePlane plane = PieceChecks::PlaneNearFeature(f.mesh, kind, pick(rng), pick(rng), pick(rng),
                                                                   angle(rng), angle(rng), offset);
            if (!slicer.Slice(f.mesh, plane, CAP, neg, pos)) continue;
            ++sliced;
            const std::string fault = PieceFault(f.mesh, plane, neg, pos);
            if (fault.empty()) continue;
            if (++faults <= 3)
                ADD_FAILURE() << std::setprecision(9) << "kind " << kind << " offset " << int(offset)
                              << ", plane through {" << plane.point.x << "f, " << plane.point.y << "f, " << plane.point.z
                              << "f} along {" << plane.normal.x << "f, " << plane.normal.y << "f, " << plane.normal.z
                              << "f}: " << fault;
        }
        EXPECT_EQ(faults, 0) << "of " << sliced;
        EXPECT_GT(sliced, 100);
    }
}

// Planes that once gave folded, crossing or open caps, each on the mesh it was found on.
TEST(MeshSlicer, PlanesThatOnceFoldedCapsGiveSoundOnes)
{
    using namespace TestMeshes;
    const MeshData torus = Torus(1.0f, 0.35f, 32, 12), lPrism = LPrism(), pillar = Cylinder(0.5f, 2.0f, 24),
                   sawPrism = SawPrism(), reversedSawPrism = Reversed(SawPrism()),
                   board = Box({-0.5f, 0, -0.04f}, {0.5f, 1.6f, 0.04f}, 3);
    struct Case {
        const char* name;
        const MeshData& mesh;
        SlicePlane plane;
        bool cuts = true;  // else the plane only touches the mesh, within the tolerance
    };
    const Case cases[] = {
        // Cut points a few 1e-6 apart beside a vertex just off the plane: fan triangles turned over.
        {"torus_cut_points_in_near_pairs", torus,
         {{-0.492776364f, -0.175000086f, -0.492776066f}, {0.159669042f, -0.248669803f, 0.955337167f}}},
        {"l_prism_step_a_hair_off", lPrism, {{2, 1.00000155f, 2.59675903e-06f}, {0, -0.50075978f, -0.865586281f}}},
        {"pillar_rim_vertex_a_hair_off", pillar,
         {{0.48296237f, -0.999998152f, -0.129407972f}, {0.217612162f, -0.745659053f, -0.629791617f}}},
        // A tilted torus section whose hole was bridged a hair from the outline.
        {"torus_hole_bridged_beside_the_outline", torus,
         {{0.600521684f, 4.3e-17f, 0.248744234f}, {0, -0.962389231f, 0.271674365f}}},
        // Touching the top of the tube: the hole meets the outline at the tangent vertex.
        {"torus_hole_touching_the_outline", torus,
         {{0.923879504f, 0.349999994f, 0.382683426f}, {-0.199491784f, 0.976731241f, -0.0787338763f}}},
        // Along a mesh edge whose two faces lie on one side: the edge crosses that piece's cap.
        {"torus_along_an_edge_across_the_section", torus,
         {{0.540455282f, 1.00221165e-08f, -0.361120671f}, {-0.761743188f, -0.258168221f, 0.594219327f}}},
        {"l_prism_through_the_reflex_edge", lPrism, {{1, 1, 0}, {0.70149076f, 0.712678552f, 0}}},
        // Tangent along the bottom circle of the tube: a thin bent strip with close pairs of cut
        // points, one of each left out of ear clipping as straight though it dips in a hair, and
        // an ear beside it covered it.
        {"torus_tangent_along_the_bottom_of_the_tube", torus,
         {{0.831469595f, -0.349999964f, -0.555570245f}, {4.80224662e-06f, 1, 2.56685416e-06f}}},
        // A few 1e-6 rad off the top face, whose corners straddle the tolerance: the piece above
        // was pinched to nothing along the edges of the face's fan. The face lies in the plane.
        {"saw_prism_a_hair_off_the_top_face", sawPrism,
         {{1.77402163f, 0.9234972f, 0.99999702f}, {7.4816063e-07f, 2.52916811e-06f, 1}}, false},
        // A few 1e-6 rad off the board's back face and across it: a face there nearly in the plane
        // pinches nothing, and taking it into the plane took the thin piece under it away.
        {"board_across_its_back_face_a_hair_off_it", board,
         {{-0.5f, 1.06666672f, -0.0399999991f}, {-1.22442862e-06f, 2.67542532e-06f, 1}}},
        // A few 1e-6 rad off the bottom face and below it: the face's fan pinched the piece below
        // along its edges in the plane, with the saw's tips past twice the tolerance. It lies in
        // the plane, which then only touches the prism.
        {"saw_prism_a_hair_under_the_bottom_face", sawPrism,
         {{1.61154649e-11f, 0, -2.95952191e-06f}, {-5.44529303e-06f, 0, 1}}, false},
        // Along a bottom edge a hair off: a fan of needles whose mending took more flips than
        // the flip pass had room for.
        {"reversed_saw_prism_along_a_bottom_edge", reversedSawPrism,
         {{1.9696151f, 0.347298235f, 2.26356724e-06f}, {0.111867234f, -0.634430587f, -0.764842212f}}},
    };
    MeshSlicer slicer;
    MeshData neg, pos;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool cut = slicer.Slice(c.mesh, c.plane, CAP, neg, pos);
        ASSERT_EQ(cut, c.cuts);
        if (cut) {
            EXPECT_EQ(PieceFault(c.mesh, c.plane, neg, pos), "");
        }
    }
}

class SpecialCuts : public ::testing::TestWithParam<SpecialCut> {};

TEST_P(SpecialCuts, GiveTheExpectedCrossSectionWithoutSlivers)
{
    const SpecialCut& c = GetParam();
    const MeshData mesh = c.make();
    MeshSlicer slicer;
    MeshData neg, pos;
    ASSERT_TRUE(slicer.Slice(mesh, c.plane, CAP, neg, pos));
    ExpectSoundPieces(mesh, c.plane, neg, pos, slicer.LastStats());
    EXPECT_EQ(slicer.LastStats().loops, c.loops);
    EXPECT_EQ(slicer.LastStats().holes, c.holes);
    EXPECT_EQ(slicer.LastStats().skippedTriangles, 0);
    if (!c.throughVertices) return;
    // A vertex next to the plane must be taken as on it, not cut off in a sliver.
    const double size = BoundsOf(mesh).Size();
    EXPECT_GT(MinAltitude(neg), 2e-6 * size);
    EXPECT_GT(MinAltitude(pos), 2e-6 * size);
}

INSTANTIATE_TEST_SUITE_P(Planes, SpecialCuts, ::testing::ValuesIn(AllSpecialCuts()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MeshSlicer, RefusesPlanesThatMissOrOnlyTouch)
{
    const MeshData box = TestMeshes::Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 2);
    const SlicePlane planes[] = {
        {{0, 5, 0}, {0, 1, 0}},               // misses
        {{0, 0.5f, 0}, {0, 1, 0}},            // lies in the top face
        {{0, -0.5f, 0}, {0, 1, 0}},           // lies in the bottom face
        {{0, 0.5f + 1e-7f, 0}, {0, 1, 0}},    // within tolerance of the top face
        {{0.5f, 0.5f, 0.5f}, {1, 1, 1}},      // touches one corner
        {{0.5f, 0.5f, 0}, {1, 1, 0}},         // touches one edge
    };
    MeshSlicer slicer;
    for (const SlicePlane& plane : planes) {
        MeshData neg = box, pos = box;  // stale contents must go
        EXPECT_FALSE(slicer.Slice(box, plane, CAP, neg, pos)) << ToString(plane.point);
        EXPECT_TRUE(neg.positions.empty() && neg.subMeshes.empty());
        EXPECT_TRUE(pos.positions.empty() && pos.subMeshes.empty());
    }
}

TEST(MeshSlicer, SplitsEverySubMeshAndPutsCapsInTheirOwn)
{
    const MeshData box = TestMeshes::Box({-1, -1, -1}, {1, 1, 1}, 3, true);
    const SlicePlane plane{{0.1f, 0.2f, 0}, {0.3f, 1, 0.2f}};
    MeshSlicer slicer;
    MeshData neg, pos;
    for (int cap : {2, 6, 9}) {
        SCOPED_TRACE("cap sub-mesh " + std::to_string(cap));
        ASSERT_TRUE(slicer.Slice(box, plane, cap, neg, pos));
        for (const MeshData* m : {&neg, &pos}) {
            ASSERT_EQ(m->subMeshes.size(), size_t(std::max(6, cap + 1)));
            std::string why;
            EXPECT_TRUE(IsClosedManifold(*m, &why)) << why;
            for (int face = 0; face < 6; ++face) {
                // Face k of the box is the +/- axis k % 3 face.
                Vec3 normal;
                normal[face % 3] = face < 3 ? 1.0f : -1.0f;
                const auto& idx = m->subMeshes[face];
                size_t sides = idx.size();
                if (face == cap) sides -= size_t(slicer.LastStats().capTriangles) * 3;
                for (size_t t = 0; t < sides; t += 3)
                    EXPECT_GT(Vec3::Dot(UnitCross(*m, idx, t), normal), 0.999f);
            }
            for (int s = 6; s < cap; ++s) EXPECT_TRUE(m->subMeshes[s].empty());
            if (cap >= 6) {
                EXPECT_EQ(m->subMeshes[cap].size(), size_t(slicer.LastStats().capTriangles) * 3);
            }
        }
    }
}

TEST(MeshSlicer, InterpolatesNormalsAndUvsAndLeavesOpenMeshesUncapped)
{
    // An open, bent sheet: uv = (x, z) and a normal that turns with x, so any interpolation
    // slip shows. The cut is an open chain: no cap.
    TestMeshes::Builder b;
    const int n = 6;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = float(i) / n, z = float(j) / n;
            b.Vertex({x, x * x, z}, Vec3{-2 * x, 1, 0}.Normalized(), {x, z});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint32_t a = j * (n + 1) + i;
            b.Triangle(a, a + n + 1, a + n + 2, {0, 1, 0});
            b.Triangle(a, a + n + 2, a + 1, {0, 1, 0});
        }
    MeshSlicer slicer;
    MeshData neg, pos;
    ASSERT_TRUE(slicer.Slice(b.mesh, {{0.37f, 0, 0.41f}, {1, 0, 0.3f}}, 0, neg, pos));
    EXPECT_EQ(slicer.LastStats().loops, 0);
    EXPECT_EQ(slicer.LastStats().capTriangles, 0);
    // Nothing lost, nothing doubled.
    auto area = [](const MeshData& m) {
        double sum = 0;
        for (const auto& idx : m.subMeshes)
            for (size_t t = 0; t < idx.size(); t += 3) sum += 0.5 * TriangleCross(m, idx, t).Magnitude();
        return sum;
    };
    EXPECT_NEAR(area(neg) + area(pos), area(b.mesh), 1e-5);
    for (const MeshData* m : {&neg, &pos}) {
        for (size_t v = 0; v < m->positions.size(); ++v) {
            const Vec3 p = m->positions[v];
            EXPECT_NEAR(m->uvs[v].x, p.x, 1e-5f);
            EXPECT_NEAR(m->uvs[v].y, p.z, 1e-5f);
            EXPECT_NEAR(m->normals[v].Magnitude(), 1.0f, 1e-5f);
            // Between two grid columns the normal lies between theirs.
            const float column = std::floor(p.x * n) / n;
            EXPECT_LE(m->normals[v].x, (Vec3{-2 * column, 1, 0}.Normalized().x + 1e-5f));
        }
    }
    std::string why;
    EXPECT_FALSE(IsClosedManifold(neg, &why));
}

TEST(MeshSlicer, CapUvsAreDistancesInThePlane)
{
    const MeshData box = TestMeshes::Box({-1, -1, -1}, {1, 1, 1});
    MeshSlicer slicer;
    MeshData neg, pos;
    ASSERT_TRUE(slicer.Slice(box, {{0, 0.2f, 0}, {0.2f, 1, 0.1f}}, CAP, neg, pos));
    const auto& cap = neg.subMeshes[CAP];
    ASSERT_FALSE(cap.empty());
    for (uint32_t a : cap)
        for (uint32_t b : cap) {
            const float world = (neg.positions[a] - neg.positions[b]).Magnitude();
            const float uv = (neg.uvs[a] - neg.uvs[b]).Magnitude();
            EXPECT_NEAR(uv, world, 1e-5f);
        }
}

TEST(MeshSlicer, SkipsBrokenTrianglesAndRefusesUnusableInput)
{
    const MeshData box = TestMeshes::Box({-1, -1, -1}, {1, 1, 1}, 2);
    const SlicePlane plane{{0, 0.3f, 0}, {0, 1, 0.2f}};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Each adds one bad triangle to the box; the box still slices into closed pieces.
    struct Skip {
        const char* name;
        std::function<void(MeshData&)> spoil;
    };
    const Skip skips[] = {
        {"nan_vertex", [&](MeshData& m) {
             m.positions.push_back({nan, 0, 0});
             m.normals.push_back({});
             m.uvs.push_back({});
             m.subMeshes[0].insert(m.subMeshes[0].end(), {0, 1, uint32_t(m.positions.size() - 1)});
         }},
        {"infinite_vertex", [&](MeshData& m) {
             m.positions.push_back({0, inf, 0});
             m.normals.push_back({});
             m.uvs.push_back({});
             m.subMeshes[0].insert(m.subMeshes[0].end(), {0, uint32_t(m.positions.size() - 1), 2});
         }},
        {"index_out_of_range", [&](MeshData& m) { m.subMeshes[0].insert(m.subMeshes[0].end(), {0, 1, 99999}); }},
        {"repeated_index", [&](MeshData& m) { m.subMeshes[0].insert(m.subMeshes[0].end(), {3, 3, 4}); }},
        {"collinear_corners", [&](MeshData& m) {
             const uint32_t base = uint32_t(m.positions.size());
             for (float x : {-1.0f, 0.0f, 1.0f}) {
                 m.positions.push_back({x, x, 0});
                 m.normals.push_back({});
                 m.uvs.push_back({});
             }
             m.subMeshes[0].insert(m.subMeshes[0].end(), {base, base + 1, base + 2});
         }},
        {"partial_triangle", [&](MeshData& m) { m.subMeshes[0].insert(m.subMeshes[0].end(), {0, 1}); }},
    };
    MeshSlicer slicer;
    for (const Skip& s : skips) {
        SCOPED_TRACE(s.name);
        MeshData m = box;
        s.spoil(m);
        MeshData neg, pos;
        ASSERT_TRUE(slicer.Slice(m, plane, CAP, neg, pos));
        EXPECT_EQ(slicer.LastStats().skippedTriangles, 1);
        std::string why;
        EXPECT_TRUE(IsClosedManifold(neg, &why)) << why;
        EXPECT_TRUE(IsClosedManifold(pos, &why)) << why;
        EXPECT_NEAR(SignedVolume(neg) + SignedVolume(pos), 8.0, 1e-4);
    }

    struct Refuse {
        const char* name;
        std::function<void(MeshData&, SlicePlane&, int&)> spoil;
    };
    const Refuse refusals[] = {
        {"empty_mesh", [](MeshData& m, SlicePlane&, int&) { m = MeshData{}; }},
        {"no_triangles", [](MeshData& m, SlicePlane&, int&) { m.subMeshes.clear(); }},
        {"normals_short", [](MeshData& m, SlicePlane&, int&) { m.normals.pop_back(); }},
        {"uvs_long", [](MeshData& m, SlicePlane&, int&) { m.uvs.push_back({}); }},
        {"all_positions_nan", [nan](MeshData& m, SlicePlane&, int&) { for (Vec3& p : m.positions) p.y = nan; }},
        {"zero_normal", [](MeshData&, SlicePlane& p, int&) { p.normal = {}; }},
        {"nan_normal", [nan](MeshData&, SlicePlane& p, int&) { p.normal.x = nan; }},
        {"infinite_point", [inf](MeshData&, SlicePlane& p, int&) { p.point.z = inf; }},
        {"negative_cap", [](MeshData&, SlicePlane&, int& cap) { cap = -1; }},
        {"wild_cap", [](MeshData&, SlicePlane&, int& cap) { cap = 1 << 30; }},
    };
    for (const Refuse& r : refusals) {
        SCOPED_TRACE(r.name);
        MeshData m = box;
        SlicePlane p = plane;
        int cap = CAP;
        r.spoil(m, p, cap);
        MeshData neg = box, pos = box;
        EXPECT_FALSE(slicer.Slice(m, p, cap, neg, pos));
        EXPECT_TRUE(neg.Empty() && pos.Empty());
    }
}

TEST(MeshSlicer, ScratchFromAnEarlierSliceChangesNothing)
{
    const MeshData torus = TestMeshes::Torus(1.0f, 0.35f, 32, 12);
    const MeshData sphere = TestMeshes::UvSphere(2.0f, 40, 20);
    const SlicePlane plane{{0, 0.05f, 0}, {0.1f, 1, 0.05f}};
    MeshSlicer fresh, used;
    MeshData a, b, c, d;
    ASSERT_TRUE(used.Slice(sphere, {{0.3f, 0, 0}, {1, 0.2f, 0}}, CAP, a, b));
    ASSERT_TRUE(used.Slice(torus, plane, CAP, a, b));
    ASSERT_TRUE(fresh.Slice(torus, plane, CAP, c, d));
    for (auto [x, y] : {std::pair{&a, &c}, std::pair{&b, &d}}) {
        ASSERT_EQ(x->positions.size(), y->positions.size());
        for (size_t i = 0; i < x->positions.size(); ++i) EXPECT_TRUE(x->positions[i].Exactly(y->positions[i]));
        EXPECT_EQ(x->subMeshes, y->subMeshes);
    }
}

} // namespace

TEST(MeshSlicer, ACornerFlungFarAwayLeavesNoZeroAreaSliver)
{
    // One corner of a cylinder 2e11 away: cut points next to it round onto it in float, and the
    // triangles they would make have no area. They are left out, or the slice is refused.
    MeshData m = TestMeshes::Cylinder(0.5f, 2.0f, 12);
    const Vec3 from = m.positions[1381126738u % m.positions.size()];
    const Vec3 far{225831059456.0f, 225831059456.0f, 225831059456.0f};
    for (Vec3& p : m.positions)
        if (p.Exactly(from)) p = far;
    const SlicePlane plane{{225687109632.0f, 225831059456.0f, 225831059456.0f}, far};
    MeshSlicer slicer;
    MeshData neg, pos;
    if (!slicer.Slice(m, plane, 1, neg, pos)) {
        EXPECT_TRUE(neg.Empty() && pos.Empty());
        return;
    }
    for (const MeshData* piece : {&neg, &pos}) {
        EXPECT_FALSE(piece->Empty());
        for (const auto& indices : piece->subMeshes)
            for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                const Vec3 &a = piece->positions[indices[t]], &b = piece->positions[indices[t + 1]],
                           &c = piece->positions[indices[t + 2]];
                EXPECT_FALSE(a.Exactly(b) || b.Exactly(c) || c.Exactly(a)) << "triangle " << t / 3;
            }
    }
}
