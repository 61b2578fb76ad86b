/*
 * Compares the runner's state with m_playing each late update and starts or stops the loop only
 * when the two disagree.
 */
#include "gameplay/PartRunnerIdleSound.h"

#include "services/SoundManager.h"

namespace td {

TD_REGISTER_COMPONENT(PartRunnerIdleSound)

void PartRunnerIdleSound::Reflect(TypeBuilder<PartRunnerIdleSound>& t)
{
    t.Field("m_runner", &PartRunnerIdleSound::m_runner);
    t.Field("m_seId", &PartRunnerIdleSound::m_seId);
}

void PartRunnerIdleSound::OnLateUpdate()
{
    SoundManager* sound = SoundManager::Instance();
    if (!sound || !m_runner) return;
    const ObjRunner::State st = m_runner->GetState();
    const bool running = st == ObjRunner::State::OnObject || st == ObjRunner::State::Jumping || st == ObjRunner::State::Hunging;
    if (running && !m_playing) {
        // m_playing is set only if a loop really started; a null result leaves it false, so the
        // next late update tries again.
        m_playing = sound->PlaySELoop(m_seId) != nullptr;
    } else if (!running && m_playing) {
        sound->StopSE(m_seId);
        m_playing = false;
    }
}

void PartRunnerIdleSound::OnRemove()
{
    SoundManager* sound = SoundManager::Instance();
    // Removal in the middle of a run ends the loop here, since no later update would.
    if (sound && m_playing) sound->StopSE(m_seId);
    m_playing = false;
}

} // namespace td
