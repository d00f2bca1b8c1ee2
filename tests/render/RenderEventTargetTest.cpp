/*
 * Exercises the typed event target: addEventListener registers a listener for one event type and
 * returns a Subscription handle that removes it when unsubscribed, destroyed or overwritten by
 * move assignment. The tests pin down id numbering, dispatch order, what changes made during a
 * dispatch affect, nested dispatch, a target destroyed mid-dispatch or before its subscriptions,
 * and exceptions thrown by listeners. Ping carries a value to prove listeners receive the
 * dispatched object, and Pong is a second type to prove listeners only see their own type. record
 * logs listener names so call order can be compared.
 */
#include "render/events/RenderEventTarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using render::events::RenderEventTarget;
using Subscription = RenderEventTarget::Subscription;

namespace {

struct Ping {
    int value = 0;
};
struct Pong {};

using Log = std::vector<std::string>;

// The listener holds the log by reference, so the log must outlive every dispatch that can reach
// it; the name is copied.
Subscription record(RenderEventTarget& target, Log& log, const std::string& name)
{
    return target.addEventListener<Ping>([&log, name](const Ping&) { log.push_back(name); });
}

} // namespace

// An empty std::function registers nothing and uses up no id: the first real listener still gets
// id 1, and unsubscribing the empty handle does nothing.
TEST(RenderEventTarget, EmptyListenerGivesInactiveSubscriptionAndNoId)
{
    RenderEventTarget target;
    Subscription empty = target.addEventListener<Ping>(std::function<void(const Ping&)>());
    EXPECT_FALSE(empty.isActive());
    EXPECT_EQ(empty.id(), 0);
    EXPECT_EQ(empty.type(), std::type_index(typeid(void)));
    EXPECT_EQ(target.listenerCount<Ping>(), 0);
    empty.unsubscribe();

    Log log;
    Subscription first = record(target, log, "a");
    EXPECT_EQ(first.id(), 1);
}

// Ids are numbered per target across all event types: a hands out 1, 2, 3 over Ping, Pong, Ping,
// while b starts again at 1.
TEST(RenderEventTarget, IdsGrowAcrossTypesAndTargetsCountIndependently)
{
    RenderEventTarget a;
    RenderEventTarget b;
    Subscription s1 = a.addEventListener<Ping>([](const Ping&) {});
    Subscription s2 = a.addEventListener<Pong>([](const Pong&) {});
    Subscription s3 = a.addEventListener<Ping>([](const Ping&) {});
    Subscription t1 = b.addEventListener<Ping>([](const Ping&) {});
    EXPECT_EQ(s1.id(), 1);
    EXPECT_EQ(s2.id(), 2);
    EXPECT_EQ(s3.id(), 3);
    EXPECT_EQ(t1.id(), 1);
    EXPECT_EQ(s2.type(), std::type_index(typeid(Pong)));
}

// After B is removed, A still runs before C, and the Pong listener never runs for a Ping.
TEST(RenderEventTarget, ListenersRunInSubscriptionOrderAndOnlyForTheirType)
{
    RenderEventTarget target;
    Log log;
    Subscription a = record(target, log, "A");
    Subscription b = record(target, log, "B");
    Subscription c = record(target, log, "C");
    Subscription pong = target.addEventListener<Pong>([&log](const Pong&) { log.push_back("pong"); });
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"A", "B", "C"}));

    log.clear();
    b.unsubscribe();
    EXPECT_FALSE(b.isActive());
    b.unsubscribe(); // second call does nothing
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"A", "C"}));
}

TEST(RenderEventTarget, ListenerSeesTheEventItWasGiven)
{
    RenderEventTarget target;
    int seen = 0;
    Subscription s = target.addEventListener<Ping>([&seen](const Ping& p) { seen = p.value; });
    target.dispatchEvent(Ping{42});
    EXPECT_EQ(seen, 42);
}

TEST(RenderEventTarget, UnsubscribingTheNextListenerDuringDispatchTakesEffectNextTime)
{
    RenderEventTarget target;
    Log log;
    // Declared empty before first so first's listener can capture it by reference; it is filled in
    // afterwards.
    Subscription second;
    Subscription first = target.addEventListener<Ping>([&](const Ping&) {
        log.push_back("first");
        second.unsubscribe();
    });
    second = record(target, log, "second");
    // Removing second from inside first does not stop second in this dispatch, only in the next
    // one.
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"first", "second"}));
    log.clear();
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"first"}));
}

TEST(RenderEventTarget, ListenerAddedDuringDispatchRunsFromTheNextDispatch)
{
    RenderEventTarget target;
    Log log;
    std::vector<Subscription> added;
    Subscription adder = target.addEventListener<Ping>([&](const Ping&) {
        log.push_back("adder");
        // The added.empty() guard adds the late listener only once; it must not run in the
        // dispatch that added it.
        if (added.empty()) added.push_back(record(target, log, "late"));
    });
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"adder"}));
    log.clear();
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"adder", "late"}));
}

TEST(RenderEventTarget, NestedDispatchAndTargetDestroyedInsideListener)
{
    auto target = std::make_unique<RenderEventTarget>();
    Log log;
    Subscription nested = target->addEventListener<Ping>([&](const Ping& p) {
        log.push_back("ping" + std::to_string(p.value));
        if (p.value == 0) target->dispatchEvent(Ping{1});
    });
    Subscription killer = target->addEventListener<Ping>([&](const Ping& p) {
        log.push_back("killer" + std::to_string(p.value));
        if (p.value == 0) target.reset();
    });
    Subscription after = record(*target, log, "after");
    // Trace: ping0 dispatches 1, which logs ping1, killer1 and after; back in the outer dispatch,
    // killer0 destroys the target and after still runs. The outer dispatch therefore has to finish
    // without touching the destroyed target.
    target->dispatchEvent(Ping{0});
    EXPECT_EQ(log, (Log{"ping0", "ping1", "killer1", "after", "killer0", "after"}));
    EXPECT_EQ(target, nullptr);
    // Subscriptions outlive the target and still unsubscribe harmlessly.
    nested.unsubscribe();
    EXPECT_FALSE(nested.isActive());
}

TEST(RenderEventTarget, DispatchWithoutListenersDoesNothing)
{
    // dispatchEvent and listenerCount are both callable on a const target.
    const RenderEventTarget target;
    target.dispatchEvent(Pong{});
    EXPECT_EQ(target.listenerCount<Pong>(), 0);
}

TEST(RenderEventTarget, MovedSubscriptionKeepsTheListenerAndDestinationRemovesIt)
{
    RenderEventTarget target;
    Log log;
    auto source = std::make_unique<Subscription>(record(target, log, "x"));
    const int id = source->id();
    Subscription destination(std::move(*source));
    // The moved-from handle is inactive with id 0, so destroying it leaves the listener in place
    // under the same id.
    EXPECT_FALSE(source->isActive());
    EXPECT_EQ(source->id(), 0);
    source.reset();
    EXPECT_EQ(destination.id(), id);
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"x"}));

    {
        Subscription scoped(std::move(destination));
    }
    log.clear();
    target.dispatchEvent(Ping{});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(target.listenerCount<Ping>(), 0);
}

TEST(RenderEventTarget, MoveAssignmentRemovesTheOldListenerFirst)
{
    RenderEventTarget target;
    Log log;
    Subscription slot = record(target, log, "old");
    slot = record(target, log, "new");
    // Move assignment drops the old listener, so the count stays at 1 rather than 2 and only "new"
    // runs.
    EXPECT_EQ(target.listenerCount<Ping>(), 1);
    target.dispatchEvent(Ping{});
    EXPECT_EQ(log, (Log{"new"}));

    Subscription& alias = slot;
    slot = std::move(alias); // self-assignment keeps the listener
    EXPECT_TRUE(slot.isActive());
    EXPECT_EQ(target.listenerCount<Ping>(), 1);
}

TEST(RenderEventTarget, SubscriptionOutlivingItsTargetIsDestroyedSafely)
{
    auto target = std::make_unique<RenderEventTarget>();
    auto subscription = std::make_unique<Subscription>(target->addEventListener<Ping>([](const Ping&) {}));
    target.reset();
    // The handle stays active after its target is gone, and its destruction must not reach the
    // freed target.
    EXPECT_TRUE(subscription->isActive());
    subscription.reset();
}

TEST(RenderEventTarget, ExceptionStopsTheDispatchAndKeepsAllListeners)
{
    RenderEventTarget target;
    Log log;
    Subscription a = record(target, log, "A");
    Subscription b = target.addEventListener<Ping>([](const Ping&) { throw std::runtime_error("boom"); });
    Subscription c = record(target, log, "C");
    // The exception from B leaves dispatchEvent, so C never runs, and no listener is removed,
    // leaving 3 registered.
    EXPECT_THROW(target.dispatchEvent(Ping{}), std::runtime_error);
    EXPECT_EQ(log, (Log{"A"}));
    EXPECT_EQ(target.listenerCount<Ping>(), 3);
}
