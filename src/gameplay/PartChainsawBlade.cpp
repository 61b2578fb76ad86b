/*
 * Keeps a blade's level and shapes the blade to match. The level is split into whole body segments
 * and smaller offset steps; AddChainsawLevel and SetChainsawLevel change it, and UpdateLooks turns
 * it into the parts shown, their positions and the measured m_bladeLength. The level shown may lag
 * behind the real one during a slide or a regrowth, without altering it. UpdateBlade is meant for
 * one call a frame: it advances the regrowth and tints the blade through its own copy of the
 * material. Break and Throw turn a blade into debris.
 */
#include "gameplay/PartChainsawBlade.h"

#include <cmath>
#include <cstdlib>

#include "motion/ComponentWaitTimer.h"
#include "motion/LerpController.h"
#include "platform/anim/Animation.h"
#include "platform/core/Scene.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"

namespace td {

TD_REGISTER_COMPONENT(PartChainsawBlade)
TD_REGISTER_ENUM(PartChainsawBlade::BladeState, {"Default", 0}, {"BladeLost", 1}, {"BladeRecovery", 2})

namespace {

Transform* TransOf(const Ref<SceneObject>& obj) { return obj ? &obj->GetTransform() : nullptr; }

void SetActiveIfAny(const Ref<SceneObject>& obj, bool active)
{
    if (obj) obj->SetActive(active);
}

bool IsBladeMaterial(const std::shared_ptr<Material>& m)
{
    return m && m->Name().find("M_Chainsaw_2") != std::string::npos;
}

} // namespace

void PartChainsawBlade::Reflect(TypeBuilder<PartChainsawBlade>& t)
{
    t.Base<ObjBase>();
    t.Field("m_topTrans", &PartChainsawBlade::m_topTrans);
    t.Field("m_bodyTrans", &PartChainsawBlade::m_bodyTrans);
    t.Field("m_bladeStartPosTrans", &PartChainsawBlade::m_bladeStartPosTrans);
    t.Field("m_bladeEndPosTrans", &PartChainsawBlade::m_bladeEndPosTrans);
    t.Field("m_bladeFrontPosTrans", &PartChainsawBlade::m_bladeFrontPosTrans);
    t.Field("m_bladeCenterPosTrans", &PartChainsawBlade::m_bladeCenterPosTrans);
    t.Field("m_bladeBackPosTrans", &PartChainsawBlade::m_bladeBackPosTrans);
}

Transform* PartChainsawBlade::TopTrans() const { return TransOf(m_topTrans); }
Transform* PartChainsawBlade::BladeStartPosTrans() const { return TransOf(m_bladeStartPosTrans); }
Transform* PartChainsawBlade::BladeEndPosTrans() const { return TransOf(m_bladeEndPosTrans); }
Transform* PartChainsawBlade::BladeFrontPosTrans() const { return TransOf(m_bladeFrontPosTrans); }
Transform* PartChainsawBlade::BladeCenterPosTrans() const { return TransOf(m_bladeCenterPosTrans); }
Transform* PartChainsawBlade::BladeBackPosTrans() const { return TransOf(m_bladeBackPosTrans); }

void PartChainsawBlade::OnCreate()
{
    ObjBase::OnCreate();
    m_lengthLevel = 0;
    m_offsetLevel = 0;
    m_bladeAnm.clear();
    for (Animation* a : GetComponentsInChildren<Animation>(true)) m_bladeAnm.emplace_back(a);
}

void PartChainsawBlade::OnStart()
{
    m_bladeBreakSec = 0.0f;
    SetupBlinkMaterial();
}

void PartChainsawBlade::OnLateUpdate() { m_stateSec += Time::DeltaTime(); }

void PartChainsawBlade::OnRemove()
{
    m_blinkMaterial.reset();
    m_bladeMaterial.reset();
}

// Restarts the clock even when the state is unchanged, so calling it during a regrowth begins the
// wait again.
void PartChainsawBlade::SetBladeState(BladeState st)
{
    m_bladeState = st;
    m_bladeStateSec = 0.0f;
}

// Works one step at a time so that an offset carries into the next segment and a removal borrows
// from it. Steps beyond either end are ignored, so removing 5 from level 3 leaves 0 and the state
// becomes BladeLost.
void PartChainsawBlade::AddChainsawLevel(int32_t add, bool updateLooks)
{
    for (int32_t i = 0, n = std::abs(add); i < n; ++i) {
        if (add > 0) {
            // Adding stops at the last body segment with its half step in: level 24.
            if (m_lengthLevel < LENGTH_LEVEL_NUM - 1) {
                if (++m_offsetLevel >= OFFSET_LEVEL_NUM) {
                    ++m_lengthLevel;
                    m_offsetLevel = 0;
                }
            }
        } else if (m_lengthLevel > 0 || m_offsetLevel >= 1) {
            if (--m_offsetLevel < 0) {
                --m_lengthLevel;
                m_offsetLevel = OFFSET_LEVEL_NUM - 1;
            }
        }
    }
    SetBladeState(m_offsetLevel > 0 || m_lengthLevel > 0 ? BladeState::Default : BladeState::BladeLost);
    if (updateLooks) UpdateLooks(-1);
}

void PartChainsawBlade::SetChainsawLevel(int32_t level, bool useLerp)
{
    const int32_t oldLevel = GetChainsawLevel();
    level = Mathf::Clamp(level, 0, CHAINSAW_LEVEL_MAX - 1);
    m_lengthLevel = level / OFFSET_LEVEL_NUM;
    m_offsetLevel = level % OFFSET_LEVEL_NUM;
    // The new length is measured at once, so the cut test works with the new blade while the
    // looks still catch up.
    UpdateLooks(-1);
    if (!useLerp) return;
    // Puts the old looks back until the slide begins. A level of 0 or more never remeasures the
    // blade, so the length taken above stands.
    UpdateLooks(oldLevel);

    // A change still waiting or sliding is cancelled first, or it would go on drawing its own
    // levels over this one.
    if (m_changeChainsawLevelTimer) DestroyImmediate(m_changeChainsawLevelTimer.Get());
    m_changeChainsawLevelTimer.Reset();
    if (m_changeChainsawLevelLerp) DestroyImmediate(m_changeChainsawLevelLerp.Get());
    m_changeChainsawLevelLerp.Reset();

    Ref<PartChainsawBlade> self(this);
    // The old looks hold for 0.2 s, then slide for another 0.2 s. From 7 to 4, a value of 5.5 is
    // cut to 5 and drawn as that level; completion draws the real level.
    m_changeChainsawLevelTimer = ComponentWaitTimer::Add(Object(), 0.2f, ComponentWaitTimer::Proc([self, oldLevel, level] {
        if (!self) return;
        LerpController::ProcFloat proc = [self](float value, bool complete) {
            if (!self) return;
            if (!complete) {
                self->UpdateLooks(static_cast<int32_t>(value));
                return;
            }
            self->m_changeChainsawLevelLerp.Reset();
            self->UpdateLooks(-1);
        };
        self->m_changeChainsawLevelLerp = LerpController::Play(self->Object(), static_cast<float>(oldLevel),
                                                               static_cast<float>(level), 0.2f, std::move(proc));
    }));
}

// A negative level draws the real one and measures it; any other is only a picture, clamped to the
// table, and leaves the stored level and length as they are.
void PartChainsawBlade::UpdateLooks(int32_t level)
{
    const bool showReal = level < 0;
    int32_t L = m_lengthLevel;
    int32_t O = m_offsetLevel;
    if (!showReal) {
        level = Mathf::Clamp(level, 0, CHAINSAW_LEVEL_MAX - 1);
        L = level / OFFSET_LEVEL_NUM;
        O = level % OFFSET_LEVEL_NUM;
    }
    // The real level of a blade set directly is already inside the table; this keeps a
    // hand-edited one from reading past it.
    L = Mathf::Clamp(L, 0, LENGTH_LEVEL_NUM - 1);

    if (m_bladeState == BladeState::BladeLost || (O == 0 && L == 0)) {
        SetActiveIfAny(m_topTrans, false);
        for (auto& body : m_bodyTrans) SetActiveIfAny(body, false);
        return;
    }

    if (m_topTrans) {
        const float top = LENGTH_LEVEL_POS[static_cast<size_t>(L)] + static_cast<float>(O + 1) * BLADE_OFFSET;
        m_topTrans->GetTransform().SetLocalPosition(Vec3(0.0f, top, 0.0f));
        m_topTrans->SetActive(true);
    }
    for (size_t i = 0; i < m_bodyTrans.size(); ++i) {
        auto& body = m_bodyTrans[i];
        if (!body) continue;
        const int32_t idx = static_cast<int32_t>(i);
        // Segments beyond the position table have no place on the blade.
        if (idx >= LENGTH_LEVEL_NUM) {
            body->SetActive(false);
            continue;
        }
        body->SetActive(idx <= L);
        float y = LENGTH_LEVEL_POS[i];
        // Without the half step the last segment is pulled in, so the top cap closes the blade.
        if (O == 0 && idx == L) y -= BLADE_OFFSET;
        body->GetTransform().SetLocalPosition(Vec3(0.0f, y, 0.0f));
    }

    if (showReal && m_bladeEndPosTrans && m_bladeStartPosTrans)
        m_bladeLength = std::fabs(m_bladeEndPosTrans->GetTransform().Position().x -
                                  m_bladeStartPosTrans->GetTransform().Position().x);
    PlayBladeAnm();
}

void PartChainsawBlade::UpdateBlade()
{
    // Nothing regrows for the first 6 frames, then the shown level climbs from 0 to the default
    // over the next 9. At 10.5 frames it is half the default; only the looks change, the stored
    // level is not touched here.
    if (m_bladeState == BladeState::BladeRecovery && m_bladeStateSec > 6.0f * FRAME_SEC) {
        const float grow = (m_bladeStateSec - 6.0f * FRAME_SEC) / (9.0f * FRAME_SEC) *
                           static_cast<float>(CHAINSAW_LEVEL_DEFAULT);
        // Halves go to the even level, as the regrowth timings expect.
        const int32_t shown = static_cast<int32_t>(std::nearbyint(grow));
        if (shown >= CHAINSAW_LEVEL_DEFAULT) {
            SetBladeState(BladeState::Default);
            UpdateLooks(-1);
        } else {
            UpdateLooks(shown);
        }
    }
    ApplyBlinkColor();
    m_bladeStateSec += Time::DeltaTime();
}

// Each animation is rewound before it plays, so newly shown segments run in step with the rest.
void PartChainsawBlade::PlayBladeAnm()
{
    for (auto& a : m_bladeAnm) {
        if (!a) continue;
        a->Rewind();
        a->Play();
    }
}

void PartChainsawBlade::StopBladeAnm()
{
    for (auto& a : m_bladeAnm)
        if (a) a->Stop();
}

void PartChainsawBlade::AnmRewind()
{
    for (auto& a : m_bladeAnm)
        if (a) a->Rewind();
}

// Turns this very object into debris. The level is set without a slide, so the shape is final
// before the body is thrown.
void PartChainsawBlade::Break(GameDefine::Direction dir, int32_t viewLevel)
{
    SetChainsawLevel(viewLevel, false);
    Rigidbody* body = Object().AddComponent<Rigidbody>();
    body->SetKinematic(false);
    Throw(*body, dir);
    ComponentWaitTimer::Add(Object(), 4.0f, ComponentWaitTimer::ProcObj([](SceneObject& o) { o.SetActive(false); }));
}

void PartChainsawBlade::Throw(Rigidbody& body, GameDefine::Direction dir)
{
    // Two separate draws. To the right, x lies between 0.3 and 0.75 and y between 0.4 and 1,
    // before the factor of 2.5; to the left only the sign of x changes. The torque's z part
    // follows that sign, so the spin matches the side.
    const float a = Random::Range(0.2f, 0.5f);
    const float b = Random::Range(0.2f, 0.5f);
    const float s = dir == GameDefine::Direction::Right ? 1.5f : -1.5f;
    const Vec3 v(b * s, 2.0f * a, -0.5f);
    body.AddForce(v * 2.5f, ForceMode::Impulse);
    const Vec3 n = v.Normalized();
    body.AddTorque(Vec3(10.0f, 0.0f, 9.0f * n.x), ForceMode::Impulse);
}

// Takes the first blade material found under the top part; returning false ends the search. With
// none found m_bladeMaterial stays null and ApplyBlinkColor does nothing.
void PartChainsawBlade::SetupBlinkMaterial()
{
    m_blinkMaterial.reset();
    m_bladeMaterial.reset();
    if (!m_topTrans) return;
    m_topTrans->ForEachComponentInChildren<MeshRenderer>(false, [this](MeshRenderer& r) {
        auto shared = r.SharedMaterial();
        if (!IsBladeMaterial(shared)) return true;
        m_blinkDefaultColor = shared->Color();
        m_bladeMaterial = std::move(shared);
        return false;
    });
}

// A copy drawn in the default colour looks like the shared material, so the copy waits for the
// first colour that differs: a blade copied into a running stage (the pieces a hazard cuts off)
// takes nothing from the heap for a fade it never shows.
void PartChainsawBlade::MakeBlinkMaterial()
{
    // The tint goes on a copy because the shared material would recolour everything else drawn
    // with it. Only this blade's own renderers are switched over.
    m_blinkMaterial = m_bladeMaterial->Clone("BlinkMaterial");
    auto swap = [this](const Ref<SceneObject>& part) {
        if (!part) return;
        part->ForEachComponentInChildren<MeshRenderer>(true, [this](MeshRenderer& r) {
            if (IsBladeMaterial(r.SharedMaterial())) r.SetSharedMaterial(m_blinkMaterial);
            return true;
        });
    };
    for (auto& body : m_bodyTrans) swap(body);
    swap(m_topTrans);
}

void PartChainsawBlade::ApplyBlinkColor()
{
    if (!m_bladeMaterial) return;
    // No tint up to the warning time W, then a fade to dark gray over another W: halfway at 1.5 W,
    // full at 2 W. Once the time drops back, the default colour is restored on the copy, which is
    // kept for the next fade.
    if (m_bladeBreakSec > BLADE_BREAK_WARNING) {
        if (!m_blinkMaterial) MakeBlinkMaterial();
        m_blinkMaterial->SetColor(Rgba::Lerp(m_blinkDefaultColor, COLOR_DARK_GRAY,
                                             (m_bladeBreakSec - BLADE_BREAK_WARNING) / BLADE_BREAK_WARNING));
    } else if (m_blinkMaterial) {
        m_blinkMaterial->SetColor(m_blinkDefaultColor);
    }
}

} // namespace td
