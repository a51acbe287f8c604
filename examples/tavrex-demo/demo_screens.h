#pragma once
// Stand-ins for the screens the framework does not show by itself yet (liveness and result):
// they report a canned outcome to their step, exactly as a host's own screens would. Every other
// step runs on its built-in screens.

#include <functional>
#include <memory>
#include <string>

#include "core/flow_step_interfaces.h"
#include "core/resource_provider.h"
#include "platform/ui/view_controller.h"

namespace demo {

using tvx::platform::UIViewController;

// A screen that acts once, on its first appearance, on the next turn of the main queue.
class ActingScreen : public UIViewController {
public:
    void viewDidAppear(bool animated) override;

protected:
    virtual void act() = 0;

private:
    bool acted_ = false;
};

// Captures canned photos (or a canned video) of the session's liveness kind and submits them.
class LivenessScreen : public ActingScreen, public tvx::TVXLivenessViewProtocol {
public:
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }

protected:
    void act() override;
};

// Reports the failure and ends the session with its text.
class LivenessFailureScreen : public ActingScreen, public tvx::TVXLivenessFailureViewProtocol {
public:
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }

protected:
    void act() override;
};

// Prints a summary of the session result and taps done.
class ResultScreen : public ActingScreen, public tvx::TVXResultViewProtocol {
public:
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }

protected:
    void act() override;
};

class ScreenProvider final : public tvx::KYCViewControllerProvider {
public:
    std::shared_ptr<tvx::TVXPresentable> livenessViewController() const override {
        return std::make_shared<LivenessScreen>();
    }
    std::shared_ptr<tvx::TVXPresentable> livenessFailureViewController() const override {
        return std::make_shared<LivenessFailureScreen>();
    }
    std::shared_ptr<tvx::TVXPresentable> resultViewController() const override {
        return std::make_shared<ResultScreen>();
    }
};

}  // namespace demo
