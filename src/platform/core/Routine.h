#pragma once
// Resumable routines: a function written as a coroutine that runs a step, waits some game time,
// and goes on where it left off. A routine is started on a component of the caller's choice; a
// RoutineRunner beside that component resumes it once its wait is over and removes itself when
// the routine ends.
//
//   Routine Blink(Renderer& r)
//   {
//       for (int i = 0; i < 3; ++i) {
//           r.SetEnabled(!r.Enabled());
//           co_yield WaitForSeconds{0.1f};
//       }
//   }
//   RoutineRunner::Start(*this, Blink(renderer));
//
// The first step runs inside Start. A wait is over in the first frame in which the game time has
// moved on by at least the wait since the step that asked for it, never in that step's own frame.
// A routine stops without running further when its component is removed or its scene object is
// deactivated or removed. Whatever a step throws ends the routine: the first step's error reaches
// the caller of Start; a later step's goes to the engine log, and the frame goes on.

#if __has_include(<coroutine>)
#include <coroutine>
#else
// The web toolchain's C++ library still has coroutines under their draft name; the compiler
// finds them there by itself, and these names let the code below read the same everywhere.
#include <experimental/coroutine>
namespace std {
using experimental::coroutine_handle;
using experimental::suspend_always;
}  // namespace std
#endif
#include <cstdint>
#include <exception>
#include <utility>

#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

struct WaitForSeconds {
    float seconds = 0.0f;
};

class Routine {
public:
    struct promise_type {
        float wait = 0.0f;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        // Nothing runs until the routine is started.
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(WaitForSeconds w) noexcept
        {
            wait = w.seconds;
            return {};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
    Routine& operator=(Routine&& o) noexcept
    {
        if (this != &o) {
            Release();
            m_handle = std::exchange(o.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Release(); }

    // Runs the routine up to its next wait or its end; true while it has more to do. Rethrows
    // what the step threw, after which the routine counts as ended.
    bool Resume();
    bool Done() const { return !m_handle || m_handle.done(); }
    // The wait the last step asked for, in seconds of game time.
    float Wait() const { return m_handle ? m_handle.promise().wait : 0.0f; }

private:
    explicit Routine(Handle h) : m_handle(h) {}
    void Release()
    {
        if (m_handle) m_handle.destroy();
        m_handle = {};
    }

    Handle m_handle;
};

class RoutineRunner : public Component {
public:
    static void Reflect(TypeBuilder<RoutineRunner>& t) {}

    // Runs the first step at once; null when the routine ended in it (or `owner` is not live).
    static RoutineRunner* Start(Component& owner, Routine routine);

    bool Running() const { return !m_stopped && !m_routine.Done(); }
    void Stop();

    void OnStart() override;
    void OnUpdate() override;
    void OnDisable() override { Stop(); }

private:
    // False when the routine ended or was stopped.
    bool Step();
    void Discard(const Ref<RoutineRunner>& self);

    Ref<Component> m_owner;
    Routine m_routine;
    double m_resumeAt = 0.0;
    int64_t m_stepFrame = 0;
    bool m_stopped = false;
};

} // namespace td
