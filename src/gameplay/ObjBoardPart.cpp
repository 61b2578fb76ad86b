#include "gameplay/ObjBoardPart.h"

namespace td {

TD_REGISTER_COMPONENT(ObjBoardPart)

void ObjBoardPart::Reflect(TypeBuilder<ObjBoardPart>& t)
{
    t.Base<ObjBase002>();
    t.Field("frontTrans", &ObjBoardPart::frontTrans);
}

void ObjBoardPart::OnSliceFinished(SceneObject* obj1, SceneObject* obj2)
{
    ObjBase002::OnSliceFinished(obj1, obj2);
    // Board pieces fly with their board's container, not on their own.
    if (SceneObject* upper = m_upperSideObj.Get())
        if (auto* c = upper->GetComponent<ObjBase002>()) c->DeleteRigidbody();
    Ref<ObjBoardPart> self(this);
    auto subscribers = onSliceFinished;
    for (auto& s : subscribers)
        if (ObjBoardPart* me = self.Get()) s(me);
}

} // namespace td
