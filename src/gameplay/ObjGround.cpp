/*
 * Exposes a ground segment's two side walls to reflection and reports their world X; GetWallX
 * needs both references to be set.
 */
#include "gameplay/ObjGround.h"

namespace td {

TD_REGISTER_COMPONENT(ObjGround)

void ObjGround::Reflect(TypeBuilder<ObjGround>& t)
{
    t.Base<ObjBase002>();
    t.Field("m_wallLeft", &ObjGround::m_wallLeft);
    t.Field("m_wallRight", &ObjGround::m_wallRight);
}

void ObjGround::GetWallX(float& leftX, float& rightX) const
{
    leftX = m_wallLeft->GetTransform().Position().x;
    rightX = m_wallRight->GetTransform().Position().x;
}

} // namespace td
