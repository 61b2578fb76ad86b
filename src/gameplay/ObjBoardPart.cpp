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
    // Each subscriber runs from a local, moved out of the list and back: a copy of the list would
    // allocate at every finish. One added meanwhile waits for the next finish; one that removes
    // this part ends the round.
    Ref<ObjBoardPart> self(this);
    const size_t n = onSliceFinished.size();
    for (size_t i = 0; i < n && self && i < onSliceFinished.size(); ++i) {
        std::function<void(ObjBoardPart*)> subscriber = std::move(onSliceFinished[i]);
        onSliceFinished[i] = nullptr;
        if (subscriber) subscriber(this);
        if (!self) return;
        if (i < onSliceFinished.size() && !onSliceFinished[i]) onSliceFinished[i] = std::move(subscriber);
    }
}

} // namespace td
