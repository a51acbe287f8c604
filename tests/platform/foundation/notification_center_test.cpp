// Observers hear the notifications of their name (and sender), on the thread they asked for, and
// nothing after their removal.
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/queues.h"
#include "testkit/virtual_time.h"

using namespace tvx::platform;

namespace {

struct NotificationCenterTest : tvx::testkit::VirtualTimeTest {};

TEST_F(NotificationCenterTest, NameAndSenderSelectTheObservers) {
    NotificationCenter center;
    int a = 0, b = 0, fromOne = 0;
    int senderOne = 0, senderTwo = 0;
    auto oa = center.addObserver("A", nullptr, NotificationQueue::posting, [&](const Notification&) { ++a; });
    auto ob = center.addObserver("B", nullptr, NotificationQueue::posting, [&](const Notification&) { ++b; });
    auto o1 = center.addObserver("A", &senderOne, NotificationQueue::posting, [&](const Notification& n) {
        EXPECT_EQ(n.object, &senderOne);
        ++fromOne;
    });
    center.post("A", &senderOne);
    center.post("A", &senderTwo);
    center.post("A");
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(fromOne, 1);
    EXPECT_EQ(center.observerCount("A"), 2u);
}

TEST_F(NotificationCenterTest, UserInfoReachesTheBlock) {
    NotificationCenter center;
    double seen = 0;
    auto o = center.addObserver("level", nullptr, NotificationQueue::posting, [&](const Notification& n) {
        seen = std::any_cast<double>(n.userInfo.at("value"));
    });
    center.post("level", nullptr, {{"value", 0.25}});
    EXPECT_EQ(seen, 0.25);
}

TEST_F(NotificationCenterTest, RemovedObserversHearNothingEvenDuringADelivery) {
    NotificationCenter center;
    int first = 0, second = 0;
    NotificationObserverPtr later;
    auto early = center.addObserver("N", nullptr, NotificationQueue::posting, [&](const Notification&) {
        ++first;
        center.removeObserver(later);  // the second observer goes while the first is told
    });
    later = center.addObserver("N", nullptr, NotificationQueue::posting, [&](const Notification&) { ++second; });
    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    center.removeObserver(early);
    center.removeObserver(early);  // twice is harmless
    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(center.observerCount("N"), 0u);
}

TEST_F(NotificationCenterTest, MainQueueObserversRunAtOnceOnMainAndLaterFromElsewhere) {
    NotificationCenter center;
    int runs = 0;
    auto o = center.addObserver("N", nullptr, NotificationQueue::main, [&](const Notification&) { ++runs; });
    center.post("N");
    EXPECT_EQ(runs, 1);
    std::thread([&] { center.post("N"); }).join();
    EXPECT_EQ(runs, 1);
    MainQueue::shared().drain();
    EXPECT_EQ(runs, 2);
    // Removed before the main queue's turn: the queued delivery is dropped.
    std::thread([&] { center.post("N"); }).join();
    center.removeObserver(o);
    MainQueue::shared().drain();
    EXPECT_EQ(runs, 2);
}

}  // namespace
