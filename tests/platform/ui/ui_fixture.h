#pragma once
#include <gtest/gtest.h>

#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "tests/platform/ui/key_window.h"
#include "testkit/virtual_time.h"

// Virtual clock, empty main queue, a fresh application with one active scene and a key window.
struct UITest : tvx::testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        tvx::platform::UIApplication::shared().reset();
        tvx::platform::UIScreen::main().reset();
        tvx::platform::UIDevice::current().reset();
    }
    void TearDown() override {
        tvx::platform::UIApplication::shared().reset();
        VirtualTimeTest::TearDown();
    }
    void pump(double secs = 1) {
        auto& m = tvx::platform::MainQueue::shared();
        m.drain();
        m.advance(tvx::platform::seconds(secs));
        m.drain();
    }
};
