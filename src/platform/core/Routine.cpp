#include "platform/core/Routine.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/core/Scene.h"
#include "platform/device/Log.h"

namespace td {

TD_REGISTER_COMPONENT(RoutineRunner)

bool Routine::Resume()
{
    if (Done()) return false;
    m_handle.resume();
    if (std::exception_ptr error = std::exchange(m_handle.promise().error, nullptr)) {
        Release();
        std::rethrow_exception(error);
    }
    return !m_handle.done();
}

RoutineRunner* RoutineRunner::Start(Component& owner, Routine routine)
{
    SceneObject& obj = owner.Object();
    if (!obj.IsLive() || !owner.IsAlive() || Scene::IsPendingRemoval(owner)) return nullptr;
    auto* runner = obj.AddComponent<RoutineRunner>();
    runner->m_owner = Ref<Component>(&owner);
    runner->m_routine = std::move(routine);
    Ref<RoutineRunner> alive(runner);
    bool more = false;
    try {
        more = runner->Step();
    } catch (...) {
        runner->Discard(alive);
        throw;
    }
    if (more) return runner;
    runner->Discard(alive);
    return nullptr;
}

void RoutineRunner::Discard(const Ref<RoutineRunner>& self)
{
    // Outside a hook of its own, so a routine over in its first step leaves nothing behind; one the
    // step itself had removed is on its way already.
    if (self && !Scene::IsPendingRemoval(*this)) DestroyImmediate(this);
}

void RoutineRunner::Stop()
{
    m_stopped = true;
    // While a step runs, its routine is held by Step, which drops it once the step is back.
    m_routine = Routine();
    if (!Scene::IsPendingRemoval(*this)) Destroy(this);
}

bool RoutineRunner::Step()
{
    Ref<RoutineRunner> self(this);
    // The step may remove this component or deactivate its object; the routine's frame must not
    // go away under the running step, so it is held here until the step is back.
    Routine running = std::move(m_routine);
    bool more = false;
    try {
        more = running.Resume();
    } catch (...) {
        if (self) m_stopped = true;
        throw;
    }
    if (!self || m_stopped || !more) {
        if (self) m_stopped = true;
        return false;
    }
    m_routine = std::move(running);
    m_resumeAt = Time::GameTime() + static_cast<double>(m_routine.Wait());
    m_stepFrame = Time::FrameCount();
    return true;
}

void RoutineRunner::OnStart()
{
    // A copy of an object carries no routine of its own.
    if (m_routine.Done()) Stop();
}

void RoutineRunner::OnUpdate()
{
    if (m_stopped) return;
    if (!m_owner || Scene::IsPendingRemoval(*m_owner)) {
        Stop();
        return;
    }
    if (Time::FrameCount() == m_stepFrame || Time::GameTime() < m_resumeAt) return;
    Ref<RoutineRunner> self(this);
    // Taken now: the failing step may have removed the object.
    const std::string where = "routine on '" + Object().Name() + "' failed";
    try {
        if (Step()) return;
    } catch (const std::exception& e) {
        EngineLog::Write(where + ": " + e.what());
    } catch (...) {
        EngineLog::Write(where);
    }
    if (self) Stop();
}

} // namespace td
