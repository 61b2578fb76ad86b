#pragma once
// Event-driven state machine over a context object. The scene manager runs one over the scenes,
// and every scene runs one over its own states. States are classes; the machine makes and owns one
// instance of each, so a state that is left and entered again keeps its fields.
//
// One step (Update), called once per frame by the owner:
//   - first step: the start state becomes current and its entry hook runs;
//   - later steps: the per-step hook runs unless a transition is already pending;
//   - then, while a transition is pending: exit hook of the current state, the pending state
//     becomes current, its entry hook runs. Events accepted by a hook therefore take effect within
//     the same step, and entry hooks may chain.
// SendEvent only records the pending state; the first accepted event wins until it is carried out.
// A transition from a state to itself is never taken ("re-transition is not allowed"): registering
// one is an error, and an any-state transition that leads to the current state ignores the event.
// PopState may return to the current state, though: the stack says so explicitly.
//
// Misuse throws StateMachineError. Anything else a hook throws goes to that state's OnError,
// which rethrows by default, so it reaches the caller of Update; the machine stays steppable and a
// pending transition stays pending. Misuse errors skip OnError so that no state can hide them.
//
// Main thread only: there is no locking. The thread of the running step is kept only to tell a
// re-entrant step from a step on another thread in the error text.

#include <cstddef>
#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/core/TypeName.h"

namespace td {

class StateMachineError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <class TContext, class TEvent = int>
class StateMachine;

template <class TContext, class TEvent = int>
class State {
public:
    using MachineType = StateMachine<TContext, TEvent>;

    State() = default;
    // The machine holds the only instance and wires it to itself; a copy would be wired to nothing.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    virtual ~State() = default;

    // Slot order is part of the contract with the scene base class: entry, per-step, exit, then
    // error hook, event guard, pop guard.
    virtual void Enter() {}
    virtual void Update() {}
    virtual void Exit() {}
    // Receives what one of this state's hooks threw. Returning swallows it and the step goes on as
    // if the hook had returned.
    virtual void OnError(std::exception_ptr error) { std::rethrow_exception(error); }
    // True refuses an event that this state would otherwise take.
    virtual bool GuardEvent(TEvent event) { return false; }
    // True refuses a pop while this state is current.
    virtual bool GuardPop() { return false; }

    MachineType& Machine() const
    {
        RequireWired();
        return *m_machine;
    }
    TContext& Context() const
    {
        RequireWired();
        return *m_context;
    }

private:
    friend MachineType;

    void RequireWired() const
    {
        // Only reachable from a constructor: the machine wires every state right after making it.
        if (!m_machine)
            throw StateMachineError("td::StateMachine: state " + ShortTypeName(typeid(*this)) +
                                    " reached its machine before the machine wired it (from its constructor?)");
    }

    MachineType* m_machine = nullptr;
    TContext* m_context = nullptr;
};

template <class TContext, class TEvent>
class StateMachine {
public:
    using StateType = State<TContext, TEvent>;

    // A cycle of entry hooks that keep sending events would otherwise never let the step end.
    static constexpr int MAX_CHAINED_TRANSITIONS = 1000;

    explicit StateMachine(TContext& context) : m_context(&context) {}
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    template <class From, class To>
    void AddTransition(TEvent event)
    {
        RequireStateClass<From>();
        RequireStateClass<To>();
        if (m_running)
            Fail("transition " + TypeName<From>() + " -> " + TypeName<To>() + " on event " + EventText(event) +
                 " added after the first step");
        if constexpr (std::is_same_v<From, To>)
            Fail("transition " + TypeName<From>() + " -> " + TypeName<To>() + " on event " + EventText(event) +
                 " leads from the state to itself; re-transition is not allowed");
        RequireUniqueName<From>();
        RequireUniqueName<To>();
        if (TypeName<From>() == TypeName<To>())
            Fail("two different state classes named " + TypeName<To>() + " in one machine");
        if (Entry* from = FindEntry(typeid(From)))
            if (Entry* known = FindTarget(from->transitions, event))
                Fail("transition from " + TypeName<From>() + " on event " + EventText(event) +
                     " registered twice (to " + *known->name + ", then to " + TypeName<To>() + ")");
        Entry& from = Obtain<From>();
        Entry& to = Obtain<To>();
        from.transitions.emplace_back(event, &to);
    }

    template <class To>
    void AddAnyTransition(TEvent event)
    {
        RequireStateClass<To>();
        if (m_running)
            Fail("any-state transition -> " + TypeName<To>() + " on event " + EventText(event) +
                 " added after the first step");
        RequireUniqueName<To>();
        if (Entry* known = FindTarget(m_anyTransitions, event))
            Fail("any-state transition on event " + EventText(event) + " registered twice (to " + *known->name +
                 ", then to " + TypeName<To>() + ")");
        m_anyTransitions.emplace_back(event, &Obtain<To>());
    }

    // Setting it again before the first step replaces the earlier choice.
    template <class T>
    void SetStartState()
    {
        RequireStateClass<T>();
        if (m_running) Fail("start state " + TypeName<T>() + " set after the first step");
        RequireUniqueName<T>();
        m_start = &Obtain<T>();
    }

    // True when accepted. Accepting only records the next state; no hook runs here.
    bool SendEvent(TEvent event)
    {
        if (!m_running) Fail("event " + EventText(event) + " sent before the first step");
        if (m_inExit)
            Fail("event " + EventText(event) + " sent while " + *m_current->name + " runs its exit hook");
        if (m_pending) return false;
        Entry* to = FindTarget(m_current->transitions, event);
        if (!to) to = FindTarget(m_anyTransitions, event);
        if (!to || to == m_current) return false;
        if (m_current->state->GuardEvent(event)) return false;
        m_pending = to;
        return true;
    }

    void Update()
    {
        if (m_inStep) {
            const std::string where = m_current ? " (current state " + *m_current->name + ")" : std::string();
            if (m_stepThread == std::this_thread::get_id())
                Fail("Update called from inside a hook of the same machine" + where);
            Fail("Update called from another thread while a step of this machine runs" + where);
        }
        if (!m_running && !m_start) Fail("first Update with no start state set");

        StepScope scope(*this);
        if (!m_running) {
            m_running = true;
            m_current = m_start;
            Run(*m_current, &StateType::Enter);
        } else if (!m_pending) {
            Run(*m_current, &StateType::Update);
        }
        for (int chained = 0; m_pending; ++chained) {
            if (chained == MAX_CHAINED_TRANSITIONS)
                Fail("more than " + std::to_string(MAX_CHAINED_TRANSITIONS) + " transitions chained in one step (at " +
                     *m_current->name + " -> " + *m_pending->name + "): hooks keep sending events in a cycle");
            // The pending state stays recorded through the exit hook: a pop there must not replace it,
            // and if the hook throws, the next step tries the transition again.
            m_inExit = true;
            Run(*m_current, &StateType::Exit);
            m_inExit = false;
            m_current = std::exchange(m_pending, nullptr);
            Run(*m_current, &StateType::Enter);
        }
    }

    void PushState()
    {
        if (!m_current) Fail("PushState before the first step: there is no current state to push");
        m_stack.push_back(m_current);
    }

    // True when the top of the stack became the pending state.
    bool PopState()
    {
        if (m_stack.empty() || m_pending) return false;
        if (m_current->state->GuardPop()) return false;
        m_pending = m_stack.back();
        m_stack.pop_back();
        return true;
    }

    std::size_t StackDepth() const { return m_stack.size(); }

    const std::string& CurrentStateName() const
    {
        static const std::string none;
        return m_current ? *m_current->name : none;
    }

    StateType* CurrentState() const { return m_current ? m_current->state.get() : nullptr; }

    template <class T>
    T* GetState() const
    {
        RequireStateClass<T>();
        Entry* entry = FindEntry(typeid(T));
        return entry ? dynamic_cast<T*>(entry->state.get()) : nullptr;
    }

    StateType* GetStateByName(const std::string& name) const
    {
        for (const auto& entry : m_entries)
            if (*entry->name == name) return entry->state.get();
        return nullptr;
    }

    // True from the first step on.
    bool Running() const { return m_running; }

    TContext& Context() const { return *m_context; }

private:
    struct Entry {
        std::type_index type;
        const std::string* name;
        std::unique_ptr<StateType> state;
        std::vector<std::pair<TEvent, Entry*>> transitions;
    };

    // Clears the step flags however the step ends, so a throwing hook cannot leave the machine stuck.
    class StepScope {
    public:
        explicit StepScope(StateMachine& machine) : m_machine(machine)
        {
            m_machine.m_inStep = true;
            m_machine.m_stepThread = std::this_thread::get_id();
        }
        ~StepScope()
        {
            m_machine.m_inStep = false;
            m_machine.m_inExit = false;
        }
        StepScope(const StepScope&) = delete;
        StepScope& operator=(const StepScope&) = delete;

    private:
        StateMachine& m_machine;
    };

    template <class T>
    static void RequireStateClass()
    {
        static_assert(std::is_base_of_v<StateType, T>, "states derive from td::State<TContext, TEvent> of this machine");
    }

    [[noreturn]] static void Fail(const std::string& what) { throw StateMachineError("td::StateMachine: " + what); }

    static std::string EventText(const TEvent& event)
    {
        if constexpr (std::is_enum_v<TEvent>) {
            return std::to_string(static_cast<long long>(event));
        } else if constexpr (std::is_integral_v<TEvent>) {
            return std::to_string(event);
        } else if constexpr (requires(std::ostream& os) { os << event; }) {
            std::ostringstream text;
            text << event;
            return text.str();
        } else {
            return "(unprintable)";
        }
    }

    Entry* FindEntry(const std::type_info& type) const
    {
        for (const auto& entry : m_entries)
            if (entry->type == std::type_index(type)) return entry.get();
        return nullptr;
    }

    static Entry* FindTarget(const std::vector<std::pair<TEvent, Entry*>>& table, const TEvent& event)
    {
        for (const auto& [key, target] : table)
            if (key == event) return target;
        return nullptr;
    }

    // Lookups by name and the current state name would be ambiguous otherwise.
    template <class T>
    void RequireUniqueName() const
    {
        if (FindEntry(typeid(T))) return;
        for (const auto& entry : m_entries)
            if (*entry->name == TypeName<T>())
                Fail("two different state classes named " + TypeName<T>() + " in one machine");
    }

    template <class T>
    Entry& Obtain()
    {
        if (Entry* known = FindEntry(typeid(T))) return *known;
        std::unique_ptr<StateType> state = std::make_unique<T>();
        state->m_machine = this;
        state->m_context = m_context;
        m_entries.push_back(std::make_unique<Entry>(Entry{typeid(T), &TypeName<T>(), std::move(state), {}}));
        return *m_entries.back();
    }

    void Run(Entry& entry, void (StateType::*hook)())
    {
        try {
            (entry.state.get()->*hook)();
        } catch (const StateMachineError&) {
            throw;
        } catch (...) {
            entry.state->OnError(std::current_exception());
        }
    }

    TContext* m_context;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<std::pair<TEvent, Entry*>> m_anyTransitions;
    std::vector<Entry*> m_stack;
    Entry* m_start = nullptr;
    Entry* m_current = nullptr;
    Entry* m_pending = nullptr;
    bool m_running = false;
    bool m_inStep = false;
    bool m_inExit = false;
    std::thread::id m_stepThread;
};

} // namespace td
