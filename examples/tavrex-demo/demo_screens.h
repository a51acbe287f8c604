#pragma once
// The demo host's replacement screens: small stand-ins that report a canned outcome to their
// step, exactly as a host's own screens would, and the resource provider that hands them to the
// flow. The chip step keeps its built-in screens.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/flow_step_interfaces.h"
#include "core/resource_provider.h"
#include "entry/tavrex_service.h"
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

// Hands two canned sides of a document to the document step.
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

class Resources final : public tvx::KYCResourceProvider {
public:
    std::shared_ptr<tvx::KYCColorProvider> colors() const override { return nullptr; }
    std::shared_ptr<tvx::KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<tvx::KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<tvx::KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<tvx::KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<tvx::KYCViewControllerProvider> viewControllers() const override {
        return std::make_shared<ScreenProvider>();
    }
    std::shared_ptr<tvx::platform::Bundle> localizationBundle() const override { return nullptr; }
};

// The canned QR payload of the demo document (its number matches the recognised one).
std::string cannedQRCode();

// Plays the user on the built-in screens the flow shows (guides, preview, QR entry, the chip
// step's MRZ card): one action per screen. Returns whether it acted.
bool playBuiltInScreens();

// Closes the message the framework shows over `host` (its own popup, or a plain alert) once it is
// on screen, as the user would: the dialog's button, or a tap beside the card when it has none.
// Gives the message's text when it closed one.
std::optional<std::string> closeShownMessage(const std::shared_ptr<UIViewController>& host);

}  // namespace demo
