/*
 * Tests a publish–subscribe library. CurrentValueSubject holds a value, gives it to each new
 * subscriber and then passes on every send. PassthroughSubject passes on only what is sent after a
 * subscriber joins. Operators such as map, filter, compactMap, dropFirst, removeDuplicates and
 * combineLatest each return a new publisher, and a chain ends in sink. sink returns an
 * AnyCancellable; cancelling it or destroying it stops delivery. The cases also cover delivery
 * that re-enters the subject: cancelling during a round, sending again, destroying the subject
 * mid-round, and sends from several threads at once. The receiveOn cases use a virtual-time
 * fixture in which MainQueue deliveries wait until drain runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/observable/observable.h"
#include "testkit/virtual_time.h"

using namespace tvx::platform;

namespace {
using MainQueueTest = tvx::testkit::VirtualTimeTest;
}  // namespace

// The sink receives the held 1 as soon as it subscribes. Both sends of 2 arrive, so send does not
// skip a value equal to the current one. update changes the value in place and delivers the
// result: 2 + 5 = 7.
TEST(CurrentValueSubject, NewSubscriberGetsCurrentValueThenEveryChange) {
    CurrentValueSubject<int> subject(1);
    std::vector<int> seen;
    auto sub = subject.sink([&](int v) { seen.push_back(v); });
    subject.send(2);
    subject.send(2);
    EXPECT_EQ(subject.value(), 2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
    subject.update([](int& v) { v += 5; });
    EXPECT_EQ(subject.value(), 7);
    EXPECT_EQ(seen.back(), 7);
}

// subB going out of scope must act like cancel, so both lists end as {0, 1}. After subA.cancel(),
// send(2) reaches no one, and a subscriber count of 0 shows that both entries were removed from
// the subject.
TEST(CurrentValueSubject, CancelAndDestructionStopDelivery) {
    CurrentValueSubject<int> subject(0);
    std::vector<int> a, b;
    auto subA = subject.sink([&](int v) { a.push_back(v); });
    {
        auto subB = subject.sink([&](int v) { b.push_back(v); });
        subject.send(1);
    }  // subB destroyed
    subA.cancel();
    EXPECT_FALSE(subA.active());
    subject.send(2);
    EXPECT_EQ(a, (std::vector<int>{0, 1}));
    EXPECT_EQ(b, (std::vector<int>{0, 1}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

// dropFirst hides the held 0, so only sends are logged. While 1 is being delivered, first cancels
// both subscriptions. second subscribed later and had not yet been reached, so it gets nothing,
// and send(2) then reaches no one.
TEST(CurrentValueSubject, SubscriberMayCancelItselfAndOthersDuringDelivery) {
    CurrentValueSubject<int> subject(0);
    std::vector<std::string> log;
    AnyCancellable first, second;
    first = subject.dropFirst().sink([&](int v) {
        log.push_back("first " + std::to_string(v));
        // A subscriber cancelling itself from inside its own callback must be allowed.
        first.cancel();
        second.cancel();  // not yet delivered in this round: must not receive it
    });
    second = subject.dropFirst().sink([&](int v) { log.push_back("second " + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1"}));
}

// The callback records a value before it sends, so the expected order 0, 1, 10 holds whether the
// nested send(10) is delivered at once or queued. The held value ends at 10.
TEST(CurrentValueSubject, SubscriberMaySendAgainFromItsDelivery) {
    CurrentValueSubject<int> subject(0);
    std::vector<int> seen;
    auto sub = subject.sink([&](int v) {
        seen.push_back(v);
        if (v == 1) subject.send(10);
    });
    subject.send(1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 10}));
    EXPECT_EQ(subject.value(), 10);
}

// The cancellable is declared outside the subject's scope, so the subject is destroyed first. The
// later cancel() must not reach the freed subject.
TEST(CurrentValueSubject, SubscriptionOutlivingTheSubjectIsHarmless) {
    AnyCancellable sub;
    {
        CurrentValueSubject<std::string> subject("x");
        sub = subject.sink([](const std::string&) {});
    }
    sub.cancel();
    SUCCEED();
}

// The first callback resets the unique_ptr and so destroys the subject in the middle of send(1).
// The second subscriber is still called, giving calls == 2, and both cancels then run with no
// subject left.
TEST(CurrentValueSubject, SubscriberMayDestroyTheSubjectDuringDelivery) {
    auto subject = std::make_unique<CurrentValueSubject<int>>(0);
    int calls = 0;
    auto first = subject->dropFirst().sink([&](int) {
        ++calls;
        subject.reset();
    });
    auto second = subject->dropFirst().sink([&](int) { ++calls; });
    subject->send(1);
    EXPECT_EQ(subject, nullptr);
    EXPECT_EQ(calls, 2);  // the round that had started is completed
    first.cancel();
    second.cancel();
}

// Four threads each send 1000 values, so the sink expects 4 × 1000 = 4000 deliveries. dropFirst
// keeps the held 0 out of that count.
TEST(CurrentValueSubject, ConcurrentSendsAreAllDelivered) {
    CurrentValueSubject<int> subject(0);
    std::atomic<int> received{0};
    auto sub = subject.dropFirst().sink([&](int) { received.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) subject.send(i);
        });
    }
    // Subscribing and cancelling while sends run must not race.
    for (int i = 0; i < 200; ++i) {
        // extra is destroyed at the end of each pass, so a subscribe and a cancel take place 200
        // times while the worker threads are sending. Its own first value goes to its own empty
        // sink and is not counted.
        auto extra = subject.sink([](int) {});
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(received.load(), 4000);
}

// send(1) happens before anyone subscribes and is lost. There is no held value to replay, so only
// 2 and 3 arrive.
TEST(PassthroughSubject, ForwardsOnlyValuesSentAfterSubscribing) {
    PassthroughSubject<int> subject;
    subject.send(1);
    std::vector<int> seen;
    auto sub = subject.sink([&](int v) { seen.push_back(v); });
    subject.send(2);
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));

    // A subject of tvx::Unit is sent to with send() and no argument, as a bare event.
    PassthroughSubject<tvx::Unit> events;
    int count = 0;
    auto evSub = events.sink([&](tvx::Unit) { ++count; });
    events.send();
    EXPECT_EQ(count, 1);
}

// The subject starts at 1 and is then sent 2, 3, 4 and 5. map sees all five values ("10" to "50").
// filter drops the odd 1, 3 and 5. compactMap turns 1 and 2 into nullopt, so only 3, 4 and 5 pass.
// dropFirst(1) then drops the 3, which shows that it counts compactMap's outputs, not the source's
// values.
TEST(Operators, MapFilterCompactMapAndDropFirst) {
    CurrentValueSubject<int> subject(1);
    std::vector<std::string> mapped;
    std::vector<int> even, parsed;
    auto a = subject.map([](int v) { return std::to_string(v * 10); }).sink([&](const std::string& s) {
        mapped.push_back(s);
    });
    auto b = subject.filter([](int v) { return v % 2 == 0; }).sink([&](int v) { even.push_back(v); });
    auto c = subject
                 .compactMap([](int v) -> std::optional<int> {
                     if (v > 2) return v;
                     return std::nullopt;
                 })
                 .dropFirst(1)
                 .sink([&](int v) { parsed.push_back(v); });
    for (int v : {2, 3, 4, 5}) subject.send(v);
    EXPECT_EQ(mapped, (std::vector<std::string>{"10", "20", "30", "40", "50"}));
    EXPECT_EQ(even, (std::vector<int>{2, 4}));
    EXPECT_EQ(parsed, (std::vector<int>{4, 5}));
}

// Each value is compared with the last one delivered. The held 1 is delivered and the sent 1 is
// dropped; then 2, drop, 1 (which differs from 2), 3, drop. The result is {1, 2, 1, 3}.
TEST(Operators, RemoveDuplicatesComparesWithThePreviousDeliveredValue) {
    CurrentValueSubject<int> subject(1);
    std::vector<int> seen;
    auto sub = subject.removeDuplicates().sink([&](int v) { seen.push_back(v); });
    for (int v : {1, 1, 2, 2, 1, 3, 3}) subject.send(v);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 3}));

    std::vector<int> byTens;
    // This sink joins while the subject holds 3, so 3 comes first. With a/10 == b/10, 5 matches 3
    // (0 == 0) and is dropped, 12 differs (1) and is delivered, 15 matches 12 and is dropped, and
    // 7 differs (0) and is delivered.
    auto custom = subject.removeDuplicates([](int a, int b) { return a / 10 == b / 10; }).sink([&](int v) {
        byTens.push_back(v);
    });
    for (int v : {5, 12, 15, 7}) subject.send(v);
    EXPECT_EQ(byTens, (std::vector<int>{3, 12, 7}));
}

// number already holds 1, but text has not emitted, so neither subscribing nor send(2) produces
// output. "a" gives "2a", 3 gives "3a" and "b" gives "3b". After cancel, send(4) adds nothing.
TEST(Operators, CombineLatestWaitsForEverySourceThenEmitsOnEachChange) {
    CurrentValueSubject<int> number(1);
    PassthroughSubject<std::string> text;
    std::vector<std::string> seen;
    auto sub = combineLatest(number, text).sink([&](const std::tuple<int, std::string>& t) {
        seen.push_back(std::to_string(std::get<0>(t)) + std::get<1>(t));
    });
    number.send(2);
    EXPECT_TRUE(seen.empty());
    text.send("a");
    number.send(3);
    text.send("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"2a", "3a", "3b"}));
    sub.cancel();
    number.send(4);
    EXPECT_EQ(seen.size(), 3u);

    CurrentValueSubject<bool> flag(true);
    std::vector<std::tuple<int, bool>> pairs;
    // Both sources are CurrentValueSubjects holding 4 and true, so the member form of
    // combineLatest emits {4, true} once, at subscribe time.
    auto member = number.combineLatest(flag.eraseToAnyPublisher()).sink([&](const auto& t) { pairs.push_back(t); });
    EXPECT_EQ(pairs, (std::vector<std::tuple<int, bool>>{{4, true}}));
}

// The send runs on a worker thread, and receiveOn puts the delivery on the main queue. Nothing
// arrives until drain runs, and then the held 0 and the sent 1 arrive in that order, so the
// initial replay is deferred too.
TEST_F(MainQueueTest, ReceiveOnDeliversOnlyWhenTheMainQueueRuns) {
    CurrentValueSubject<int> subject(0);
    std::vector<int> seen;
    auto sub = subject.receiveOn(MainQueue::shared()).sink([&](int v) { seen.push_back(v); });
    std::thread worker([&] { subject.send(1); });
    worker.join();
    EXPECT_TRUE(seen.empty());
    MainQueue::shared().drain();
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

// store moves the subscription into the bag. The held 0 and the sent 1 are queued; removeAll
// cancels, so drain delivers neither of them. send(2) after the cancel is never queued, and the
// subject has no subscribers left.
TEST_F(MainQueueTest, ReceiveOnDropsPendingDeliveriesAfterCancel) {
    CurrentValueSubject<int> subject(0);
    std::vector<int> seen;
    CancellableSet bag;
    subject.receiveOn(MainQueue::shared()).sink([&](int v) { seen.push_back(v); }).store(bag);
    subject.send(1);
    EXPECT_EQ(bag.size(), 1u);
    bag.removeAll();
    subject.send(2);
    MainQueue::shared().drain();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

// One subscription goes straight to the subject and one goes through map; send(1) counts 2.
// Destroying the bag cancels both. A subscriber count of 0 shows that map's own subscription
// upstream was released as well.
TEST(CancellableSet, DestroyingTheBagCancelsEverySubscription) {
    PassthroughSubject<int> subject;
    int count = 0;
    {
        CancellableSet bag;
        subject.sink([&](int) { ++count; }).store(bag);
        subject.map([](int v) { return v; }).sink([&](int) { ++count; }).store(bag);
        subject.send(1);
    }
    subject.send(2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

// A default-constructed Publisher has no source. The sink must never run (FAIL would fail the
// test), and even after map the subscription reports inactive straight away.
TEST(Publisher, DefaultPublisherNeverEmits) {
    Publisher<int> nothing;
    auto sub = nothing.map([](int v) { return v + 1; }).sink([](int) { FAIL(); });
    EXPECT_FALSE(sub.active());
}
