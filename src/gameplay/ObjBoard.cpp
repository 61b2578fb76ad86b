#include "gameplay/ObjBoard.h"

#include "motion/ComponentWaitTimer.h"
#include "platform/core/RunTimeMemory.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

namespace td {

TD_REGISTER_COMPONENT(ObjBoard)

void ObjBoard::Reflect(TypeBuilder<ObjBoard>& t)
{
    t.Base<ObjBase>();
    t.Field("m_parts", &ObjBoard::m_parts);
    t.Field("m_upperObjsTrans", &ObjBoard::m_upperObjsTrans);
    t.Field("m_wallCollider", &ObjBoard::m_wallCollider);
}

void ObjBoard::OnStart()
{
    Ref<ObjBoard> self(this);
    for (size_t i = 0; i < m_parts.size(); ++i) {
        ObjBoardPart* part = m_parts[i].Get();
        if (!part || !part->Object().ActiveSelf()) continue;
        ++m_partsNum;
        part->onSliceFinished.push_back([self](ObjBoardPart* p) {
            if (ObjBoard* me = self.Get()) me->OnSliceFinished(p);
        });
        if (i > 0) part->prevBoard = m_parts[i - 1];
        if (i + 1 < m_parts.size()) part->nextBoard = m_parts[i + 1];
    }
    m_isSlicing = m_isSliceComplate = false;
    m_slicedNum = 0;
    m_currentUpperObjTrans = 0;
}

void ObjBoard::Restart()
{
    ObjBase::Restart();
    m_isSlicing = m_isSliceComplate = false;
    m_slicedNum = 0;
    if (Collider* c = m_wallCollider.Get()) c->SetEnabled(true);
}

bool ObjBoard::IsPassing(Vec3 pos) const
{
    if (m_parts.empty() || !m_parts.back() || !m_parts.back()->frontTrans) return false;
    return m_parts.back()->frontTrans->GetTransform().Position().z < pos.z;
}

void ObjBoard::OnSliceFinished(ObjBoardPart* slicedPart)
{
    if (m_parts.empty() || !slicedPart) return;
    // Wait only for a next part whose finish will still come: one the blade left without cutting
    // stays Slicing for good.
    if (ObjBoardPart* next = slicedPart->nextBoard.Get(); next && next->IsCutPending()) return;
    Vec3 v;
    int count = 0;
    SceneObject* container = static_cast<size_t>(m_currentUpperObjTrans) < m_upperObjsTrans.size()
                                 ? m_upperObjsTrans[static_cast<size_t>(m_currentUpperObjTrans)].Get()
                                 : nullptr;
    for (ObjBoardPart* part = slicedPart; part && part->m_state != ObjBase002::State::BlowUp; part = part->prevBoard.Get()) {
        if (SceneObject* upper = part->m_upperSideObj.Get()) {
            part->m_state = ObjBase002::State::BlowUp;
            // A board with fewer containers than blow-ups keeps the extra pieces where they are.
            if (container) upper->GetTransform().SetParent(&container->GetTransform(), true);
            v = part->m_sliceDirVec;
            ++count;
        }
    }
    // A walk that gathers nothing (a part whose cut missed, or one already thrown) must not wipe
    // the direction a group waiting for its throw is about to read.
    if (count < 1) return;
    m_sliceVec = v;
    if (container) {
        // Each group keeps its own side: both hands can gather groups of one board within the
        // same 0.05 s.
        Ref<ObjBoard> self(this);
        ComponentWaitTimer::Add(*container, 0.05f, [self, v](SceneObject& c) {
            if (ObjBoard* me = self.Get()) me->BlowUp(&c, v);
        });
        ++m_currentUpperObjTrans;
    }
}

void ObjBoard::NoteRunTimeMemory(RunTimeMemory& memory) const
{
    for (const Ref<SceneObject>& ref : m_upperObjsTrans) {
        const SceneObject* container = ref.Get();
        if (!container) continue;
        const size_t own = container->Components().size();
        // The timer that throws the group, the one that hides it, and its body unless it has one.
        const bool body = container->GetComponent<Rigidbody>() == nullptr;
        memory.Components<ComponentWaitTimer>(2);
        if (body) memory.Components<Rigidbody>(1);
        memory.ListGrowth(sizeof(ComponentList::value_type), own, own + (body ? 3 : 2));
    }
}

void ObjBoard::BlowUp(SceneObject* container, Vec3 sliceVec)
{
    if (Collider* w = m_wallCollider.Get()) w->SetEnabled(false);
    container->ForEachComponentInChildren<Collider>(false, [](Collider& c) {
        c.SetEnabled(false);
        return true;
    });
    Rigidbody* rb = container->GetComponent<Rigidbody>() ? nullptr : container->AddComponent<Rigidbody>();
    if (rb) {
        rb->SetMass(1.5f);
        rb->SetVelocity({sliceVec.x * 1.2f, 5.4f, 9.0f});
        rb->AddTorque({0.0f, 0.0f, -50.0f * sliceVec.x}, ForceMode::Force);
    }
    Ref<SceneObject> c(container);
    ComponentWaitTimer::Add(*container, 3.0f, [c]() {
        if (SceneObject* o = c.Get()) o->SetActive(false);
    });
}

} // namespace td
