/*
 * Registers the two renderer components, describes their reflected fields and resolves the drawn
 * material: looked up by name on first request, then replaced by a private clone once
 * GetMaterial() is called.
 */
#include "platform/render/Renderer.h"

namespace td {

TD_REGISTER_COMPONENT(Renderer)
TD_REGISTER_COMPONENT(MeshRenderer)

void Renderer::Reflect(TypeBuilder<Renderer>& t)
{
    t.Field("m_materialName", &Renderer::m_materialName);
    t.Field("m_color", &Renderer::m_color);
    t.Field("m_castShadows", &Renderer::m_castShadows);
}

std::shared_ptr<Material> Renderer::SharedMaterial() const
{
    if (!m_material) m_material = MaterialLibrary::Get(m_materialName);
    return m_material;
}

std::shared_ptr<Material> Renderer::GetMaterial()
{
    if (!m_ownsCopy) {
        // Cloning goes through SharedMaterial() so that a name not yet looked up is resolved
        // first.
        m_material = SharedMaterial()->Clone();
        m_ownsCopy = true;
    }
    return m_material;
}

void MeshRenderer::Reflect(TypeBuilder<MeshRenderer>& t)
{
    t.Base<Renderer>();
    t.Field("m_subMeshMaterials", &MeshRenderer::m_subMeshMaterials);
}

} // namespace td
