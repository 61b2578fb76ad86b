#pragma once
// The pick-up that lengthens the blades: plays its take clip, shows a "+" icon where it was taken,
// and disappears.

#include "gameplay/ObjBase.h"

namespace td {

class Animation;
class RectTransform;

class ObjChainsawPlus : public ObjBase {
public:
    static void Reflect(TypeBuilder<ObjChainsawPlus>& t);

    void OnStart() override;
    void Restart() override;
    void OnRemove() override;
    void GetItem();

    Ref<Animation> m_anim;
    Ref<RectTransform> m_plusIcon;
    Ref<RectTransform> m_canvasRect;
};

} // namespace td
