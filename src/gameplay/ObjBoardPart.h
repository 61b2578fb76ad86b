#pragma once
// One part of a board; tells its board when its cut is finished.

#include <functional>
#include <vector>

#include "gameplay/ObjBase002.h"

namespace td {

class ObjBoardPart : public ObjBase002 {
public:
    static void Reflect(TypeBuilder<ObjBoardPart>& t);

    void OnStart() override {}

    Ref<ObjBoardPart> prevBoard;
    Ref<ObjBoardPart> nextBoard;
    std::vector<std::function<void(ObjBoardPart*)>> onSliceFinished;
    Ref<SceneObject> frontTrans;

protected:
    void OnSliceFinished(SceneObject* obj1, SceneObject* obj2) override;
};

} // namespace td
