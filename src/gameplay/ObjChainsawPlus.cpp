/*
 * Shows a "+" icon on the main canvas when the pick-up is taken and hides both half a second
 * later. OnStart moves the icon under the canvas, and GetItem then places it by projecting the
 * pick-up's world position to the screen and into canvas coordinates. From that move on the icon
 * has its own lifetime, so hiding and destroying it are done separately.
 */
#include "gameplay/ObjChainsawPlus.h"

#include "motion/ComponentWaitTimer.h"
#include "platform/anim/Animation.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "services/CanvasManager.h"

namespace td {

TD_REGISTER_COMPONENT(ObjChainsawPlus)

void ObjChainsawPlus::Reflect(TypeBuilder<ObjChainsawPlus>& t)
{
    t.Base<ObjBase>();
    t.Field("m_anim", &ObjChainsawPlus::m_anim);
    t.Field("m_plusIcon", &ObjChainsawPlus::m_plusIcon);
}

void ObjChainsawPlus::OnStart()
{
    Canvas* canvas = CanvasManager::GetMainCanvas();
    m_canvasRect = Ref<RectTransform>(canvas ? canvas->GetRectTransform() : nullptr);
    RectTransform* icon = m_plusIcon.Get();
    if (!icon || !m_canvasRect) return;
    // The icon keeps its local layout and goes behind the canvas's other elements.
    icon->GetTransform().SetParent(&m_canvasRect->GetTransform(), false);
    icon->GetTransform().SetAsFirstSibling();
}

void ObjChainsawPlus::Restart() { ObjBase::Restart(); }

void ObjChainsawPlus::OnRemove()
{
    // The icon lives under the canvas, so it does not go with the pick-up by itself.
    if (RectTransform* icon = m_plusIcon.Get()) Destroy(&icon->Object());
}

void ObjChainsawPlus::GetItem()
{
    if (Animation* anim = m_anim.Get()) anim->Play();
    RectTransform* icon = m_plusIcon.Get();
    if (icon) icon->Object().SetActive(true);

    Camera* cam = Camera::Main();
    RectTransform* canvasRect = m_canvasRect.Get();
    if (icon && cam && canvasRect) {
        const Vec3 screen = cam->WorldToScreenPoint(GetTransform().Position());
        Vec2 local;
        RectTransformUtility::ScreenPointToLocalPointInRectangle(*canvasRect, {screen.x, screen.y}, nullptr, local);
        // The icon sits 50 units above the projected point: a local point of (120, -30) becomes
        // (120, 20).
        icon->GetTransform().SetLocalPosition({local.x, local.y + 50.0f, 0.0f});
    }

    // The Ref lets the timer find out whether the icon still exists when the half second is over.
    Ref<SceneObject> iconObj(icon ? &icon->Object() : nullptr);
    ComponentWaitTimer::Add(Object(), 0.5f, [iconObj](SceneObject& self) {
        self.SetActive(false);
        if (SceneObject* o = iconObj.Get()) o->SetActive(false);
    });
}

} // namespace td
