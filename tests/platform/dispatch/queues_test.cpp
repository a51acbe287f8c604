/*
 * Tests the dispatch queues under the virtual clock that the VirtualTimeTest fixture provides as
 * clock. The main queue runs work only when drained or advanced, in the order it was queued, and
 * its timers fire by virtual deadline. Serial queues run tasks one at a time on a worker, and sync
 * works as a barrier behind earlier tasks. Removing an observer from the virtual clock must wait
 * for an observer call already running, and OnceCallback must deliver a single call across copies
 * and threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/once.h"
#include "platform/dispatch/queues.h"
#include "testkit/virtual_time.h"

using namespace tvx::platform;

namespace {
using VirtualTime = tvx::testkit::VirtualTimeTest;
}  // namespace

TEST_F(VirtualTime, MainQueueRunsOnlyWhenPumpedAndInOrder) {
    std::vector<int> order;
    auto& main = MainQueue::shared();
    main.async([&] { order.push_back(1); });
    main.async([&] {
        order.push_back(2);
        main.async([&] { order.push_back(3); });
    });
    EXPECT_TRUE(order.empty());
    // drain reports three because a task queued by a running task runs in the same drain.
    EXPECT_EQ(main.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(VirtualTime, TimersFireAtTheirVirtualDeadlinesInOrder) {
    std::vector<std::pair<int, double>> fired;
    auto& main = MainQueue::shared();
    main.asyncAfter(2.0, [&] { fired.push_back({2, toSeconds(clock->now())}); });
    main.asyncAfter(0.5, [&] {
        fired.push_back({1, toSeconds(clock->now())});
        // A timer set from a timer counts from the moment it was set.
        main.asyncAfter(1.0, [&] { fired.push_back({3, toSeconds(clock->now())}); });
    });
    // At 0.4 s nothing is due; the further 5 s fires the 0.5 timer, which sets one for 0.5 + 1.0 =
    // 1.5 that fires before the 2.0 timer.
    main.advance(seconds(0.4));
    EXPECT_TRUE(fired.empty());
    main.advance(seconds(5));
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], (std::pair<int, double>{1, 0.5}));
    EXPECT_EQ(fired[1], (std::pair<int, double>{3, 1.5}));
    EXPECT_EQ(fired[2], (std::pair<int, double>{2, 2.0}));
}

TEST_F(VirtualTime, SerialQueueDelayedTaskWaitsForTheVirtualClock) {
    SerialQueue queue("test_serial", clock);
    std::atomic<int> ran{0};
    queue.asyncAfter(seconds(1), [&] { ran = 1; });
    // sync returns after earlier work has run, but the delayed task is not due until the clock
    // moves, so ran is still 0.
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 0);
    clock->advance(seconds(1));
    // The worker wakes on the clock's move; a sync behind it is a barrier.
    for (int i = 0; i < 1000 && ran.load() == 0; ++i) queue.sync([] {});
    EXPECT_EQ(ran.load(), 1);
}

// A queue let go on one thread while the clock moves on another: the queue's list must not be
// destroyed while the clock is still waking it.
TEST(VirtualClockObservers, RemovingWaitsForTheCallInProgress) {
    VirtualClock clock;
    std::atomic<bool> entered{false}, release{false}, finished{false}, removed{false};
    // The observer stays inside its call until release is set, which keeps the clock's call to it
    // open.
    auto token = clock.addObserver([&] {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread mover([&] { clock.advance(seconds(1)); });
    while (!entered) std::this_thread::yield();
    std::thread remover([&] {
        clock.removeObserver(token);
        removed = true;
    });
    // Fifty milliseconds gives the remover time to finish if it did not wait, so removed must
    // still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load()) << "removed while the observer was still running";
    release = true;
    mover.join();
    remover.join();
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(removed.load());
    // Gone for good: the next move calls nobody.
    entered = false;
    clock.advance(seconds(1));
    EXPECT_FALSE(entered.load());
}

TEST(VirtualClockObservers, QueuesComeAndGoWhileTheClockMoves) {
    auto clock = std::make_shared<VirtualClock>();
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        while (!stop) clock->advance(std::chrono::milliseconds(1));
    });
    // Each queue is built on the shared clock and destroyed right after one sync while the mover
    // keeps advancing; the test passes if this neither crashes nor hangs.
    for (int i = 0; i < 200; ++i) {
        SerialQueue queue("short_lived", clock);
        queue.sync([] {});
    }
    stop = true;
    mover.join();
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrder) {
    SerialQueue queue("order");
    std::vector<int> seen;
    // i is captured by value so each task records its own index.
    for (int i = 0; i < 100; ++i) queue.async([&seen, i] { seen.push_back(i); });
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST(OnceCallback, DeliversExactlyOnceAcrossCopiesAndThreads) {
    std::atomic<int> calls{0};
    OnceCallback<int> done([&](int) { ++calls; });
    std::vector<std::thread> threads;
    // Each thread calls its own copy of done, and the count of one shows the copies share one
    // fired state.
    for (int i = 0; i < 8; ++i) threads.emplace_back([done, i] { done(i); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(done.fired());
    // A call after firing returns false.
    EXPECT_FALSE(done(5));
}
