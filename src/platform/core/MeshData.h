#pragma once
// Geometry as the renderer, the slicer and mesh colliders share it: indexed triangles with
// per-vertex normals and texture coordinates, split into sub-meshes (one material each).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/CreationSerial.h"
#include "platform/core/Math.h"

namespace td {

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // empty or one per position
    std::vector<Vec2> uvs;      // empty or one per position
    std::vector<std::vector<uint32_t>> subMeshes;  // three indices per triangle
    std::string name;  // for people reading logs and tools; nothing looks meshes up by it
    CreationSerial serial;  // the renderer's stable order among meshes

    size_t VertexCount() const { return positions.size(); }
    size_t TriangleCount() const
    {
        size_t n = 0;
        for (const auto& s : subMeshes) n += s.size() / 3;
        return n;
    }
    bool Empty() const { return positions.empty() || TriangleCount() == 0; }
    void Clear()
    {
        positions.clear();
        normals.clear();
        uvs.clear();
        subMeshes.clear();
    }
};

} // namespace td
