/*
 * Registers the goal and reflects the fields of its sliceable base.
 */
#include "gameplay/ObjGoal.h"

namespace td {
TD_REGISTER_COMPONENT(ObjGoal)
void ObjGoal::Reflect(TypeBuilder<ObjGoal>& t) { t.Base<ObjBase002>(); }
} // namespace td
