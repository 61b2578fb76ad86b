#include <gtest/gtest.h>

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/physics/HullComputer.h"

using td::physics_detail::HullComputer;

namespace {

struct P {
    float x, y, z;
};

// The piece a slanted cut leaves of a cylinder: what a cut pillar's collider is built from.
std::vector<P> CutCylinder(int segments, float tilt)
{
    std::vector<P> pts;
    for (int i = 0; i < segments; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / static_cast<float>(segments);
        const float x = 0.3f * std::cos(a), z = 0.3f * std::sin(a);
        pts.push_back({x, -0.75f, z});
        pts.push_back({x, 0.1f + tilt * x + 0.2f * z, z});
    }
    return pts;
}

std::vector<P> Cloud(unsigned seed, int count, float scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-scale, scale);
    std::vector<P> pts;
    for (int i = 0; i < count; ++i) pts.push_back({u(rng), u(rng), u(rng)});
    return pts;
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Every output of the two computers the same, bit for bit.
void ExpectSameHull(const HullComputer& a, const HullComputer& b)
{
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.edges.size(), b.edges.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    ASSERT_EQ(a.original_vertex_index.size(), b.original_vertex_index.size());
    for (int i = 0; i < a.vertices.size(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(Bits(a.vertices[i][k]), Bits(b.vertices[i][k])) << "vertex " << i;
    for (int i = 0; i < a.edges.size(); ++i) {
        ASSERT_EQ(a.edges[i].getTargetVertex(), b.edges[i].getTargetVertex()) << "edge " << i;
        ASSERT_EQ(a.edges[i].getSourceVertex(), b.edges[i].getSourceVertex()) << "edge " << i;
        ASSERT_EQ(a.edges[i].getNextEdgeOfVertex() - &a.edges[0], b.edges[i].getNextEdgeOfVertex() - &b.edges[0])
            << "edge " << i;
    }
    for (int i = 0; i < a.faces.size(); ++i) ASSERT_EQ(a.faces[i], b.faces[i]) << "face " << i;
    for (int i = 0; i < a.original_vertex_index.size(); ++i)
        ASSERT_EQ(a.original_vertex_index[i], b.original_vertex_index[i]) << "vertex " << i;
}

} // namespace

// Our copy takes other routes to the same integer products; any slip in a carry or a sign moves a
// corner, merges two faces or shrinks by another amount, and physics would see other shapes.
TEST(HullComputer, GivesTheLibrarysHullsBitForBit)
{
    std::vector<P> box;
    for (int i = 0; i < 8; ++i) box.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.8f : -0.8f, i & 4 ? 0.25f : -0.25f});
    std::vector<P> boxTwice = box;
    boxTwice.insert(boxTwice.end(), box.begin(), box.end());
    std::vector<P> flat;
    for (int i = 0; i < 6; ++i) flat.push_back({static_cast<float>(i % 3), 0.0f, static_cast<float>(i / 3)});
    std::vector<P> far = Cloud(11, 60, 900.0f);
    for (P& p : far) p.x += 4000.0f;

    const struct {
        const char* name;
        std::vector<P> points;
    } sets[] = {
        {"cut cylinder, 16 sides", CutCylinder(16, 0.3f)},
        {"cut cylinder, 32 sides", CutCylinder(32, -0.7f)},
        {"box", box},
        {"box, every corner twice", boxTwice},
        {"flat", flat},
        {"cloud", Cloud(3, 300, 1.0f)},
        {"thin cloud", [] {
             auto c = Cloud(5, 80, 1.0f);
             for (P& p : c) p.y *= 1e-3f;
             return c;
         }()},
        {"far from the origin", far},
    };
    const float shrinks[][2] = {{0.0f, 0.0f}, {0.01f, 0.25f}, {0.05f, 0.0f}, {10.0f, 0.0f}};

    uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](uint32_t v) {
        for (int i = 0; i < 4; ++i) digest = (digest ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    };
    HullComputer ours;  // reused, as the game reuses it
    // The unshrunk hull and the shrunk one from one computation, as convex shapes are built.
    HullComputer whole, both, bothShrunk;
    for (const auto& set : sets) {
        for (const auto& s : shrinks) {
            SCOPED_TRACE(std::string(set.name) + ", shrink " + std::to_string(s[0]));
            const int n = static_cast<int>(set.points.size());
            const float got = ours.compute(&set.points[0].x, sizeof(P), n, s[0], s[1]);
            mix(Bits(got));
            whole.compute(&set.points[0].x, sizeof(P), n, 0.0f, 0.0f);
            const float gotBoth = both.computeWithShrunk(&set.points[0].x, sizeof(P), n, s[0], s[1], bothShrunk);
            ASSERT_EQ(Bits(gotBoth), Bits(got));
            ExpectSameHull(both, whole);
            ExpectSameHull(bothShrunk, ours);
            for (int i = 0; i < ours.vertices.size(); ++i)
                for (int k = 0; k < 3; ++k) mix(Bits(ours.vertices[i][k]));
            for (int i = 0; i < ours.edges.size(); ++i)
                mix(static_cast<uint32_t>(ours.edges[i].getTargetVertex() * 65536 +
                                          (ours.edges[i].getNextEdgeOfVertex() - &ours.edges[0])));
            for (int i = 0; i < ours.faces.size(); ++i) mix(static_cast<uint32_t>(ours.faces[i]));
#if defined(__x86_64__)
            // Elsewhere the library may be built to fuse multiplies and adds, which the game's own
            // build never does, so only here is it the measure.
            btConvexHullComputer lib;
            const float want = lib.compute(&set.points[0].x, sizeof(P), n, s[0], s[1]);
            ASSERT_EQ(Bits(got), Bits(want));
            ASSERT_EQ(ours.vertices.size(), lib.vertices.size());
            ASSERT_EQ(ours.edges.size(), lib.edges.size());
            ASSERT_EQ(ours.faces.size(), lib.faces.size());
            for (int i = 0; i < lib.edges.size(); ++i) {
                const auto& a = ours.edges[i];
                const auto& b = lib.edges[i];
                ASSERT_EQ(a.getSourceVertex(), b.getSourceVertex()) << "edge " << i;
                ASSERT_EQ(a.getTargetVertex(), b.getTargetVertex()) << "edge " << i;
                ASSERT_EQ(a.getNextEdgeOfVertex() - &ours.edges[0], b.getNextEdgeOfVertex() - &lib.edges[0]) << "edge " << i;
            }
            for (int i = 0; i < lib.faces.size(); ++i) ASSERT_EQ(ours.faces[i], lib.faces[i]) << "face " << i;
            for (int i = 0; i < lib.original_vertex_index.size(); ++i)
                ASSERT_EQ(ours.original_vertex_index[i], lib.original_vertex_index[i]);
            for (int i = 0; i < lib.vertices.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(Bits(ours.vertices[i][k]), Bits(lib.vertices[i][k])) << "vertex " << i << " axis " << k;
#endif
        }
    }
    // What x86-64 gives, where it is the library's answer: every CPU must give it too, or a replay
    // would end elsewhere on a phone.
    EXPECT_EQ(digest, 0xa0616c79367c61deull);
}
