#pragma once
// Renderers as data: what material an object is drawn with and in what colour. The GL back end
// reads these; headless runs keep them so that game code can change and query them alike.
//
// The material is the shared one named by m_materialName (assets/Materials/<name>.json), until
// code puts another in its place; m_color tints whatever material is drawn.
//
// The component's enabled flag is the renderer's on/off switch ("enabled": false in a template
// hides the object without deactivating it).

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/Material.h"
#include "platform/resources/Reflect.h"

namespace td {

class Renderer : public Component {
public:
    static void Reflect(TypeBuilder<Renderer>& t);

    // Material by name (assets/Materials/<name>); the renderer draws it tinted by m_color.
    std::string m_materialName;
    Rgba m_color = Rgba::White();
    bool m_castShadows = true;

    const std::string& MaterialName() const { return m_materialName; }
    void SetMaterialName(std::string name)
    {
        m_materialName = std::move(name);
        m_material.reset();
        m_ownsCopy = false;
    }
    Rgba Color() const { return m_color; }
    void SetColor(Rgba c) { m_color = c; }

    // The material drawn. Never null: a name without a file gives a plain white material.
    std::shared_ptr<Material> SharedMaterial() const;
    // A material was named or given: otherwise a model's own materials are drawn.
    bool HasMaterial() const { return m_material || !m_materialName.empty(); }
    void SetSharedMaterial(std::shared_ptr<Material> material) { m_material = std::move(material); }
    // The material was looked up (or given): drawing reads no file for it.
    bool MaterialResolved() const { return m_material != nullptr; }
    // This renderer's own copy of its material, made on first use, for changes that must not show
    // on other renderers.
    std::shared_ptr<Material> GetMaterial();

    // A copy draws what its original drew, own material copy included.
    void OnCopied(const Component& original) override
    {
        m_material = static_cast<const Renderer&>(original).m_material;
        m_ownsCopy = false;
    }

private:
    mutable std::shared_ptr<Material> m_material;
    bool m_ownsCopy = false;
};

// A renderer that draws the mesh of the MeshFilter beside it. Sub-mesh i draws with
// m_subMeshMaterials[i - 1] when it names one, else with the renderer's own material; slicing adds
// the cut-face material this way.
class MeshRenderer : public Renderer {
public:
    static void Reflect(TypeBuilder<MeshRenderer>& t);

    std::vector<std::string> m_subMeshMaterials;  // materials of sub-meshes 1, 2, ...

    const std::string& SubMeshMaterialName(size_t subMesh) const
    {
        return subMesh >= 1 && subMesh <= m_subMeshMaterials.size() && !m_subMeshMaterials[subMesh - 1].empty()
                   ? m_subMeshMaterials[subMesh - 1]
                   : m_materialName;
    }
    // The sub-mesh that draws with `material`: an existing one past the first, or a new one at
    // index subMeshCount (the next free sub-mesh of a mesh with that many).
    int CutFaceSubMesh(const std::string& material, int subMeshCount)
    {
        for (size_t i = 0; i < m_subMeshMaterials.size(); ++i)
            if (m_subMeshMaterials[i] == material) return static_cast<int>(i + 1);
        if (subMeshCount < 1) subMeshCount = 1;
        m_subMeshMaterials.resize(static_cast<size_t>(subMeshCount - 1));
        m_subMeshMaterials.push_back(material);
        return subMeshCount;
    }
};

} // namespace td
