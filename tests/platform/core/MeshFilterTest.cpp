#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <utility>

#include "platform/core/MeshFilter.h"

using namespace td;

namespace {

// Closed means: once vertices at exactly the same position are joined, every edge is shared by
// exactly two triangles, running opposite ways. The slicer relies on it to cap its cuts.
std::string OpenEdges(const MeshData& m)
{
    std::map<std::tuple<float, float, float>, uint32_t> weld;
    std::vector<uint32_t> id(m.positions.size());
    for (size_t i = 0; i < m.positions.size(); ++i) {
        auto key = std::make_tuple(m.positions[i].x, m.positions[i].y, m.positions[i].z);
        id[i] = weld.emplace(key, static_cast<uint32_t>(weld.size())).first->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const auto& sub : m.subMeshes)
        for (size_t t = 0; t + 2 < sub.size(); t += 3) {
            uint32_t v[3] = {id[sub[t]], id[sub[t + 1]], id[sub[t + 2]]};
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;  // the fans at the poles
            for (int e = 0; e < 3; ++e) ++directed[{v[e], v[(e + 1) % 3]}];
        }
    int open = 0;
    for (const auto& [edge, count] : directed)
        if (count != 1 || directed.count({edge.second, edge.first}) == 0 ||
            directed.at({edge.second, edge.first}) != 1)
            ++open;
    return open == 0 ? "" : std::to_string(open) + " unmatched edges";
}

} // namespace

TEST(MeshFilterTest, SolidPrimitivesAreClosed)
{
    for (PrimitiveType type : {PrimitiveType::Box, PrimitiveType::Cylinder, PrimitiveType::Sphere,
                               PrimitiveType::Capsule}) {
        auto mesh = MakePrimitive(type);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(OpenEdges(*mesh), "") << "primitive " << static_cast<int>(type);
    }
}
