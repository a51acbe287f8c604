#pragma once
#include <gtest/gtest.h>

#include "core/resource_provider.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "services/session_bridge.h"

// Virtual clock, empty main queue, fresh application and screen, no injected resources.
struct UIKitTest : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<tvx::platform::VirtualClock>();
        tvx::platform::Clock::setCurrent(clock);
        tvx::platform::MainQueue::shared().reset();
        tvx::platform::UIApplication::shared().reset();
        tvx::platform::UIScreen::main().reset();
        tvx::TVXResources::setResource(nullptr);
        tvx::TVXSessionBridge::reset();
        tvx::TVXSession::install(nullptr);
    }
    void TearDown() override {
        tvx::platform::UIApplication::shared().reset();
        tvx::platform::MainQueue::shared().reset();
        tvx::TVXResources::setResource(nullptr);
        tvx::TVXSessionBridge::reset();
        tvx::TVXSession::install(nullptr);
        tvx::platform::Clock::setCurrent(nullptr);
    }
    std::shared_ptr<tvx::platform::UIWindow> makeKeyWindow(std::shared_ptr<tvx::platform::UIViewController> root) {
        auto scene = tvx::platform::UIApplication::shared().connectScene();
        auto w = tvx::platform::UIWindow::make(scene);
        w->setRootViewController(root);
        w->makeKeyAndVisible();
        return w;
    }
    void pump(double secs = 0) {
        auto& m = tvx::platform::MainQueue::shared();
        m.drain();
        if (secs > 0) m.advance(tvx::platform::seconds(secs));
        m.drain();
    }
    std::shared_ptr<tvx::platform::VirtualClock> clock;
};
