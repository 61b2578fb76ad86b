#pragma once
// The stage-clear effect's confetti is shown in front of the camera, wherever the effect itself
// is placed on the UI; it is taken along when the effect goes.

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class EffectStageClear : public Component {
public:
    static constexpr Vec3 CONFETTI_LOCAL_POSITION{0.0f, 5.0f, 1.5f};
    static constexpr float CONFETTI_SCALE_XY = 2.0f;

    static void Reflect(TypeBuilder<EffectStageClear>& t);

    void OnStart() override;
    void OnRemove() override;

    Ref<SceneObject> m_confetti;
};

} // namespace td
