/*
 * Hosts one session's flow on screen. It lazily builds the coordinator, the container view that
 * holds step screens and the child coordinator that embeds them, and it adds a step bar above the
 * container when the coordinator asks for one. viewDidLoad applies style and colours, lays out the
 * container, then creates the coordinator, which registers with the current session and starts
 * receiving flow states. While the screen is shown, brightness is held at full, and the saved
 * level comes back when the screen leaves. Closing tears down screens and subscriptions, dismisses
 * the presented controller, then reports the coordinator's result to the session as a failure with
 * reason "back".
 */
#include "flow/root_vc.h"

#include <cstdlib>
#include <iostream>

#include "core/constants.h"
#include "core/resource_provider.h"
#include "flow/flow_services.h"
#include "flow/flow_session.h"
#include "flow/flow_steps.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "platform/ui/lookup.h"

namespace tvx {

using platform::NotificationCenter;
using platform::NotificationQueue;
using platform::NSLayoutConstraint;
using platform::UIScreen;
using platform::UIViewController;

TVXRootVC::~TVXRootVC() {
    // Cancels the bottom-sheet subscription and drops both notification observers so their
    // callbacks cannot fire after destruction.
    subscriptions_.removeAll();
    removeBrightnessObservers();
}

std::shared_ptr<TVXRootCoordinator> TVXRootVC::coordinator() {
    // Built once, on first call. rootVC is a weak pointer, so the coordinator does not keep this
    // screen alive; shared_from_this requires this controller to be owned by a shared_ptr already.
    if (!coordinator_) {
        coordinator_ = std::make_shared<TVXRootCoordinator>(std::make_shared<TVXFlowFactory>());
        coordinator_->rootVC = std::dynamic_pointer_cast<TVXRootVC>(shared_from_this());
        if (auto session = flow_session::current()) session->setCurrentCoordinator(coordinator_);
        // Binding comes last, after rootVC and the session registration are set, so states
        // delivered later find both.
        coordinator_->bindStateDelivery();
    }
    return coordinator_;
}

const std::shared_ptr<platform::UIView>& TVXRootVC::containerView() {
    if (!containerView_) {
        containerView_ = platform::UIView::create();
        if (auto colors = TVXResources::colors()) containerView_->setBackgroundColor(colors->backgroundColor());
        containerView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return containerView_;
}

const std::shared_ptr<TVXChildCoordinator>& TVXRootVC::childCoordinator() {
    // Building the child coordinator also creates the container if it does not exist yet; screens
    // it embeds go into that container.
    if (!childCoordinator_) childCoordinator_ = std::make_shared<TVXChildCoordinator>(shared_from_this(), containerView());
    return childCoordinator_;
}

// ---- lifecycle ------------------------------------------------------------------------------

void TVXRootVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The interface style is set before applyThemeColors, which copies the chosen override onto
    // any step bar. The container is laid out before coordinator() so it exists by the time any
    // state is delivered.
    applyInterfaceStyle();
    if (auto navigation = navigationController()) {
        // The system bar is hidden and given zero height; the custom step bar takes its place.
        navigation->navigationBar.isHidden = true;
        navigation->navigationBar.height = 0;
    }
    applyThemeColors();
    bindBottomSheetVisibility();
    setupContainerView();
    coordinator();
}

void TVXRootVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    applyScreenBrightness();
}

void TVXRootVC::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    enableScreenshotProtectionIfNeeded();
}

void TVXRootVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    auto navigation = navigationController();
    const bool dismissing = isBeingDismissed() || (navigation && navigation->isBeingDismissed());
    // Brightness is restored only when this screen or its navigation controller is being
    // dismissed, when it is popped, or when it has no parent. A screen pushed on top leaves
    // brightness raised.
    if (dismissing || isMovingFromParent() || !parent()) restoreScreenBrightness();
}

void TVXRootVC::traitCollectionDidChange(platform::UIUserInterfaceStyle previous) {
    UIViewController::traitCollectionDidChange(previous);
    // Colours are reapplied only when the effective style actually changed.
    if (previous != view()->effectiveUserInterfaceStyle()) applyThemeColors();
}

void TVXRootVC::applyInterfaceStyle() {
    auto session = flow_session::current();
    auto theme = session ? session->customTheme() : std::nullopt;
    // With no session or no custom theme, the style follows the system. Otherwise the dark theme
    // maps to dark and any other theme maps to light.
    if (!theme) {
        overrideUserInterfaceStyle = platform::UIUserInterfaceStyle::unspecified;
        return;
    }
    overrideUserInterfaceStyle =
        *theme == TEKYCThemes::dark ? platform::UIUserInterfaceStyle::dark : platform::UIUserInterfaceStyle::light;
    setNeedsStatusBarAppearanceUpdate();
    if (auto navigation = navigationController()) navigation->navigationBar.setNeedsLayout();
}

void TVXRootVC::applyThemeColors() {
    std::optional<platform::UIColor> background;
    if (auto colors = TVXResources::colors()) background = colors->backgroundColor();
    view()->setBackgroundColor(background);
    if (customStepNavigationView_) customStepNavigationView_->view()->overrideUserInterfaceStyle = overrideUserInterfaceStyle;
}

void TVXRootVC::bindBottomSheetVisibility() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    flow_services::bottomSheetVisibility()
        .sink([weak](bool showing) {
            // Values may arrive on any thread, so the change hops to the main queue. The back
            // button is disabled while a bottom sheet shows. The weak capture keeps the
            // subscription from holding this screen alive.
            platform::MainQueue::shared().async([weak, showing] {
                auto self = std::dynamic_pointer_cast<TVXRootVC>(weak.lock());
                if (self && self->customStepNavigationView_) self->customStepNavigationView_->setBackButtonEnabled(!showing);
            });
        })
        .store(subscriptions_);
}

void TVXRootVC::setupContainerView() {
    auto root = view();
    root->addSubview(containerView());
    // Both vertical constraints are kept so they can be swapped later: the top by the step-bar
    // methods, the bottom by pinContainerBottom.
    containerTopConstraint_ = containerView()->topAnchor().constraint(root->safeAreaLayoutGuide().topAnchor());
    containerBottomConstraint_ = containerView()->bottomAnchor().constraint(root->safeAreaLayoutGuide().bottomAnchor());
    NSLayoutConstraint::activate({
        containerTopConstraint_,
        containerBottomConstraint_,
        containerView()->leadingAnchor().constraint(root->leadingAnchor()),
        containerView()->trailingAnchor().constraint(root->trailingAnchor()),
    });
}

// ---- brightness and protection --------------------------------------------------------------

void TVXRootVC::applyScreenBrightness() {
    // Only the first raise saves the level. Example: at 0.4 the first appearance saves 0.4; a
    // later viewWillAppear sees 1.0 but keeps 0.4 as the value to restore.
    if (!didOverrideScreenBrightness_) {
        originalScreenBrightness_ = UIScreen::main().brightness;
        didOverrideScreenBrightness_ = true;
    }
    UIScreen::main().brightness = 1.0;
    // While raised, a change by the user and each return to the foreground raise it again.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto raiseAgain = [weak](const platform::Notification&) {
        auto self = std::dynamic_pointer_cast<TVXRootVC>(weak.lock());
        if (self && self->didOverrideScreenBrightness_) UIScreen::main().brightness = 1.0;
    };
    auto& center = NotificationCenter::defaultCenter();
    // Each guard stops repeated appearances from registering duplicate observers.
    if (!brightnessObserver_) {
        brightnessObserver_ =
            center.addObserver(UIScreen::brightnessDidChangeNotification, nullptr, NotificationQueue::main, raiseAgain);
    }
    if (!appActiveObserver_) {
        appActiveObserver_ = center.addObserver(platform::UIApplication::didBecomeActiveNotification, nullptr,
                                                NotificationQueue::main, raiseAgain);
    }
}

void TVXRootVC::removeBrightnessObservers() {
    auto& center = NotificationCenter::defaultCenter();
    if (brightnessObserver_) center.removeObserver(brightnessObserver_);
    brightnessObserver_.reset();
    if (appActiveObserver_) center.removeObserver(appActiveObserver_);
    appActiveObserver_.reset();
}

void TVXRootVC::restoreScreenBrightness() {
    // The flag is cleared and the observers removed before brightness is set, so the change
    // notification this triggers does not raise it back to 1.0.
    if (!didOverrideScreenBrightness_) return;
    auto saved = originalScreenBrightness_;
    didOverrideScreenBrightness_ = false;
    originalScreenBrightness_.reset();
    removeBrightnessObservers();
    // Nothing was saved, so nothing is written.
    if (!saved) return;
    // Brightness is written on the main queue. From another thread, a copy of the value is
    // dispatched asynchronously.
    if (platform::MainQueue::shared().isCurrent()) {
        UIScreen::main().brightness = *saved;
    } else {
        double value = *saved;
        platform::MainQueue::shared().async([value] { UIScreen::main().brightness = value; });
    }
}

void TVXRootVC::enableScreenshotProtectionIfNeeded() {
    auto settings = flow_session::settings();
    // Protection is enabled only when settings exist and isBlockScreenshot is true; a missing
    // value counts as false.
    if (!settings || !settings->isBlockScreenshot.value_or(false)) return;
    if (flow_services::isProtectionActive()) {
        std::cout << "🔒 Screenshot protection already active\n";
        return;
    }
    auto window = view()->window();
    // Before the view is in a window, the key window is used instead.
    if (!window) window = platform::findKeyWindow();
    if (!window) {
        std::cout << "⚠️ No window available for screenshot protection\n";
        return;
    }
    flow_services::enableScreenProtection(window);
}

// ---- child screens --------------------------------------------------------------------------

void TVXRootVC::addChildScreen(const std::shared_ptr<UIViewController>& screen, bool animated) {
    childCoordinator()->add(screen, animated);
}

void TVXRootVC::removeAllChildScreens() { childCoordinator()->removeAll(); }

std::shared_ptr<UIViewController> TVXRootVC::firstChildScreen() const {
    // The first child is treated as the current step screen for right-button handling.
    return children().empty() ? nullptr : children().front();
}

void TVXRootVC::removeScreen(const std::shared_ptr<UIViewController>& screen) {
    if (screen) childCoordinator()->remove(screen);
    // After removal, the right button follows whichever screen is now first, or is hidden if none
    // is left.
    configureRightButton(firstChildScreen());
}

void TVXRootVC::pinContainerBottom(const std::shared_ptr<UIViewController>& screen) {
    // The built-in liveness screen reaches the view's bottom (under the home indicator); every
    // other step screen stops at the safe area.
    if (containerBottomConstraint_) containerBottomConstraint_->setActive(false);
    // isLivenessScreen is a function object, so it is checked for being set before it is called.
    const bool toViewBottom = screen && TVXFlowSteps::isLivenessScreen && TVXFlowSteps::isLivenessScreen(*screen);
    if (toViewBottom) {
        containerBottomConstraint_ = containerView()->bottomAnchor().constraint(view()->bottomAnchor());
    } else {
        containerBottomConstraint_ = containerView()->bottomAnchor().constraint(view()->safeAreaLayoutGuide().bottomAnchor());
    }
    containerBottomConstraint_->setActive(true);
}

void TVXRootVC::configureRightButton(const std::shared_ptr<UIViewController>& screen) {
    auto bar = customStepNavigationView_;
    if (!bar) return;
    // The button shows only for screens that implement TVXNavigationRightButtonHandling; otherwise
    // its tap handler is cleared.
    const bool show = screen && std::dynamic_pointer_cast<TVXNavigationRightButtonHandling>(screen) != nullptr;
    bar->setRightButtonHidden(!show);
    if (!show) {
        bar->setOnRightButtonTapped(nullptr);
        return;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    bar->setOnRightButtonTapped([weak] {
        auto self = std::dynamic_pointer_cast<TVXRootVC>(weak.lock());
        if (!self) return;
        // The handler is looked up at tap time from the current first child, not from the screen
        // passed in.
        if (auto handler = std::dynamic_pointer_cast<TVXNavigationRightButtonHandling>(self->firstChildScreen())) {
            handler->handleRightNavigationButtonTapped();
        }
    });
}

// ---- step bar -------------------------------------------------------------------------------

TVXStepNavigation::State TVXRootVC::makeStepNavigationState(TVXStepNavigation::Flow flow,
                                                            TVXStepNavigation::Step step) const {
    auto settings = flow_session::settings();
    // Without settings, the action step is hidden and labels are shown. A nonzero showLabelStep
    // means labels are shown.
    return TVXStepNavigation::State(flow, step, settings ? settings->showActionStep : false,
                                    settings ? settings->showLabelStep != 0 : true);
}

void TVXRootVC::applyStepNavigationState(const TVXStepNavigation::State& state) {
    if (!customStepNavigationView_) return;
    // An identical state is not reapplied. lastApplied_ is reset when the bar is hidden, so a new
    // bar always receives its first state.
    if (lastApplied_ && *lastApplied_ == state) return;
    customStepNavigationView_->apply(state);
    lastApplied_ = state;
}

void TVXRootVC::configureStepNavigation(TVXStepNavigation::Flow flow, TVXStepNavigation::Step step) {
    stepNavigationFlowType_ = flow;
    auto state = makeStepNavigationState(flow, step);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto back = [weak] {
        if (auto self = std::dynamic_pointer_cast<TVXRootVC>(weak.lock())) self->handleBackTap();
    };
    // With a bar already installed, only the back handler, the state and the style are refreshed;
    // the layout is left alone.
    if (customStepNavigationView_) {
        customStepNavigationView_->setOnBackTapped(back);
        applyStepNavigationState(state);
        customStepNavigationView_->view()->overrideUserInterfaceStyle = overrideUserInterfaceStyle;
        return;
    }
    std::shared_ptr<TVXStepNavigationViewProtocol> bar;
    if (TVXResources::resource()) {
        if (auto views = TVXResources::views()) {
            bar = std::dynamic_pointer_cast<TVXStepNavigationViewProtocol>(views->stepNavigationView());
        }
    }
    // A step bar from the resource provider is used when it implements the protocol; otherwise the
    // default view is built.
    if (!bar) bar = StepNavigationView::make(flow, step, nullptr);
    bar->setOnBackTapped(back);
    customStepNavigationView_ = bar;
    applyStepNavigationState(state);
    auto barView = bar->view();
    barView->overrideUserInterfaceStyle = overrideUserInterfaceStyle;
    barView->translatesAutoresizingMaskIntoConstraints = false;
    auto root = view();
    root->addSubview(barView);
    // The container's top moves from the safe area to the bar's bottom. The bar sits at the
    // safe-area top with a fixed height.
    if (containerTopConstraint_) containerTopConstraint_->setActive(false);
    containerTopConstraint_ = containerView()->topAnchor().constraint(barView->bottomAnchor());
    auto barTop = barView->topAnchor().constraint(root->safeAreaLayoutGuide().topAnchor());
    NSLayoutConstraint::activate({
        barView->leadingAnchor().constraint(root->leadingAnchor()),
        barView->trailingAnchor().constraint(root->trailingAnchor()),
        barTop,
        barView->heightAnchor().constraintEqualToConstant(TVXConstants::navigationBarHeight()),
        containerTopConstraint_,
    });
}

void TVXRootVC::updateStepNavigation(TVXStepNavigation::Step step) {
    // With no flow type recorded, configureStepNavigation has not run since the last hide, so
    // there is nothing to update.
    if (!stepNavigationFlowType_) return;
    if (customStepNavigationView_) {
        applyStepNavigationState(makeStepNavigationState(*stepNavigationFlowType_, step));
        configureRightButton(firstChildScreen());
        customStepNavigationView_->view()->overrideUserInterfaceStyle = overrideUserInterfaceStyle;
        return;
    }
    configureStepNavigation(*stepNavigationFlowType_, step);
}

void TVXRootVC::hideStepNavigation() {
    if (customStepNavigationView_) {
        customStepNavigationView_->view()->removeFromSuperview();
    } else if (!stepNavigationFlowType_) {
        return;
    }
    customStepNavigationView_.reset();
    stepNavigationFlowType_.reset();
    lastApplied_.reset();
    if (containerTopConstraint_) containerTopConstraint_->setActive(false);
    containerTopConstraint_ = containerView()->topAnchor().constraint(view()->safeAreaLayoutGuide().topAnchor());
    containerTopConstraint_->setActive(true);
}

// ---- back and close -------------------------------------------------------------------------

void TVXRootVC::handleBackTap() {
    auto settings = flow_session::settings();
    // A nonzero showExitDialog asks first. The flow closes only when the dialog reports the cancel
    // action; any other action keeps it open.
    if (settings && settings->showExitDialog != 0) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        flow_services::showBackConfirmation(3, view(), [weak](TVXBackConfirmationAction action) {
            auto self = std::dynamic_pointer_cast<TVXRootVC>(weak.lock());
            if (self && action == TVXBackConfirmationAction::cancel) self->closeFlow();
        });
        return;
    }
    closeFlow();
}

void TVXRootVC::closeFlow() {
    // The coordinator is captured strongly by onDismissed, so it stays alive until the result has
    // been reported after dismissal.
    auto flow = coordinator();
    restoreScreenBrightness();
    removeAllChildScreens();
    configureRightButton(nullptr);
    subscriptions_.removeAll();
    auto onDismissed = [flow] {
        // The result is read before cleanupSections runs and is then passed to the session with
        // the reason "back".
        auto result = flow->finalResult();
        flow->cleanupSections();
        if (auto session = flow_session::current()) session->failWithEntity(result, "back");
    };
    // The flow is presented inside a navigation controller: dismiss what was presented.
    std::shared_ptr<UIViewController> presented = navigationController();
    if (!presented) presented = shared_from_this();
    // Only a presented controller is dismissed; otherwise the completion runs at once.
    if (presented->presentingViewController()) {
        presented->dismiss(true, onDismissed);
    } else {
        onDismissed();
    }
}

}  // namespace tvx
