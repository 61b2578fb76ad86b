/*
 * Passes the target of m_copyTargetCamera on to m_myCamera, once at start and again in each late
 * update that finds it changed. m_nowTarget holds the last target passed on, so an unchanged one
 * causes no SetTarget call.
 */
#include "camera/CameraTrackTargetCopyMainCamera.h"

namespace td {

TD_REGISTER_COMPONENT(CameraTrackTargetCopyMainCamera)
TD_REGISTER_ENUM(CameraTrackTargetCopyMainCamera::CameraType, {"Playable", 0}, {"VideoAds", 1})

namespace {
Ref<SceneObject> TargetObjectOf(const CameraTrackTarget& cam)
{
    // Held as a Ref to the object, since a bare Transform pointer kept across frames would dangle
    // once the target is removed.
    Transform* t = cam.TargetTransfrom();
    return Ref<SceneObject>(t ? &t->Object() : nullptr);
}
} // namespace

void CameraTrackTargetCopyMainCamera::Reflect(TypeBuilder<CameraTrackTargetCopyMainCamera>& t)
{
    t.Field("m_myCamera", &CameraTrackTargetCopyMainCamera::m_myCamera);
    t.Field("m_copyTargetCamera", &CameraTrackTargetCopyMainCamera::m_copyTargetCamera);
    t.Field("m_cameraType", &CameraTrackTargetCopyMainCamera::m_cameraType);
}

void CameraTrackTargetCopyMainCamera::OnStart()
{
    if (!m_copyTargetCamera || m_cameraType == CameraType::VideoAds) {
        Object().SetActive(false);
        return;
    }
    m_nowTarget = TargetObjectOf(*m_copyTargetCamera);
    if (m_myCamera) m_myCamera->SetTarget(m_nowTarget ? &m_nowTarget->GetTransform() : nullptr);
}

void CameraTrackTargetCopyMainCamera::OnLateUpdate()
{
    // The copied camera may go away after start; m_myCamera then keeps the target it last got.
    if (!m_copyTargetCamera) return;
    Ref<SceneObject> copied = TargetObjectOf(*m_copyTargetCamera);
    // Ref equality treats a removed target as none, so losing the target is a change too.
    if (copied == m_nowTarget) return;
    m_nowTarget = copied;
    if (m_myCamera) m_myCamera->SetTarget(m_nowTarget ? &m_nowTarget->GetTransform() : nullptr);
}

} // namespace td
