#pragma once
// Authored models: glTF 2.0 files (.gltf with its buffers, or .glb) load by resource path as a
// MeshAsset ("Models/Runner" → assets/Models/Runner.glb). The default scene's node tree is baked
// into one mesh, one sub-mesh per glTF material in order of first use, so a renderer's material
// list lines up with the file's materials.
//
// glTF is right-handed with counter-clockwise front faces; the engine's world is left-handed with
// the same +Y up and +Z forward and clockwise front faces. The import mirrors X (a model's front
// still faces +Z) and reverses each triangle, so outward normals stay Cross(b - a, c - a).
// Texture coordinates are turned to the engine's bottom-left origin.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/MeshFilter.h"
#include "platform/render/Material.h"

namespace td {

class GltfMesh : public MeshAsset {
public:
    using MeshAsset::MeshAsset;
    // One per sub-mesh: the file's material (name, base colour, base colour texture, blend and
    // unlit modes), drawn when the renderer names no material of its own for that sub-mesh.
    std::vector<std::shared_ptr<Material>> materials;
};

class Gltf {
public:
    // An asset file ("Meshes/Log.glb"), read through AssetFiles. Throws LoadError naming the file
    // and what is wrong with it.
    static std::shared_ptr<GltfMesh> LoadAsset(const std::string& file);
    // The same from bytes (binary .glb or JSON text); external buffers and images are asset files
    // under the asset folder `baseDir`.
    static std::shared_ptr<GltfMesh> LoadMemory(const std::string& bytes, const std::string& baseDir,
                                                const std::string& displayName);
};

} // namespace td
