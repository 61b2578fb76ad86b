#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/slicer/MeshSlicer.h"
#include "platform/slicer/TestMeshes.h"

using namespace td;

namespace {

// Largest distance of any point outside any face plane of the hull (0 when all are inside).
// Needle faces are left out: the hull computer settles its faces on a grid, and the plane of a
// face narrower than that can lean any way without the hull moving.
double WorstOutside(const MeshData& hull, const std::vector<Vec3>& points)
{
    double worst = 0;
    const auto& idx = hull.subMeshes[0];
    for (size_t t = 0; t < idx.size(); t += 3) {
        const Vec3 a = hull.positions[idx[t]], b = hull.positions[idx[t + 1]], c = hull.positions[idx[t + 2]];
        const Vec3 cross = Vec3::Cross(b - a, c - a);
        const float longest = std::max({(b - a).Magnitude(), (c - b).Magnitude(), (a - c).Magnitude()});
        if (cross.Magnitude() < 1e-2f * longest) continue;
        const Vec3 n = cross.Normalized();
        for (const Vec3& p : points) worst = std::max(worst, double(Vec3::Dot(p - a, n)));
    }
    return worst;
}

TEST(SignedVolume, MeasuresClosedMeshesAndTellsTheirWinding)
{
    const MeshData box = TestMeshes::Box({-1, 0, 2}, {1, 3, 3}, 3);
    EXPECT_NEAR(SignedVolume(box), 6.0, 1e-5);
    EXPECT_NEAR(SignedVolume(TestMeshes::Reversed(box)), -6.0, 1e-5);
    // Far from the origin the same box keeps its volume.
    EXPECT_NEAR(SignedVolume(TestMeshes::Moved(box, Quat::Euler(10, 20, 30), {1000, -2000, 500})), 6.0, 1e-2);
    EXPECT_NEAR(SignedVolume(TestMeshes::LPrism()), 3.0, 1e-6);
    EXPECT_EQ(SignedVolume(MeshData{}), 0.0);
}

TEST(IsClosedManifold, FindsHolesDoubledFacesAndFlippedFaces)
{
    const MeshData box = TestMeshes::Box({0, 0, 0}, {1, 1, 1}, 2);
    std::string why;
    EXPECT_TRUE(IsClosedManifold(box, &why)) << why;
    EXPECT_TRUE(IsClosedManifold(TestMeshes::Torus(1, 0.3f, 12, 8), &why)) << why;

    // Dropping the last face by erasing it, not by resize(size() - 3): the subtraction wraps on a
    // list shorter than one face, and resize would then try to grow it to near 2^64 entries.
    MeshData open = box;
    auto& openFaces = open.subMeshes[0];
    ASSERT_GE(openFaces.size(), 3u);
    openFaces.erase(openFaces.end() - 3, openFaces.end());
    EXPECT_FALSE(IsClosedManifold(open, &why));
    EXPECT_NE(why.find("1 faces"), std::string::npos) << why;

    MeshData doubled = box;
    doubled.subMeshes[0].insert(doubled.subMeshes[0].end(), box.subMeshes[0].begin(), box.subMeshes[0].begin() + 3);
    EXPECT_FALSE(IsClosedManifold(doubled, &why));

    MeshData flipped = box;
    std::swap(flipped.subMeshes[0][1], flipped.subMeshes[0][2]);
    EXPECT_FALSE(IsClosedManifold(flipped, &why));
    EXPECT_NE(why.find("same direction"), std::string::npos) << why;

    MeshData broken = box;
    broken.subMeshes[0][4] = 100000;
    EXPECT_FALSE(IsClosedManifold(broken, &why));
    EXPECT_FALSE(IsClosedManifold(MeshData{}, &why));
}

TEST(ComputeConvexHull, ClosesAroundItsPointsWithTheEngineWinding)
{
    std::vector<Vec3> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({float(i & 1), float((i >> 1) & 1) * 2, float((i >> 2) & 1) * 3});
    corners.push_back({0.5f, 1, 1.5f});  // inside: no hull vertex
    MeshData hull;
    ASSERT_TRUE(ComputeConvexHull(corners, hull));
    EXPECT_EQ(hull.positions.size(), 8u);
    EXPECT_NEAR(SignedVolume(hull), 6.0, 1e-5);
    std::string why;
    EXPECT_TRUE(IsClosedManifold(hull, &why)) << why;
    EXPECT_LE(WorstOutside(hull, corners), 1e-5);
}

TEST(ComputeConvexHull, OfASlicedPieceHoldsThePiece)
{
    const MeshData sphere = TestMeshes::UvSphere(1.0f, 32, 16);
    MeshSlicer slicer;
    MeshData neg, pos;
    ASSERT_TRUE(slicer.Slice(sphere, {{0, 0.3f, 0}, {0.1f, 1, 0.05f}}, 1, neg, pos));
    for (const MeshData* piece : {&neg, &pos}) {
        MeshData hull;
        ASSERT_TRUE(ComputeConvexHull(piece->positions, hull));
        std::string why;
        EXPECT_TRUE(IsClosedManifold(hull, &why)) << why;
        // The hull computer rounds to a grid: points that close to a face may be left just out.
        EXPECT_LE(WorstOutside(hull, piece->positions), 4e-4);
        // A convex piece is its own hull.
        EXPECT_NEAR(SignedVolume(hull), SignedVolume(*piece), 1e-4 * SignedVolume(*piece));
    }
}

TEST(ComputeConvexHull, RefusesTooFewOrFlatPointsAndIgnoresNonFiniteOnes)
{
    MeshData hull;
    EXPECT_FALSE(ComputeConvexHull({}, hull));
    EXPECT_FALSE(ComputeConvexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, hull));
    EXPECT_FALSE(ComputeConvexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.2f, 0}}, hull));
    EXPECT_TRUE(hull.Empty());

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(ComputeConvexHull({{0, 0, 0}, {nan, 0, 0}, {1, 0, 0}, {0, inf, 0}, {0, 1, 0}, {0, 0, 1}}, hull));
    EXPECT_NEAR(SignedVolume(hull), 1.0 / 6.0, 1e-6);
}

} // namespace

namespace {

TEST(ComputePieceHull, LeavesOutOnlyPointsInsideFlatStretchesOrStraightCreasesAlsoOnOpenMeshes)
{
    MeshData openBox = TestMeshes::Box({0, 0, 0}, {2, 1, 1}, 4, true);
    openBox.subMeshes[1].clear();  // no top: the rim of the walls must still make hull corners
    MeshSlicer slicer;
    MeshData sphereNeg, spherePos;
    ASSERT_TRUE(slicer.Slice(TestMeshes::UvSphere(1.0f, 24, 12), {{0, 0.2f, 0}, {0.1f, 1, 0.05f}}, 1, sphereNeg, spherePos));
    // The game's pillar has 24 sides: its pieces have fewer corners than a hull takes, so their
    // hulls are whole.
    MeshData pillarNeg, pillarPos;
    ASSERT_TRUE(slicer.Slice(TestMeshes::Cylinder(0.5f, 2.0f, 24), {{0, 0.6f, 0}, {0.3f, 1, 0.1f}}, 1, pillarNeg, pillarPos));
    MeshData boxNeg, boxPos;  // cut points along the sides sit on creases with the cap
    ASSERT_TRUE(slicer.Slice(TestMeshes::Box({-0.25f, 0, -0.25f}, {0.25f, 2, 0.25f}, 12), {{0, 1, 0}, {0.1f, 1, 0.05f}}, 1,
                             boxNeg, boxPos));
    // A closed box with a flat two-sided fin beside it: the fin's corners see only two normals,
    // back to back, and are hull corners all the same.
    MeshData boxAndFin = TestMeshes::Box({0, 0, 0}, {1, 1, 1});
    boxAndFin.normals.clear();
    boxAndFin.uvs.clear();
    {
        const uint32_t f = static_cast<uint32_t>(boxAndFin.positions.size());
        boxAndFin.positions.insert(boxAndFin.positions.end(), {{3, 0, 0.5f}, {4, 0, 0.5f}, {3, 2, 0.5f}});
        boxAndFin.subMeshes[0].insert(boxAndFin.subMeshes[0].end(), {f, f + 1, f + 2, f, f + 2, f + 1});
    }
    struct Case {
        const char* name;
        MeshData piece;
    };
    const Case cases[] = {
        {"box_and_fin", boxAndFin},
        {"grid_box", TestMeshes::Box({-1, -1, -1}, {1, 2, 1}, 6)},
        {"open_box", openBox},
        {"pillar_piece", pillarPos},
        {"box_piece", boxPos},
        {"l_prism", TestMeshes::LPrism()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData fast, full;
        ASSERT_TRUE(ComputePieceHull(c.piece, fast));
        ASSERT_TRUE(ComputeConvexHull(c.piece.positions, full));
        EXPECT_NEAR(SignedVolume(fast), SignedVolume(full), 1e-6 * SignedVolume(full));
        // The full hull may keep points that only lie on its edges (a cut line across a flat quad).
        EXPECT_LE(fast.positions.size(), full.positions.size());
        EXPECT_LE(WorstOutside(fast, c.piece.positions), 4e-4);
        EXPECT_LE(WorstOutside(full, c.piece.positions), 4e-4);
    }
}


// A cloud of points joined by triangles at random: every point sees planes enough to be a corner,
// so what reaches the hull is the cloud as it is. Lattices put many points in one plane and on one
// line, exactly (axis-aligned) or to float rounding (turned, far from the origin).
MeshData Cloud(std::vector<Vec3> points)
{
    MeshData m;
    m.positions = std::move(points);
    m.subMeshes.resize(1);
    uint32_t state = 12345;
    auto next = [&state, &m] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % static_cast<uint32_t>(m.positions.size());
    };
    for (size_t i = 0; i < 8 * m.positions.size(); ++i) m.subMeshes[0].insert(m.subMeshes[0].end(), {next(), next(), next()});
    return m;
}

TEST(ComputePieceHull, OfFewPointsMatchesTheExactHullEvenWithPointsInFacesAndAlongEdges)
{
    std::vector<Vec3> lattice, flat;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z) lattice.push_back({float(x), float(y), float(z)});
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) flat.push_back({float(x), float(y), 2.0f});
    std::vector<Vec3> turned, far, slab;
    const Quat turn = Quat::Euler(17, 31, 47);
    for (const Vec3& p : lattice) {
        turned.push_back(turn * p);
        far.push_back(turn * p + Vec3{250, -40, 90});
        slab.push_back({p.x, p.y, p.z * 1e-3f});
    }
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        bool exact;  // every lattice plane holds its points exactly
    };
    const Case cases[] = {
        {"lattice", lattice, true}, {"turned_lattice", turned, false}, {"far_lattice", far, false}, {"thin_slab", slab, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshData cloud = Cloud(c.points);
        MeshData fast, full;
        ASSERT_TRUE(ComputePieceHull(cloud, fast));
        ASSERT_TRUE(ComputeConvexHull(c.points, full));
        std::string why;
        EXPECT_TRUE(IsClosedManifold(fast, &why)) << why;
        EXPECT_NEAR(SignedVolume(fast), SignedVolume(full), 1e-5 * SignedVolume(full));
        // The cube's corners, not the lattice points on its faces and edges; rounding may leave
        // the exact hull a few more, never fewer.
        EXPECT_LE(fast.positions.size(), full.positions.size());
        if (c.exact) {
            EXPECT_EQ(fast.positions.size(), 8u);
        }
        EXPECT_LE(WorstOutside(fast, c.points), 1e-4);
    }
    MeshData hull;
    EXPECT_FALSE(ComputePieceHull(Cloud(flat), hull));
}

TEST(ComputePieceHull, OfARoundPieceKeepsABoundedSetOfItsOutermostPoints)
{
    MeshSlicer slicer;
    struct Case {
        const char* name;
        MeshData mesh;
        float radius;
    };
    const Case cases[] = {
        {"sphere", TestMeshes::UvSphere(1.0f, 64, 32), 1.0f},
        {"long_cylinder", TestMeshes::Cylinder(0.25f, 4.0f, 200), 0.25f},
        {"far_moved_sphere", TestMeshes::Moved(TestMeshes::UvSphere(1.0f, 48, 24), Quat::Euler(10, 20, 30), {300, -50, 80}), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 mid{};
        for (const Vec3& p : c.mesh.positions) mid = mid + p / float(c.mesh.positions.size());
        MeshData neg, pos;
        ASSERT_TRUE(slicer.Slice(c.mesh, {mid + Vec3{0, 0.1f, 0}, {0.1f, 1, 0.05f}}, 1, neg, pos));
        for (const MeshData* piece : {&neg, &pos}) {
            MeshData fast, full;
            ASSERT_TRUE(ComputePieceHull(*piece, fast));
            ASSERT_TRUE(ComputeConvexHull(piece->positions, full));
            std::string why;
            EXPECT_TRUE(IsClosedManifold(fast, &why)) << why;
            EXPECT_LE(fast.positions.size(), 64u);
            for (const Vec3& corner : fast.positions)
                EXPECT_TRUE(std::any_of(piece->positions.begin(), piece->positions.end(),
                                        [&](const Vec3& p) { return p.Exactly(corner); }));
            // Inside the piece's own hull, and close to it.
            EXPECT_LE(SignedVolume(fast), SignedVolume(full) * (1 + 1e-6));
            EXPECT_GE(SignedVolume(fast), 0.85 * SignedVolume(full));
            EXPECT_LE(WorstOutside(fast, piece->positions), 0.1 * c.radius);
        }
    }
}

} // namespace
