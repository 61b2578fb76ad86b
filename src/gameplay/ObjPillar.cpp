/*
 * Registers the pillar and reflects the fields of its base.
 */
#include "gameplay/ObjPillar.h"

namespace td {
TD_REGISTER_COMPONENT(ObjPillar)
void ObjPillar::Reflect(TypeBuilder<ObjPillar>& t) { t.Base<ObjBase002>(); }
} // namespace td
