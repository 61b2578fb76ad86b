#pragma once
// The mesh of a scene object: a built-in primitive or a mesh file from the data, or a mesh made
// at run time (the slicer's pieces). Renderers draw it; mesh colliders take their shape from it.

#include <memory>

#include "platform/core/MeshData.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"
#include "platform/resources/Resources.h"

namespace td {

enum class PrimitiveType { None = 0, Box, Cylinder, Sphere, Capsule, Plane, Quad };

// A mesh file loaded as a resource (glTF files register a loader in the render module).
class MeshAsset : public Resource {
public:
    explicit MeshAsset(std::shared_ptr<const MeshData> m) : mesh(std::move(m)) {}
    std::shared_ptr<const MeshData> mesh;
};

// Unit-sized primitives centred on the origin: box 1×1×1, cylinder and capsule 1 wide and 2 tall
// along Y, sphere of diameter 1, plane 10×10 and quad 1×1 facing -Z (toward a default camera).
std::shared_ptr<const MeshData> MakePrimitive(PrimitiveType type);

class MeshFilter : public Component {
public:
    static void Reflect(TypeBuilder<MeshFilter>& t);

    // What is drawn and collided: the run-time mesh if set, else the file, else the primitive.
    std::shared_ptr<const MeshData> Mesh() const;
    void SetMesh(std::shared_ptr<const MeshData> mesh)
    {
        m_runtime = std::move(mesh);
        ++m_version;
    }
    void OnCopied(const Component& original) override
    {
        m_runtime = static_cast<const MeshFilter&>(original).m_runtime;
    }
    // Changes whenever the mesh is replaced, so colliders and renderers can rebuild.
    unsigned Version() const { return m_version; }

    PrimitiveType m_primitive = PrimitiveType::None;
    AssetRef<MeshAsset> m_meshFile;

private:
    std::shared_ptr<const MeshData> m_runtime;
    unsigned m_version = 0;
};

} // namespace td
