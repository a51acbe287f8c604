#pragma once
#include <gtest/gtest.h>

#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"

// Virtual clock, empty main queue, a fresh application with one active scene and a key window.
struct UITest : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<tvx::platform::VirtualClock>();
        tvx::platform::Clock::setCurrent(clock);
        tvx::platform::MainQueue::shared().reset();
        tvx::platform::UIApplication::shared().reset();
        tvx::platform::UIScreen::main().reset();
        tvx::platform::UIDevice::current().reset();
    }
    void TearDown() override {
        tvx::platform::UIApplication::shared().reset();
        tvx::platform::MainQueue::shared().reset();
        tvx::platform::Clock::setCurrent(nullptr);
    }
    std::shared_ptr<tvx::platform::UIWindow> makeKeyWindow(std::shared_ptr<tvx::platform::UIViewController> root) {
        auto scene = tvx::platform::UIApplication::shared().connectScene();
        auto w = tvx::platform::UIWindow::make(scene);
        w->setRootViewController(root);
        w->makeKeyAndVisible();
        return w;
    }
    void pump(double secs = 1) {
        auto& m = tvx::platform::MainQueue::shared();
        m.drain();
        m.advance(tvx::platform::seconds(secs));
        m.drain();
    }
    std::shared_ptr<tvx::platform::VirtualClock> clock;
};
