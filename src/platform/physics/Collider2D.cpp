/*
 * Registers the component type and lists its trigger flag and offset for reflection.
 */
#include "platform/physics/Collider2D.h"

namespace td {

TD_REGISTER_COMPONENT(Collider2D)

void Collider2D::Reflect(TypeBuilder<Collider2D>& t)
{
    t.Field("m_isTrigger", &Collider2D::m_isTrigger);
    t.Field("m_offset", &Collider2D::m_offset);
}

} // namespace td
