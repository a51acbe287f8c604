/*
 * Base fixture for UI tests. It resets the shared application, device, resources, session bridge
 * and session both before and after each test, so no test sees another's state. pump runs queued
 * main-thread work and moves the virtual clock forward.
 */
#pragma once
#include <gtest/gtest.h>

#include "core/resource_provider.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "services/session_bridge.h"
#include "tests/platform/ui/key_window.h"
#include "testkit/virtual_time.h"

// Virtual clock, empty main queue, fresh application, screen and device, no injected resources.
struct UIKitTest : tvx::testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        tvx::platform::UIApplication::shared().reset();
        tvx::platform::UIScreen::main().reset();
        tvx::platform::UIDevice::current().reset();
        tvx::TVXResources::setResource(nullptr);
        tvx::TVXSessionBridge::reset();
        tvx::TVXSession::install(nullptr);
    }
    void TearDown() override {
        tvx::platform::UIApplication::shared().reset();
        tvx::platform::UIDevice::current().reset();
        tvx::TVXResources::setResource(nullptr);
        tvx::TVXSessionBridge::reset();
        tvx::TVXSession::install(nullptr);
        VirtualTimeTest::TearDown();
    }
    // pump() only drains. pump(0.3) drains, advances the clock by 0.3 s, then drains again.
    void pump(double secs = 0) {
        auto& m = tvx::platform::MainQueue::shared();
        m.drain();
        if (secs > 0) m.advance(tvx::platform::seconds(secs));
        // The second drain runs work queued while the clock advanced, so the test sees its effects
        // at once.
        m.drain();
    }
};
