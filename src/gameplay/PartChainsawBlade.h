#pragma once
// The blade of one chainsaw. It owns the chainsaw level (how long the blade is), builds the visible
// blade from stacked segments, measures the cutting edge the chainsaw's cut test sweeps, animates
// level changes and keeps the blade state. The same class serves as the cut-off end of a blade that
// a hazard shortened: a copy shows the lost levels and is thrown away.
//
// Level model: level = 2 × length level + offset level. The length level says how many body
// segments beyond the first are out, the offset level whether the last half step is out; every
// level step adds BLADE_OFFSET to the blade. Level 0 is no blade at all.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gameplay/GameDefine.h"
#include "gameplay/ObjBase.h"

namespace td {

class Animation;
class ComponentWaitTimer;
class LerpController;
class Material;
class Rigidbody;

class PartChainsawBlade : public ObjBase {
public:
    enum class BladeState : int32_t { Default = 0, BladeLost = 1, BladeRecovery = 2 };

    static void Reflect(TypeBuilder<PartChainsawBlade>& t);

    static constexpr float FRAME_SEC = 1.0f / 60.0f;
    static constexpr float BLADE_OFFSET = 0.125f;
    static constexpr float BODY_OFFSET = 0.25f;
    static constexpr std::array<float, 13> LENGTH_LEVEL_POS = [] {
        std::array<float, 13> pos{};
        for (size_t i = 0; i < pos.size(); ++i) pos[i] = 0.2f + static_cast<float>(i) * BODY_OFFSET;
        return pos;
    }();
    static constexpr int32_t LENGTH_LEVEL_NUM = static_cast<int32_t>(LENGTH_LEVEL_POS.size());
    static constexpr int32_t OFFSET_LEVEL_NUM = 2;
    static constexpr int32_t CHAINSAW_LEVEL_MAX = LENGTH_LEVEL_NUM * OFFSET_LEVEL_NUM;
    static constexpr int32_t CHAINSAW_LEVEL_DEFAULT = 8;

    static constexpr float CUT_EFF_LIFETIME = 0.35f;
    static constexpr float CUT_EFF_INTERVAL = 0.1f;
    static constexpr float BLADE_BREAK_INTERVAL = 1.5f;
    static constexpr float BLADE_BREAK_WARNING = 0.75f;
    const Rgba COLOR_DARK_GRAY{0.0f, 0.0f, 0.0f, 1.0f};

    Transform* TopTrans() const;
    Transform* BladeStartPosTrans() const;
    Transform* BladeEndPosTrans() const;
    Transform* BladeFrontPosTrans() const;
    Transform* BladeCenterPosTrans() const;
    Transform* BladeBackPosTrans() const;

    float GetBladeLength() const { return m_bladeLength; }
    int32_t GetChainsawLevel() const { return CalcChainsawLevel(m_lengthLevel, m_offsetLevel); }
    bool IsBladeLost() const { return m_bladeState == BladeState::BladeLost; }
    BladeState GetBladeState() const { return m_bladeState; }

    void AddChainsawLevel(int32_t add, bool updateLooks = true);
    // Levels outside 0..CHAINSAW_LEVEL_MAX-1 are clamped into the position table.
    void SetChainsawLevel(int32_t level, bool useLerp = false);
    // A negative level shows the real one; others are clamped into the position table.
    void UpdateLooks(int32_t level = -1);
    // Called by the owning chainsaw once per frame, at the end of its frame update.
    void UpdateBlade();

    void PlayBladeAnm();
    void StopBladeAnm();
    void AnmRewind();

    // On a freshly made cut-off piece: shows viewLevel levels and throws the piece away.
    void Break(GameDefine::Direction dir, int32_t viewLevel);

    // The throw shared by cut-off pieces and broken-blade debris: up, slightly back and out to
    // the side of the hand, spinning. Two draws from the scene's random generator.
    static void Throw(Rigidbody& body, GameDefine::Direction dir);

    void OnCreate() override;
    void OnStart() override;
    void OnLateUpdate() override;
    void OnRemove() override;

    // Configuration.
    Ref<SceneObject> m_topTrans;
    pool::List<Ref<SceneObject>> m_bodyTrans;  // pooled: blade debris is copied while running
    Ref<SceneObject> m_bladeStartPosTrans;
    Ref<SceneObject> m_bladeEndPosTrans;
    Ref<SceneObject> m_bladeFrontPosTrans;
    Ref<SceneObject> m_bladeCenterPosTrans;
    Ref<SceneObject> m_bladeBackPosTrans;

protected:
    int32_t CalcChainsawLevel(int32_t lengthLevel, int32_t offsetLevel) const
    {
        return offsetLevel + lengthLevel * OFFSET_LEVEL_NUM;
    }
    void SetBladeState(BladeState st);

    int32_t m_lengthLevel = 0;
    int32_t m_offsetLevel = 0;
    std::vector<Ref<Animation>> m_bladeAnm;
    BladeState m_bladeState = BladeState::Default;
    float m_bladeStateSec = 0.0f;
    float m_bladeBreakSec = 0.0f;
    float m_blinkCount = 0.0f;
    // The blade's own copy of its material, made when the warning fade first darkens it (until
    // then the segments draw the shared one, which looks the same), and that shared material.
    std::shared_ptr<Material> m_blinkMaterial;
    std::shared_ptr<Material> m_bladeMaterial;
    Rgba m_blinkDefaultColor;
    float m_bladeLength = 0.0f;
    Ref<LerpController> m_changeChainsawLevelLerp;
    Ref<ComponentWaitTimer> m_changeChainsawLevelTimer;

private:
    void SetupBlinkMaterial();
    void MakeBlinkMaterial();
    void ApplyBlinkColor();
};

} // namespace td
