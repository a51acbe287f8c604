#pragma once
// A test fixture that runs each case on a virtual clock with a fresh main queue.

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queues.h"

namespace tvx::testkit {

struct VirtualTimeTest : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<platform::VirtualClock>();
        platform::Clock::setCurrent(clock);
        platform::MainQueue::shared().reset();
    }
    void TearDown() override {
        platform::MainQueue::shared().reset();
        platform::Clock::setCurrent(nullptr);
    }
    std::shared_ptr<platform::VirtualClock> clock;
};

}  // namespace tvx::testkit
