/*
 * Pins down the contract of StateMachine by running small state classes whose hooks log
 * "State.Hook" into a shared Ctx. The first Update enters the start state, and later ones run the
 * current state's Update hook or carry out a pending transition by calling Exit and then Enter.
 * SendEvent and PopState only record a transition, and further tests cover guards, the state
 * stack, exceptions thrown from hooks and the errors raised for misuse. The last part nests one
 * machine inside the states of another, so a single outer step can drive both.
 */
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fsm/StateMachine.h"

using namespace td;

namespace {

using Log = std::vector<std::string>;

// Declared ahead because the machine type names Ctx, while the actions stored in Ctx take a
// machine.
struct Ctx;
using Machine = StateMachine<Ctx>;

// Hooks log "<State>.<Hook>"; a test scripts what a hook does by that key.
struct Ctx {
    Log log;
    std::map<std::string, std::function<void(Machine&)>> actions;

    // A second call with the same key replaces the first action. An action stays in place and runs
    // each time its hook does, until it is replaced or cleared.
    void On(const std::string& key, std::function<void(Machine&)> action) { actions[key] = std::move(action); }
};

struct Rec : State<Ctx> {
    void Enter() override { Hook("Enter"); }
    void Update() override { Hook("Update"); }
    void Exit() override { Hook("Exit"); }

    // Logs first and then runs the scripted action, so the hook's entry is there even if the
    // action throws, and anything the action logs comes after it.
    void Hook(const char* hook)
    {
        // typeid on a polymorphic object gives its actual class, so the empty structs derived from
        // Rec log under their own names.
        const std::string key = ShortTypeName(typeid(*this)) + "." + hook;
        Context().log.push_back(key);
        auto it = Context().actions.find(key);
        if (it != Context().actions.end()) it->second(Machine());
    }
};

struct A : Rec {};
struct B : Rec {};
struct C : Rec {};
// Derives from another state class, to show that lookups go by the exact class and not by what a
// state inherits from.
struct DerivedA : A {};

// A plain enum, so its values convert to the int events this machine uses. UNKNOWN never gets a
// transition in these tests.
enum Ev { E1 = 1, E2 = 2, E3 = 3, UNKNOWN = 99 };

// Logs whether an event was taken, so the log shows it in sequence with the hooks.
std::function<void(Machine&)> Send(int event)
{
    return [event](Machine& m) {
        m.Context().log.push_back(std::string(m.SendEvent(event) ? "accepted " : "ignored ") + std::to_string(event));
    };
}

struct FsmTest : ::testing::Test {
    // Declared before the machine, which refers to it: members are built in this order and
    // destroyed in reverse, so the context outlives the machine.
    Ctx ctx;
    Machine m{ctx};

    // A -E1-> B -E2-> C, start A.
    void Chain()
    {
        m.AddTransition<A, B>(E1);
        m.AddTransition<B, C>(E2);
        m.SetStartState<A>();
    }
    // Hands over the log and leaves it empty, so the next check sees only what happened since.
    Log Take() { return std::exchange(ctx.log, {}); }
};

} // namespace

TEST_F(FsmTest, FirstStepEntersStartStateThenStepsRunPerStepHook)
{
    Chain();
    EXPECT_FALSE(m.Running());
    EXPECT_EQ(m.CurrentState(), nullptr);
    EXPECT_EQ(m.CurrentStateName(), "");
    // The first step only enters A and does not run its Update hook. Three steps therefore log one
    // Enter and two Updates.
    m.Update();
    EXPECT_TRUE(m.Running());
    EXPECT_EQ(m.CurrentStateName(), "A");
    EXPECT_EQ(m.CurrentState(), m.GetState<A>());
    m.Update();
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Update", "A.Update"}));
}

TEST_F(FsmTest, MachineOwnsOneInstancePerExactClassFromFirstMention)
{
    m.AddTransition<A, B>(E1);
    // The state object exists as soon as a transition names its class, before any step. Naming the
    // class again must return the same object, so pointers taken here stay good.
    A* a = m.GetState<A>();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(m.GetState<B>(), nullptr);
    EXPECT_EQ(m.GetState<C>(), nullptr);
    EXPECT_EQ(m.GetState<DerivedA>(), nullptr);  // exactly that class, not a base or a derived one
    m.AddTransition<B, A>(E2);
    m.SetStartState<A>();
    EXPECT_EQ(m.GetState<A>(), a);
    EXPECT_EQ(m.GetStateByName("A"), a);
    EXPECT_EQ(m.GetStateByName("C"), nullptr);
    // A state knows its machine and context before the first step has run.
    EXPECT_EQ(&a->Machine(), &m);
    EXPECT_EQ(&a->Context(), &ctx);

    // Shares the context but has its own state objects. It holds both A and DerivedA, as two
    // separate instances.
    Machine other{ctx};
    other.AddAnyTransition<A>(E1);
    other.SetStartState<DerivedA>();
    EXPECT_NE(other.GetState<DerivedA>(), nullptr);
    EXPECT_NE(other.GetState<A>(), nullptr);
    EXPECT_NE(static_cast<State<Ctx>*>(other.GetState<A>()), other.GetState<DerivedA>());
}

namespace {
struct Counting : State<Ctx> {
    int entries = 0;
    void Enter() override { ++entries; }
};
} // namespace

TEST_F(FsmTest, StateKeepsItsFieldsBetweenVisits)
{
    m.AddTransition<Counting, A>(E1);
    m.AddTransition<A, Counting>(E2);
    m.SetStartState<Counting>();
    Counting* counting = m.GetState<Counting>();
    m.Update();
    // An event takes effect only in the step after it, so each change needs its own Update. The
    // first entry plus three returns make 4 entries.
    for (int i = 0; i < 3; ++i) {
        m.SendEvent(E1);
        m.Update();
        m.SendEvent(E2);
        m.Update();
    }
    EXPECT_EQ(m.GetState<Counting>(), counting);
    EXPECT_EQ(counting->entries, 4);
}

TEST_F(FsmTest, AcceptingRunsNoHookAndPendingTransitionSkipsPerStepHook)
{
    Chain();
    m.Update();
    Take();
    // Accepting only records the transition: A stays current and no hook runs until the next step.
    EXPECT_TRUE(m.SendEvent(E1));
    EXPECT_EQ(Take(), Log{});
    EXPECT_EQ(m.CurrentStateName(), "A");
    // With a transition pending at the start of the step, A's Update hook is skipped. B's Update
    // hook has to wait for the following step.
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Exit", "B.Enter"}));
    m.Update();
    EXPECT_EQ(Take(), (Log{"B.Update"}));
}

TEST_F(FsmTest, UnknownEventIsIgnored)
{
    Chain();
    m.Update();
    EXPECT_FALSE(m.SendEvent(UNKNOWN));
    EXPECT_FALSE(m.SendEvent(E2));  // B's event, not A's
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Update"}));
    EXPECT_EQ(m.CurrentStateName(), "A");
}

TEST_F(FsmTest, FirstAcceptedEventWinsUntilCarriedOut)
{
    m.AddTransition<A, B>(E1);
    m.AddTransition<A, C>(E2);
    m.SetStartState<A>();
    m.Update();
    EXPECT_FALSE(m.SendEvent(UNKNOWN));  // an ignored event does not block a later one
    // E2 is now pending, so every further event is refused, even a repeat of E2 itself. E1 would
    // have been valid for A but came too late.
    EXPECT_TRUE(m.SendEvent(E2));
    EXPECT_FALSE(m.SendEvent(E1));
    EXPECT_FALSE(m.SendEvent(E2));
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "C");
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Exit", "C.Enter"}));
}

TEST_F(FsmTest, EventFromPerStepHookTakesEffectInTheSameStep)
{
    Chain();
    // The transition is carried out only after the hook has returned, so the hook still finishes
    // in A, but it happens within that same step.
    ctx.On("A.Update", [](Machine& mm) {
        Send(E1)(mm);
        Send(E1)(mm);  // the hook goes on after sending; the second one finds a transition pending
    });
    m.Update();
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Update", "accepted 1", "ignored 1", "A.Exit", "B.Enter"}));
    m.Update();
    EXPECT_EQ(Take(), (Log{"B.Update"}));
}

TEST_F(FsmTest, EventsFromEntryHooksChainWithinOneStep)
{
    Chain();
    ctx.On("A.Enter", Send(E1));  // also on the very first step
    ctx.On("B.Enter", Send(E2));
    // One call goes from A through B to C, because an event sent from an Enter hook is carried out
    // before the step ends. No Update hook runs on the way.
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Enter", "accepted 1", "A.Exit", "B.Enter", "accepted 2", "B.Exit", "C.Enter"}));
    EXPECT_EQ(m.CurrentStateName(), "C");
}

TEST_F(FsmTest, AnyStateTransitionIsConsultedOnlyWithoutOwnEntry)
{
    m.AddTransition<A, B>(E1);
    m.AddAnyTransition<C>(E1);
    m.AddAnyTransition<A>(E2);
    m.SetStartState<A>();
    m.Update();
    EXPECT_TRUE(m.SendEvent(E1));  // A's own entry beats the any-state one
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "B");
    // B has no entry of its own for E1, so the any-state transition applies and leads to C.
    EXPECT_TRUE(m.SendEvent(E1));
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "C");
    EXPECT_FALSE(m.SendEvent(E1));  // re-transition into the current state is not taken
    // As the last event was refused, nothing is pending and this is an ordinary step, hence
    // "C.Update" at the end of the log.
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Exit", "B.Enter", "B.Exit", "C.Enter", "C.Update"}));
    EXPECT_TRUE(m.SendEvent(E2));
}

// The scene's excursion state: one step after it is entered it returns to the pushed state.
namespace {
struct Idle : Rec {};
struct AppExit : Rec {
    void Update() override
    {
        // Logs the hook before popping, so "AppExit.Update" comes ahead of "popped".
        Rec::Update();
        Context().log.push_back(Machine().PopState() ? "popped" : "not popped");
    }
};
} // namespace

TEST_F(FsmTest, PushThenPopReturnsToPushedStateAndRunsItsEntryAgain)
{
    m.AddTransition<Idle, AppExit>(E2);
    m.SetStartState<Idle>();
    m.Update();
    // Remembers Idle without leaving it or running a hook. It is the event sent next that changes
    // the state.
    m.PushState();
    EXPECT_EQ(m.StackDepth(), 1u);
    EXPECT_TRUE(m.SendEvent(E2));
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "AppExit");
    // The pop is asked for in AppExit's Update hook and carried out in the same step. Idle is
    // entered anew, so its Enter hook runs a second time.
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "Idle");
    EXPECT_EQ(m.StackDepth(), 0u);
    EXPECT_EQ(Take(), (Log{"Idle.Enter", "Idle.Exit", "AppExit.Enter", "AppExit.Update", "popped", "AppExit.Exit",
                           "Idle.Enter"}));
    m.Update();
    EXPECT_EQ(Take(), (Log{"Idle.Update"}));
}

namespace {
struct PopGuarded : Rec {
    // Returning true refuses the pop; false would let it through.
    bool GuardPop() override { return true; }
};
} // namespace

TEST_F(FsmTest, PopDoesNothingOnEmptyStackPendingTransitionOrGuard)
{
    m.AddTransition<A, B>(E1);
    m.AddTransition<B, PopGuarded>(E1);
    m.SetStartState<A>();
    EXPECT_FALSE(m.PopState());  // before the first step the stack is empty
    m.Update();
    EXPECT_FALSE(m.PopState());

    m.PushState();
    EXPECT_TRUE(m.SendEvent(E1));
    // A refused pop leaves the stack alone, so the pushed state can still be returned to later.
    EXPECT_FALSE(m.PopState());  // the event came first
    EXPECT_EQ(m.StackDepth(), 1u);
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "B");

    // An accepted pop takes the entry off the stack at once, although the change of state waits
    // for the next step. Until then it blocks events just as an accepted event does.
    EXPECT_TRUE(m.PopState());
    EXPECT_FALSE(m.SendEvent(E1));  // and now the pop came first
    EXPECT_EQ(m.StackDepth(), 0u);
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "A");

    // Pushes A and moves on through B to PopGuarded. The stack is not empty and nothing is
    // pending, so only the guard can be the reason for the refusal.
    m.PushState();
    m.SendEvent(E1);
    m.Update();
    m.SendEvent(E1);
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "PopGuarded");
    EXPECT_FALSE(m.PopState());
    EXPECT_EQ(m.StackDepth(), 1u);
}

TEST_F(FsmTest, PopInExitHookCannotReplaceTheTransitionUnderWay)
{
    Chain();
    m.Update();
    m.PushState();
    // When A.Exit runs, the change to B is already under way. The pop is refused and the pushed
    // entry stays on the stack.
    ctx.On("A.Exit", [](Machine& mm) { mm.Context().log.push_back(mm.PopState() ? "popped" : "not popped"); });
    m.SendEvent(E1);
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Exit", "not popped", "B.Enter"}));
    EXPECT_EQ(m.StackDepth(), 1u);
}

namespace {
struct Picky : Rec {
    std::vector<int> asked;
    // Returning true refuses the event. Each question is recorded, so the test can tell when the
    // guard was consulted and not only what came of it.
    bool GuardEvent(int event) override
    {
        asked.push_back(event);
        return event == E2;
    }
};
} // namespace

TEST_F(FsmTest, EventGuardRefusesEventsTheStateWouldTake)
{
    m.AddTransition<Picky, A>(E1);
    m.AddTransition<Picky, B>(E2);
    m.SetStartState<Picky>();
    m.Update();
    EXPECT_FALSE(m.SendEvent(E2));
    EXPECT_FALSE(m.SendEvent(UNKNOWN));
    EXPECT_TRUE(m.SendEvent(E1));
    EXPECT_FALSE(m.SendEvent(E2));
    // The guard is asked only when the event has a transition and nothing is pending. UNKNOWN
    // never reached it, nor did the second E2, which came after E1 had been accepted.
    EXPECT_EQ(m.GetState<Picky>()->asked, (std::vector<int>{E2, E1}));
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "A");
}

TEST_F(FsmTest, HookExceptionReachesCallerAndMachineStaysUsable)
{
    Chain();
    bool fail = true;
    // Sends the event before throwing, to show that a transition accepted earlier survives the
    // exception. The flag is captured by reference, so the test can switch the failure off later.
    ctx.On("A.Update", [&fail](Machine& mm) {
        mm.SendEvent(E1);
        if (fail) throw std::runtime_error("boom in A");
    });
    ctx.On("B.Exit", [&fail](Machine&) {
        if (fail) throw std::runtime_error("boom in B exit");
    });
    m.Update();
    EXPECT_THROW(m.Update(), std::runtime_error);
    EXPECT_EQ(m.CurrentStateName(), "A");
    fail = false;
    // The pending transition is carried out without running A's Update hook again, so "A.Update"
    // appears once in the log.
    m.Update();  // not taken for a re-entrant step; the event sent before the throw is still pending
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Update", "A.Exit", "B.Enter"}));

    fail = true;
    EXPECT_TRUE(m.SendEvent(E2));
    // The exception leaves the Exit hook before the change is made, so B stays current. The next
    // step tries again and runs the hook a second time, which gives two "B.Exit" entries.
    EXPECT_THROW(m.Update(), std::runtime_error);
    EXPECT_EQ(m.CurrentStateName(), "B");
    EXPECT_FALSE(m.SendEvent(E2));  // the transition to C is still pending
    fail = false;
    m.Update();
    EXPECT_EQ(Take(), (Log{"B.Exit", "B.Exit", "C.Enter"}));
}

TEST_F(FsmTest, EntryHookExceptionLeavesTheNewStateCurrent)
{
    Chain();
    ctx.On("B.Enter", [](Machine&) { throw std::runtime_error("boom"); });
    m.Update();
    m.SendEvent(E1);
    // B counts as current before its Enter hook runs. The failed entry is not repeated, so the
    // next step goes straight to "B.Update".
    EXPECT_THROW(m.Update(), std::runtime_error);
    EXPECT_EQ(m.CurrentStateName(), "B");
    ctx.actions.clear();
    m.Update();
    EXPECT_EQ(Take(), (Log{"A.Enter", "A.Exit", "B.Enter", "B.Update"}));
}

namespace {
struct Forgiving : Rec {
    // Returning normally swallows the error. An exception_ptr cannot be read directly, so it is
    // rethrown here to get at the message.
    void OnError(std::exception_ptr error) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            Context().log.push_back(std::string("handled ") + e.what());
        }
    }
};
} // namespace

TEST_F(FsmTest, ErrorHookThatSwallowsLetsTheStepGoOn)
{
    m.AddTransition<Forgiving, A>(E1);
    m.SetStartState<Forgiving>();
    ctx.On("Forgiving.Update", [](Machine& mm) {
        // Accepted before the throw. As OnError swallows the exception, the same step goes on to
        // carry out this transition.
        mm.SendEvent(E1);
        throw std::runtime_error("boom");
    });
    m.Update();
    m.Update();
    EXPECT_EQ(Take(), (Log{"Forgiving.Enter", "Forgiving.Update", "handled boom", "Forgiving.Exit", "A.Enter"}));
}

TEST_F(FsmTest, MisuseSkipsTheErrorHook)
{
    m.AddTransition<Forgiving, A>(E1);
    m.SetStartState<Forgiving>();
    // Stepping the machine from within its own hook is misuse. The error goes straight to the
    // caller, so no "handled" entry appears although Forgiving swallows other exceptions.
    ctx.On("Forgiving.Update", [](Machine& mm) { mm.Update(); });
    m.Update();
    EXPECT_THROW(m.Update(), StateMachineError);
    ctx.actions.clear();
    m.Update();
    EXPECT_EQ(Take(), (Log{"Forgiving.Enter", "Forgiving.Update", "Forgiving.Update"}));
}

namespace {
// The two nested classes share the short name StateIn, which would make a lookup by name
// ambiguous.
struct Outer1 {
    struct StateIn : Rec {};
};
struct Outer2 {
    struct StateIn : Rec {};
};
struct EagerState : State<Ctx> {
    // Asks for the machine while the state is still being constructed, which must raise an error.
    EagerState() { Machine(); }
};
} // namespace

TEST(FsmMisuse, RaisesNamedErrors)
{
    // One way of misusing the machine. The act must raise a StateMachineError whose text contains
    // every string in mentions.
    struct Case {
        const char* what;
        std::function<void(Machine&, Ctx&)> act;
        std::vector<std::string> mentions;
    };
    // Brings a machine to the running state A, for the cases that are errors only after the first
    // step.
    auto started = [](Machine& m) {
        m.AddTransition<A, B>(E1);
        m.SetStartState<A>();
        m.Update();
    };
    const std::vector<Case> cases = {
        {"event before the first step",
         [](Machine& m, Ctx&) {
             m.AddTransition<A, B>(E1);
             m.SetStartState<A>();
             m.SendEvent(E1);
         },
         {"event 1", "before the first step"}},
        {"event during an exit hook",
         [&](Machine& m, Ctx& c) {
             started(m);
             // Sending an event from an exit hook raises an error, whereas PopState in the same
             // place merely returns false.
             c.On("A.Exit", [](Machine& mm) { mm.SendEvent(E2); });
             m.SendEvent(E1);
             m.Update();
         },
         {"event 2", "A", "exit hook"}},
        {"duplicate transition",
         [](Machine& m, Ctx&) {
             m.AddTransition<A, B>(E1);
             // The second target differs from the first, and the message has to name both, so the
             // clash can be found from the text alone.
             m.AddTransition<A, C>(E1);
         },
         {"from A", "event 1", "twice", "B", "C"}},
        {"duplicate any-state transition",
         [](Machine& m, Ctx&) {
             m.AddAnyTransition<B>(E1);
             // Even an identical repeat is an error, not a harmless duplicate.
             m.AddAnyTransition<B>(E1);
         },
         {"any-state", "event 1", "twice"}},
        {"transition to itself", [](Machine& m, Ctx&) { m.AddTransition<A, A>(E1); }, {"A -> A", "re-transition"}},
        {"transition after the first step",
         [&](Machine& m, Ctx&) {
             started(m);
             m.AddTransition<B, C>(E2);
         },
         {"B -> C", "after the first step"}},
        {"any-state transition after the first step",
         [&](Machine& m, Ctx&) {
             started(m);
             m.AddAnyTransition<C>(E3);
         },
         {"C", "after the first step"}},
        {"start state after the first step",
         [&](Machine& m, Ctx&) {
             started(m);
             m.SetStartState<B>();
         },
         {"start state B", "after the first step"}},
        {"transition added from the start state's entry hook",
         [](Machine& m, Ctx& c) {
             // The start state's Enter hook already counts as after the first step, so the set of
             // transitions is closed by then.
             c.On("A.Enter", [](Machine& mm) { mm.AddTransition<A, C>(E2); });
             m.SetStartState<A>();
             m.Update();
         },
         {"A -> C", "after the first step"}},
        {"re-entrant step from a per-step hook",
         [&](Machine& m, Ctx& c) {
             started(m);
             c.On("A.Update", [](Machine& mm) { mm.Update(); });
             m.Update();
         },
         {"inside a hook", "A"}},
        {"re-entrant step from an entry hook",
         [](Machine& m, Ctx& c) {
             c.On("B.Enter", [](Machine& mm) { mm.Update(); });
             m.SetStartState<B>();
             m.Update();
         },
         {"inside a hook", "B"}},
        {"first step without start state",
         [](Machine& m, Ctx&) {
             m.AddTransition<A, B>(E1);
             m.Update();
         },
         {"no start state"}},
        {"push before the first step",
         [](Machine& m, Ctx&) {
             m.SetStartState<A>();
             m.PushState();
         },
         {"PushState", "before the first step"}},
        {"two state classes with one short name",
         [](Machine& m, Ctx&) { m.AddTransition<Outer1::StateIn, Outer2::StateIn>(E1); },
         {"two different state classes", "StateIn"}},
        {"two state classes with one short name, named apart",
         [](Machine& m, Ctx&) {
             m.SetStartState<Outer1::StateIn>();
             // The name clash is also found when the two classes are registered by different
             // calls.
             m.AddAnyTransition<Outer2::StateIn>(E1);
         },
         {"two different state classes", "StateIn"}},
        {"state reaching its machine from its constructor",
         [](Machine& m, Ctx&) { m.SetStartState<EagerState>(); },
         {"EagerState", "constructor"}},
        {"entry hooks sending events in a cycle",
         [](Machine& m, Ctx& c) {
             m.AddTransition<A, B>(E1);
             m.AddTransition<B, A>(E1);
             m.SetStartState<A>();
             c.On("A.Enter", [](Machine& mm) { mm.SendEvent(E1); });
             c.On("B.Enter", [](Machine& mm) { mm.SendEvent(E1); });
             // A sends the machine to B and B sends it back, all within one step. This must end in
             // an error and not in an endless loop.
             m.Update();
         },
         {"chained in one step", "cycle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh context and machine, so actions or a broken state from one cannot
        // affect the next.
        Ctx ctx;
        Machine m{ctx};
        try {
            c.act(m, ctx);
            // Reached only if the misuse went unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const StateMachineError& e) {
            const std::string text = e.what();
            for (const std::string& word : c.mentions)
                EXPECT_NE(text.find(word), std::string::npos) << "'" << word << "' missing in: " << text;
        }
    }
}

TEST(FsmMisuse, FailedRegistrationChangesNothing)
{
    Ctx ctx;
    Machine m{ctx};
    m.AddTransition<A, B>(E1);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THROW((m.AddTransition<A, C>(E1)), StateMachineError);
    // The rejected call must not leave a C behind, although C was mentioned for the first time in
    // it.
    EXPECT_EQ(m.GetState<C>(), nullptr);
    EXPECT_THROW(m.SetStartState<EagerState>(), StateMachineError);
    EXPECT_EQ(m.GetState<EagerState>(), nullptr);
    EXPECT_THROW(m.Update(), StateMachineError);  // still no start state
    EXPECT_FALSE(m.Running());
    // After three refused calls the machine can still be set up and run with the transition
    // registered first.
    m.SetStartState<A>();
    m.Update();
    EXPECT_TRUE(m.SendEvent(E1));
    m.Update();
    EXPECT_EQ(m.CurrentStateName(), "B");
}

TEST(FsmMisuse, StepFromAnotherThreadDuringAStepIsRefused)
{
    Ctx ctx;
    Machine m{ctx};
    m.SetStartState<A>();
    std::string otherError;
    ctx.On("A.Enter", [&otherError](Machine& mm) {
        // The hook waits for the other thread, so the two never touch the machine at once.
        std::thread other([&] {
            // The error has to be caught inside the thread, since an exception leaving a thread
            // function ends the program. Its text is passed out through the captured string.
            try {
                mm.Update();
            } catch (const StateMachineError& e) {
                otherError = e.what();
            }
        });
        other.join();
    });
    m.Update();
    EXPECT_NE(otherError.find("another thread"), std::string::npos) << otherError;
    ctx.actions.clear();
    // The refused call from the other thread must not disturb the machine, so the next step runs
    // A's Update hook as usual.
    m.Update();
    EXPECT_EQ(ctx.log, (Log{"A.Enter", "A.Update"}));
}

// How the scene manager and the scenes use it: a machine over scenes whose hooks step each scene's
// own machine, with nested state classes and an enumeration for the events.
namespace {
struct Manager;
using SceneMachine = StateMachine<Manager>;

struct SceneBase;
// A scoped enumeration does not convert to int, so the inner machines name it as their event type.
enum class EventId { FadeEnd = 0, GotoGame = 1 };
using InnerMachine = StateMachine<SceneBase, EventId>;

struct Manager {
    Log log;
    // Set after the manager exists, because the machine needs a reference to it as its context.
    std::unique_ptr<SceneMachine> machine;
};

// A scene is a state of the outer machine and at the same time the context of its own inner
// machine. Each outer Update step is passed on to the inner one.
struct SceneBase : State<Manager> {
    // Null until the scene's Enter hook builds it, so Update relies on Enter having run. It is
    // kept after Exit, and the test below still reads it then.
    std::unique_ptr<InnerMachine> inner;
    void Update() override { inner->Update(); }
    void Exit() override { Context().log.push_back(ShortTypeName(typeid(*this)) + ".End"); }
};

struct SceneTitle : SceneBase {
    struct StateIn : State<SceneBase, EventId> {
        void Update() override { Machine().SendEvent(EventId::FadeEnd); }
    };
    struct StateEnd : State<SceneBase, EventId> {
        // Switching scenes from deep inside the scene machine's own per-step hook.
        void Enter() override
        {
            // The first Context() is the scene that owns this inner state; the second is that
            // scene's own context, the manager.
            Manager& manager = Context().Context();
            // This runs inside the outer machine's Update hook, so the event is only recorded. The
            // scenes change after the inner step has returned, not while the inner machine is
            // still running.
            manager.log.push_back(manager.machine->SendEvent(1) ? "change accepted" : "change ignored");
        }
    };
    void Enter() override
    {
        Context().log.push_back("SceneTitle.Begin");
        inner = std::make_unique<InnerMachine>(*this);
        inner->AddTransition<StateIn, StateEnd>(EventId::FadeEnd);
        inner->SetStartState<StateIn>();
        // Takes the inner machine's first step right away, so StateIn is already entered when the
        // outer step ends. The next outer step can then run its Update hook directly.
        inner->Update();
    }
};

struct SceneMainGame : SceneBase {
    struct StateIn : State<SceneBase, EventId> {
        // Counts Update calls only; the inner step taken in Enter does not add to it.
        int steps = 0;
        void Update() override { ++steps; }
    };
    void Enter() override
    {
        Context().log.push_back("SceneMainGame.Begin");
        inner = std::make_unique<InnerMachine>(*this);
        inner->SetStartState<StateIn>();
        inner->Update();
    }
};
} // namespace

TEST(FsmScenes, NestedMachinesSwitchScenesWithinOneOuterStep)
{
    Manager manager;
    manager.machine = std::make_unique<SceneMachine>(manager);
    SceneMachine& scenes = *manager.machine;
    scenes.AddAnyTransition<SceneMainGame>(1);
    scenes.SetStartState<SceneTitle>();
    scenes.Update();
    EXPECT_EQ(scenes.CurrentStateName(), "SceneTitle");
    EXPECT_EQ(scenes.GetState<SceneTitle>()->inner->CurrentStateName(), "StateIn");

    scenes.Update();  // title: StateIn sends FadeEnd, StateEnd asks for the main game
    EXPECT_EQ(scenes.CurrentStateName(), "SceneMainGame");
    // The name is put together at run time, so the lookup has to compare the text itself.
    EXPECT_EQ(scenes.GetStateByName(std::string("Scene") + "MainGame"), scenes.GetState<SceneMainGame>());
    EXPECT_EQ(manager.log, (Log{"SceneTitle.Begin", "change accepted", "SceneTitle.End", "SceneMainGame.Begin"}));

    EXPECT_FALSE(scenes.SendEvent(1));  // already there: no re-transition
    scenes.Update();
    scenes.Update();
    auto* inner = scenes.GetState<SceneMainGame>()->inner.get();
    EXPECT_EQ(inner->CurrentStateName(), "StateIn");
    // Two outer steps have run since the main game was entered, and each passed one step on to the
    // inner machine.
    EXPECT_EQ(inner->GetState<SceneMainGame::StateIn>()->steps, 2);
    // Every machine holds only the states mentioned to it; the title's StateIn shares the short
    // name but belongs to another machine.
    EXPECT_EQ(inner->GetState<SceneTitle::StateIn>(), nullptr);
    EXPECT_FALSE(inner->SendEvent(EventId::GotoGame));
    // The title's machine still exists after its scene was left. It has already taken its first
    // step, so adding a transition to it is refused.
    InnerMachine& title = *scenes.GetState<SceneTitle>()->inner;
    EXPECT_THROW((title.AddTransition<SceneTitle::StateEnd, SceneTitle::StateIn>(EventId::GotoGame)), StateMachineError);
}
