/*
 * Declares the root screen controller, which is both a platform view controller and the
 * implementation of TVXRootVCProtocol and TVXPresentable. The protocol overrides take child
 * screens and step-bar values. The public helpers cover brightness, screenshot protection, back
 * and close. The private fields record the brightness override and its two notification observers,
 * the lazily made coordinator, child coordinator and container view, the installed step bar and
 * the last state applied to it, and the container's top and bottom constraints.
 */
#pragma once
// The one screen the session presents over the host's screen: it owns the coordinator, embeds
// the step screens into its container, hosts the step bar, raises the screen brightness while the
// flow is shown and handles back and close.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "flow/root_coordinator.h"
#include "flow/step_navigation.h"
#include "platform/foundation/notification_center.h"
#include "platform/observable/cancellable.h"
#include "platform/ui/layout.h"
#include "platform/ui/view_controller.h"
#include "ui/child_coordinator.h"

namespace tvx {

class TVXRootVC : public platform::UIViewController, public TVXRootVCProtocol, public TVXPresentable {
public:
    TVXRootVC() = default;
    ~TVXRootVC() override;

    // Hands out the controller itself, so the controller must already be owned by a shared_ptr
    // whenever this is called.
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void traitCollectionDidChange(platform::UIUserInterfaceStyle previous) override;

    // Created (with the flow started) on first read.
    std::shared_ptr<TVXRootCoordinator> coordinator();
    const std::shared_ptr<platform::UIView>& containerView();
    // Embeds the step screens into the container (created on first use).
    const std::shared_ptr<TVXChildCoordinator>& childCoordinator();
    // Mutable access to the member set, so any cancellable stored there lives no longer than this
    // controller.
    platform::CancellableSet& subscriptions() { return subscriptions_; }

    // TVXRootVCProtocol
    void addChildScreen(const std::shared_ptr<platform::UIViewController>& screen, bool animated) override;
    void removeAllChildScreens() override;
    void configureStepNavigation(TVXStepNavigation::Flow flow, TVXStepNavigation::Step step) override;
    void updateStepNavigation(TVXStepNavigation::Step step) override;
    void hideStepNavigation() override;
    // Returns the held pointer as is, which is empty until a bar has been stored in
    // customStepNavigationView_.
    std::shared_ptr<TVXStepNavigationViewProtocol> installedStepNavigationView() const override {
        return customStepNavigationView_;
    }
    void removeScreen(const std::shared_ptr<platform::UIViewController>& screen) override;
    void pinContainerBottom(const std::shared_ptr<platform::UIViewController>& screen) override;
    void configureRightButton(const std::shared_ptr<platform::UIViewController>& screen) override;
    // Writes into the inherited title; passing nullopt stores an empty title.
    void setScreenTitle(std::optional<std::string> value) override { title = std::move(value); }

    void applyScreenBrightness();
    void removeBrightnessObservers();
    void restoreScreenBrightness();
    void enableScreenshotProtectionIfNeeded();
    void handleBackTap();
    void closeFlow();

    // Read-only views of the private state below, returned by value or by const reference and
    // never modifying it.
    bool didOverrideScreenBrightness() const { return didOverrideScreenBrightness_; }
    std::optional<double> originalScreenBrightness() const { return originalScreenBrightness_; }
    const platform::NotificationObserverPtr& brightnessObserver() const { return brightnessObserver_; }
    const platform::NotificationObserverPtr& appActiveObserver() const { return appActiveObserver_; }
    const platform::ConstraintPtr& containerBottomConstraint() const { return containerBottomConstraint_; }
    std::optional<TVXStepNavigation::Flow> stepNavigationFlowType() const { return stepNavigationFlowType_; }
    std::optional<TVXStepNavigation::State> lastAppliedStepNavigationState() const { return lastApplied_; }

private:
    void bindBottomSheetVisibility();
    void applyInterfaceStyle();
    void applyThemeColors();
    void setupContainerView();
    void applyStepNavigationState(const TVXStepNavigation::State& state);
    TVXStepNavigation::State makeStepNavigationState(TVXStepNavigation::Flow flow, TVXStepNavigation::Step step) const;
    std::shared_ptr<platform::UIViewController> firstChildScreen() const;

    platform::CancellableSet subscriptions_;
    // Empty until a brightness value has been recorded; kept apart from the flag so that a
    // recorded value and an active override can be told apart.
    std::optional<double> originalScreenBrightness_;
    bool didOverrideScreenBrightness_ = false;
    // Two observer handles held for the controller's lifetime; removeBrightnessObservers is the
    // declared counterpart for releasing them.
    platform::NotificationObserverPtr brightnessObserver_;
    platform::NotificationObserverPtr appActiveObserver_;
    std::shared_ptr<TVXRootCoordinator> coordinator_;
    std::shared_ptr<TVXChildCoordinator> childCoordinator_;
    std::shared_ptr<platform::UIView> containerView_;
    std::shared_ptr<TVXStepNavigationViewProtocol> customStepNavigationView_;
    // Empty while no step-bar flow has been configured.
    std::optional<TVXStepNavigation::Flow> stepNavigationFlowType_;
    // The last full State handed to the step bar; State's defaulted equality lets a new state be
    // compared against it.
    std::optional<TVXStepNavigation::State> lastApplied_;
    // The container's top and bottom constraints, held so they can be changed after layout; only
    // the bottom one is exposed.
    platform::ConstraintPtr containerTopConstraint_;
    platform::ConstraintPtr containerBottomConstraint_;
};

}  // namespace tvx
