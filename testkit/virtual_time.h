#pragma once
// Virtual time for tests: a virtual clock as the process clock and a fresh main queue on it.

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queues.h"

namespace tvx::testkit {

// Installs a new virtual clock standing at `start` as the process clock and empties the main
// queue, which then runs on it.
inline std::shared_ptr<platform::VirtualClock> installVirtualTime(platform::Duration start = {}) {
    auto clock = std::make_shared<platform::VirtualClock>();
    clock->setNow(start);
    platform::Clock::setCurrent(clock);
    platform::MainQueue::shared().reset();
    return clock;
}

// Gives the process its real clock back and empties the main queue, which then runs on it again.
inline void restoreRealTime() {
    platform::Clock::setCurrent(nullptr);
    platform::MainQueue::shared().reset();
}

// A test fixture that runs each case on virtual time, the clock standing at `start` when the
// case begins. Fixtures that do more call SetUp first and TearDown last.
struct VirtualTimeTest : ::testing::Test {
    explicit VirtualTimeTest(platform::Duration start = {}) : start_(start) {}
    void SetUp() override { clock = installVirtualTime(start_); }
    void TearDown() override { restoreRealTime(); }
    std::shared_ptr<platform::VirtualClock> clock;

private:
    platform::Duration start_;
};

}  // namespace tvx::testkit
