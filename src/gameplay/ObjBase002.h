#pragma once
// Base of every course object a blade can cut: turns a finished blade pass into a slice request,
// receives the two pieces and throws the piece above the cut away.

#include <cstdint>
#include <vector>

#include "gameplay/ObjBase.h"

namespace td {

class Rigidbody;
class SlicableObject;

class ObjBase002 : public ObjBase {
public:
    enum class State : int32_t { None = 0, Slicing = 1, Sliced = 2, BlowUp = 3 };

    static void Reflect(TypeBuilder<ObjBase002>& t);

    void OnCreate() override;
    void SliceObject(const std::vector<Vec3>& linePos, Vec3 dirVec, float length);
    void BlowOff();
    void DeleteRigidbody();
    void SetUpperSideObj(SceneObject* obj, Vec3 sliceDirVec);
    SceneObject* GetUpperSideObj() const { return m_upperSideObj.Get(); }
    Vec3 GetSliceDirVec() const { return m_sliceDirVec; }
    void SetSlicing(bool slicing);
    void SetSliced() { m_state = State::Sliced; }
    void SetBlowUp() { m_state = State::BlowUp; }
    bool IsSlicing() const { return m_state == State::Slicing; }
    bool IsSliced() const { return m_state == State::Sliced; }
    bool IsBlowUp() const { return m_state == State::BlowUp; }
    // A blade is in it, or its cut is still being applied: its finish is yet to come.
    bool IsCutPending() const;

    Ref<SlicableObject> m_slicer;
    Vec3 m_sliceDirVec;
    Ref<SceneObject> m_upperSideObj;
    Ref<Rigidbody> m_upperSideRigidbody;
    Vec3 m_blowOffVelocity;
    Vec3 m_blowOffAddTorque;
    int32_t m_sliceId = 0;
    std::vector<Vec3> m_sliceLinePos;  // the last request's line, as it was asked
    State m_state = State::None;

protected:
    // obj1 is the piece on the positive side of the cut plane, obj2 the negative side.
    virtual void OnSliceFinished(SceneObject* obj1, SceneObject* obj2);
    virtual void SetupBlowOffParam();

private:
    bool m_bladeOut = false;     // the blade has come out since it went in (SetSlicing)
    bool m_finishHeard = false;  // a finish for this object came in during its own request
};

} // namespace td
