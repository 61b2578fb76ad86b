#pragma once
// A walkable ground segment; its side walls bound where the runner may steer.

#include "gameplay/ObjBase002.h"

namespace td {

class ObjGround : public ObjBase002 {
public:
    static void Reflect(TypeBuilder<ObjGround>& t);
    void GetWallX(float& leftX, float& rightX) const;

    Ref<SceneObject> m_wallLeft;
    Ref<SceneObject> m_wallRight;
};

} // namespace td
