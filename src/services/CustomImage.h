#pragma once
// A UI image whose drawing and whose hit testing can each be switched off while it stays active
// (the screen fade keeps its overlay object alive and only hides it).

#include "platform/ui/Graphic.h"

namespace td {

class CustomImage : public Image {
public:
    static void Reflect(TypeBuilder<CustomImage>& t);

    bool m_RaycastEnable = true;
    bool m_RenderEnable = true;

    void SetActive(bool flg) { Object().SetActive(flg); }
    void SetRaycastEnable(bool enable) { m_RaycastEnable = enable; }
    void SetRenderEnable(bool enable) { m_RenderEnable = enable; }

    void OnPopulateMesh(VertexHelper& vh) override;
    bool Raycast(Vec2 screenPoint, const Camera* eventCamera) override;
};

} // namespace td
