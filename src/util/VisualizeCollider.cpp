/*
 * Registers the component and ties its two field names to member pointers, needing no instance.
 */
#include "util/VisualizeCollider.h"

namespace td {

TD_REGISTER_COMPONENT(VisualizeCollider)

void VisualizeCollider::Reflect(TypeBuilder<VisualizeCollider>& t)
{
    t.Field("display", &VisualizeCollider::display);
    t.Field("color", &VisualizeCollider::color);
}

} // namespace td
