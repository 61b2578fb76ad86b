/*
 * Puts Image's mesh building and hit test behind two independent flags, so a hidden image can
 * still take touches and a visible one can let them through.
 */
#include "services/CustomImage.h"

namespace td {

TD_REGISTER_COMPONENT(CustomImage)

void CustomImage::Reflect(TypeBuilder<CustomImage>& t)
{
    t.Base<Image>();
    t.Field("m_RaycastEnable", &CustomImage::m_RaycastEnable);
    t.Field("m_RenderEnable", &CustomImage::m_RenderEnable);
}

void CustomImage::OnPopulateMesh(VertexHelper& vh)
{
    if (m_RenderEnable)
        Image::OnPopulateMesh(vh);
    else
        vh.Clear();
}

bool CustomImage::Raycast(Vec2 screenPoint, const Camera* eventCamera)
{
    return m_RaycastEnable && Image::Raycast(screenPoint, eventCamera);
}

} // namespace td
