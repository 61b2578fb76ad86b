#pragma once
// Drives a second tracking camera at whatever the main tracking camera follows. The video-ad
// variant of a scene has no use for it and switches its object off.

#include <cstdint>

#include "camera/CameraTrackTarget.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class CameraTrackTargetCopyMainCamera : public Component {
public:
    enum class CameraType : int32_t { Playable = 0, VideoAds = 1 };

    static void Reflect(TypeBuilder<CameraTrackTargetCopyMainCamera>& t);

    void OnStart() override;
    void OnLateUpdate() override;

    Ref<CameraTrackTarget> m_myCamera;
    Ref<CameraTrackTarget> m_copyTargetCamera;
    CameraType m_cameraType = CameraType::Playable;

private:
    Ref<SceneObject> m_nowTarget;
};

} // namespace td
