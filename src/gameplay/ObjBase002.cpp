#include "gameplay/ObjBase002.h"

#include "gameplay/MeshSliceManager.h"
#include "gameplay/SlicableObject.h"
#include "motion/ComponentWaitTimer.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/slicer/SliceTarget.h"

namespace td {

TD_REGISTER_COMPONENT(ObjBase002)
TD_REGISTER_ENUM(ObjBase002::State, {"None", 0}, {"Slicing", 1}, {"Sliced", 2}, {"BlowUp", 3})

void ObjBase002::Reflect(TypeBuilder<ObjBase002>& t)
{
    t.Base<ObjBase>();
    t.Field("m_slicer", &ObjBase002::m_slicer);
}

void ObjBase002::OnCreate()
{
    ObjBase::OnCreate();
    // The line a blade pass asks to cut along is two points: room for them now, so the request
    // made as the blade comes out (in a running frame, cut or not) does not allocate. Only an
    // object with a slicer keeps a request.
    if (m_slicer) m_sliceLinePos.reserve(2);
}

void ObjBase002::SetSlicing(bool slicing)
{
    m_state = State::Slicing;
    m_bladeOut = false;
}

bool ObjBase002::IsCutPending() const
{
    if (!IsSlicing()) return false;
    if (!m_bladeOut) return true;
    const SlicableObject* slicer = m_slicer.Get();
    return slicer && slicer->Object().GetComponent<SliceInProgress>();
}

void ObjBase002::SliceObject(const std::vector<Vec3>& linePos, Vec3 dirVec, float length)
{
    if (!m_slicer) {
        m_bladeOut = true;
        return;
    }
    m_sliceDirVec = dirVec;
    if (m_sliceId <= 0) m_sliceId = MeshSliceManager::SliceID();
    m_sliceLinePos = linePos;
    if (linePos.size() != 2) {
        m_bladeOut = true;
        return;
    }
    m_finishHeard = false;
    // The blade may pass through neighbours of this object in the same sweep; each cut object's
    // pieces go to that object's own component, which takes this blade's direction to know its
    // upper piece.
    // No slicing service in the boot scene: the request is dropped, as one that cannot be served.
    MeshSliceManager* slicing = MeshSliceManager::Instance();
    if (!slicing) return;
    slicing->LineSlice(m_sliceId, linePos[0], linePos[1], dirVec, length,
                                            [dirVec](SceneObject* target, SceneObject* obj1, SceneObject* obj2) {
                                                ObjBase002* cut = target ? target->GetComponent<ObjBase002>() : nullptr;
                                                if (!cut) return;
                                                cut->m_sliceDirVec = dirVec;
                                                cut->m_finishHeard = true;
                                                cut->OnSliceFinished(obj1, obj2);
                                            });
    // Only now: a neighbour whose result came in during the call still waited for this one.
    m_bladeOut = true;
    // The blade came out and nothing of this object was cut, nor is a cut of it on its way (the
    // sweep found nothing, or the slicer refused): it finishes with no pieces, as a missed cut
    // does, so that a board does not keep the parts before it waiting for it.
    if (!m_finishHeard && !IsCutPending() && IsSlicing()) OnSliceFinished(nullptr, nullptr);
}

void ObjBase002::OnSliceFinished(SceneObject* obj1, SceneObject* obj2)
{
    ObjBase002* c1 = obj1 ? obj1->GetComponent<ObjBase002>() : nullptr;
    ObjBase002* c2 = obj2 ? obj2->GetComponent<ObjBase002>() : nullptr;
    if (!c1 || !c2) return;
    c1->m_state = State::Sliced;
    c2->m_state = State::Sliced;
    SceneObject* upper = m_sliceDirVec.x > 0.0f ? obj2 : obj1;
    m_upperSideObj = Ref<SceneObject>(upper);
    c1->SetUpperSideObj(upper, m_sliceDirVec);
    c2->SetUpperSideObj(upper, m_sliceDirVec);
    if (upper) upper->GetComponent<ObjBase002>()->BlowOff();
}

void ObjBase002::SetUpperSideObj(SceneObject* obj, Vec3 sliceDirVec)
{
    m_upperSideObj = Ref<SceneObject>(obj);
    m_sliceDirVec = sliceDirVec;
}

void ObjBase002::SetupBlowOffParam()
{
    m_blowOffVelocity = {m_sliceDirVec.x, 4.5f, 7.5f};
    m_blowOffAddTorque = {0.0f, 0.0f, -50.0f * m_sliceDirVec.x};
}

void ObjBase002::BlowOff()
{
    SceneObject& obj = Object();
    Rigidbody* body = obj.GetComponent<Rigidbody>();
    if (!body) body = obj.AddComponent<Rigidbody>();
    m_upperSideRigidbody = Ref<Rigidbody>(body);
    SetupBlowOffParam();
    Ref<ObjBase002> self(this);
    ComponentWaitTimer::Add(obj, 0.05f, [self]() {
        ObjBase002* me = self.Get();
        if (!me || !me->m_upperSideRigidbody) return;
        Rigidbody* rb = me->m_upperSideRigidbody.Get();
        rb->SetMass(1.5f);
        me->Object().ForEachComponentInChildren<Collider>(false, [](Collider& c) {
            c.SetEnabled(false);
            return true;
        });
        rb->SetVelocity(me->m_blowOffVelocity);
        rb->AddTorque(me->m_blowOffAddTorque, ForceMode::Force);
        me->m_state = State::BlowUp;
        ComponentWaitTimer::Add(me->Object(), 3.0f, [self]() {
            if (ObjBase002* m = self.Get())
                if (SceneObject* up = m->m_upperSideObj.Get()) up->SetActive(false);
        });
    });
}

void ObjBase002::DeleteRigidbody()
{
    if (Rigidbody* rb = m_upperSideRigidbody.Get()) Destroy(rb);
}

} // namespace td
