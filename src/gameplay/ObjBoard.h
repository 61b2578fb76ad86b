#pragma once
// A board: a wall of parts cut one by one; the cut-off upper pieces of neighbouring parts fly away
// together in a container, which also opens the wall.

#include <cstdint>
#include <vector>

#include "gameplay/ObjBase.h"
#include "gameplay/ObjBoardPart.h"

namespace td {

class Collider;

class ObjBoard : public ObjBase {
public:
    static void Reflect(TypeBuilder<ObjBoard>& t);

    void OnStart() override;
    void Restart() override;
    bool IsPassing(Vec3 pos) const;
    // Each container is thrown once at most: its two timers and its body.
    void NoteRunTimeMemory(RunTimeMemory& memory) const override;

    std::vector<Ref<ObjBoardPart>> m_parts;
    std::vector<Ref<SceneObject>> m_upperObjsTrans;
    Ref<Collider> m_wallCollider;
    int32_t m_partsNum = 0;
    int32_t m_slicedNum = 0;
    bool m_isSlicing = false;
    bool m_isSliceComplate = false;
    Vec3 m_sliceVec;
    bool m_requestBlowUp = false;
    int32_t m_currentUpperObjTrans = 0;

protected:
    void OnSliceFinished(ObjBoardPart* slicedPart);

private:
    void BlowUp(SceneObject* container, Vec3 sliceVec);
};

} // namespace td
