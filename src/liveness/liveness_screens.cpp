/*
 * Builds the default liveness camera screen: a camera container that fills the view, a rounded
 * guidance label under the safe-area top, a bottom container of fixed height and, for the
 * head-movement kind, a row of direction marks above the bottom container. Views are created on
 * first use through `lazily`, and `setupDefaultLivenessUI` lays them out once.
 * `bindDefaultLivenessUIState` subscribes on the main queue to the step's UI state (guidance text,
 * head-movement index) and splash mode, and repaints the label, the marks and the background
 * colours. Lifecycle events go to the injection. `TVXLivenessVC` fills the bottom container with a
 * title and an instruction and runs setup, then binding, after the base `viewDidLoad`.
 */
#include "liveness/liveness_screens.h"

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "liveness/liveness_views.h"
#include "platform/dispatch/queues.h"
#include "services/font_service.h"

namespace tvx {

using platform::MainQueue;
using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIView;

using liveness_views::hostColor;
using liveness_views::lazily;
using liveness_views::makeLabel;
using liveness_views::makeStack;
using liveness_views::scaledFont;

namespace {

// The label's top offset when no state object can compute one.
constexpr double kDefaultLabelTop = 18;

// The flash splash colour is taken from the configuration, so all three containers share one
// colour while the splash is on.
UIColor splashColor() {
    const auto& c = TVXConstants::Configuration::Flash::color();
    return UIColor(c.red, c.green, c.blue, c.alpha);
}

ImagePtr image(ImagePtr (KYCImageProvider::*which)() const) {
    auto images = TVXResources::images();
    // The image is called through a member pointer on the host provider; when there is no provider
    // the result is null and the image view stays empty.
    return images ? ((*images).*which)() : nullptr;
}

}  // namespace

// ---- base -------------------------------------------------------------------------------------

std::shared_ptr<LivenessInjectionProtocol> TVXLivenessBaseViewController::livenessInjection() const {
    // Null when the injection does not implement the liveness protocol; every caller checks for
    // that and falls back.
    return std::dynamic_pointer_cast<LivenessInjectionProtocol>(injection);
}

std::shared_ptr<platform::UIView> TVXLivenessBaseViewController::cameraContainerView() {
    return defaultCameraContainerView();
}

std::shared_ptr<platform::UIView> TVXLivenessBaseViewController::bottomContainerView() {
    return defaultBottomContainerView();
}

std::optional<UIColor> TVXLivenessBaseViewController::bottomContainerBackgroundColor() const {
    return hostColor(&KYCColorProvider::primaryColor);
}

std::string TVXLivenessBaseViewController::initialDynamicGuidanceText() const {
    return localizedString("liveness_guide_4");
}

std::optional<UIColor> TVXLivenessBaseViewController::dynamicGuidanceTextColor() const {
    return hostColor(&KYCColorProvider::textOnPrimaryColor);
}

std::optional<UIColor> TVXLivenessBaseViewController::dynamicGuidanceBackgroundColor() const {
    return hostColor(&KYCColorProvider::infoColor);
}

const std::shared_ptr<UIView>& TVXLivenessBaseViewController::defaultCameraContainerView() {
    // The camera box keeps the host background colour, which `applyDefaultSplashMode` restores
    // when the splash ends.
    return lazily(defaultCameraContainerView_,
                  [] { return liveness_views::makeBox(hostColor(&KYCColorProvider::backgroundColor)); });
}

const std::shared_ptr<UIView>& TVXLivenessBaseViewController::defaultBottomContainerView() {
    return lazily(defaultBottomContainerView_, [this] { return liveness_views::makeBox(bottomContainerBackgroundColor()); });
}

const std::shared_ptr<PaddedLabel>& TVXLivenessBaseViewController::dynamicGuidanceLabel() {
    return lazily(dynamicGuidanceLabel_, [this] {
        auto label = makeLabel<PaddedLabel>({initialDynamicGuidanceText(),
                                             TVXFontService::font(TVXFontWeight::medium, scaledFont(16)),
                                             dynamicGuidanceTextColor(), platform::NSTextAlignment::center, 0});
        label->setBackgroundColor(dynamicGuidanceBackgroundColor());
        // The corner radius takes visual effect only because the label clips to its bounds, which
        // rounds its background.
        label->layer()->cornerRadius = 20;
        label->lineBreakMode = platform::NSLineBreakMode::byWordWrapping;
        label->setClipsToBounds(true);
        label->contentInsets = platform::UIEdgeInsets{12, 16, 12, 16};
        return label;
    });
}

const std::shared_ptr<platform::UIStackView>& TVXLivenessBaseViewController::headMovementSequenceStackView() {
    return lazily(headMovementSequenceStackView_, [] {
        return makeStack({platform::UILayoutConstraintAxis::horizontal, 20, platform::UIStackViewAlignment::center,
                          platform::UIStackViewDistribution::fillEqually});
    });
}

void TVXLivenessBaseViewController::setupDefaultLivenessUI() {
    // The flag makes a second call a no-op, so the views and constraints are never added twice.
    if (didSetupDefaultLivenessUI_) return;
    didSetupDefaultLivenessUI_ = true;
    auto root = view();
    auto camera = cameraContainerView();
    auto label = dynamicGuidanceLabel();
    auto bottom = bottomContainerView();
    // The camera is added first so the label and the bottom container added after it draw above
    // it.
    root->addSubview(camera);
    root->addSubview(label);
    root->addSubview(bottom);
    auto step = livenessInjection();
    // The top offset comes from the step state when there is one, and is 18 otherwise;
    // `updateDefaultDynamicGuidanceLabelPosition` recomputes it later the same way.
    const double top = step ? step->calculateOptimalLabelTopConstant() : kDefaultLabelTop;
    dynamicGuidanceLabelTopConstraint_ = label->topAnchor().constraint(root->safeAreaLayoutGuide().topAnchor(), top);
    const double inset = dynamicGuidanceHorizontalInset();
    // The label is centred between non-strict side limits, so it can shrink to its text but never
    // reaches closer than the inset to either edge.
    NSLayoutConstraint::activate({
        camera->topAnchor().constraint(root->topAnchor()),
        camera->leadingAnchor().constraint(root->leadingAnchor()),
        camera->trailingAnchor().constraint(root->trailingAnchor()),
        camera->bottomAnchor().constraint(root->bottomAnchor()),
        dynamicGuidanceLabelTopConstraint_,
        label->centerXAnchor().constraint(root->centerXAnchor()),
        label->leadingAnchor().constraintGreaterThanOrEqual(root->leadingAnchor(), inset),
        label->trailingAnchor().constraintLessThanOrEqual(root->trailingAnchor(), -inset),
        bottom->leadingAnchor().constraint(root->leadingAnchor()),
        bottom->trailingAnchor().constraint(root->trailingAnchor()),
        bottom->bottomAnchor().constraint(root->bottomAnchor()),
        bottom->heightAnchor().constraintEqualToConstant(bottomContainerHeight()),
    });
    setupBottomContainerContent();
    // This must follow the addition of the bottom container, because the row anchors to the bottom
    // container's top.
    setupHeadMovementSequenceView();
    updateDefaultDynamicGuidanceLabelPosition();
}

void TVXLivenessBaseViewController::updateDefaultDynamicGuidanceLabelPosition() {
    // Before setup there is no constraint to adjust, so the call does nothing.
    if (!dynamicGuidanceLabelTopConstraint_) return;
    auto step = livenessInjection();
    dynamicGuidanceLabelTopConstraint_->setConstant(step ? step->calculateOptimalLabelTopConstant() : kDefaultLabelTop);
}

void TVXLivenessBaseViewController::bindDefaultLivenessUIState() {
    if (didBindDefaultLivenessUIState_) return;
    didBindDefaultLivenessUIState_ = true;
    auto step = livenessInjection();
    if (!step) return;
    // Only a weak reference goes into the subscriptions, so they do not keep the screen alive. It
    // is cast back on each event because `shared_from_this` yields the base controller type.
    std::weak_ptr<platform::UIViewController> weak = shared_from_this();
    step->uiStatePublisher()
        .receiveOn(MainQueue::shared())
        .sink([weak](const LivenessUIState& state) {
            if (auto self = std::dynamic_pointer_cast<TVXLivenessBaseViewController>(weak.lock()))
                self->applyDefaultUIState(state);
        })
        .store(cancellables_);
    // The splash subscription is bound like the UI-state one, also through the main queue, and is
    // stored in the same set of cancellables.
    step->splashModePublisher()
        .receiveOn(MainQueue::shared())
        .sink([weak](const bool& isOn) {
            if (auto self = std::dynamic_pointer_cast<TVXLivenessBaseViewController>(weak.lock()))
                self->applyDefaultSplashMode(isOn);
        })
        .store(cancellables_);
}

void TVXLivenessBaseViewController::applyDefaultUIState(const LivenessUIState& state) {
    dynamicGuidanceLabel()->text = state.guidanceText;
    dynamicGuidanceLabel()->setNeedsLayout();
    updateHeadMovementSequence(state.headMovementIndex);
}

void TVXLivenessBaseViewController::applyDefaultSplashMode(bool isOn) {
    // When on, all three areas take the splash colour; when off, each goes back to its own
    // default.
    const UIColor splash = splashColor();
    cameraContainerView()->setBackgroundColor(isOn ? std::optional<UIColor>(splash)
                                                   : hostColor(&KYCColorProvider::backgroundColor));
    dynamicGuidanceLabel()->setBackgroundColor(isOn ? std::optional<UIColor>(splash) : dynamicGuidanceBackgroundColor());
    bottomContainerView()->setBackgroundColor(isOn ? std::optional<UIColor>(splash) : bottomContainerBackgroundColor());
}

void TVXLivenessBaseViewController::setupHeadMovementSequenceView() {
    auto step = livenessInjection();
    // Only the head-movement kind gets the row; other kinds never create its marks.
    if (!step || step->livenessType() != LivenessType::headMovementLiveness) return;
    auto row = headMovementSequenceStackView();
    // A row that already has items means the marks exist; adding them again would also double
    // `directionImageViews_`.
    if (!row->arrangedSubviews().empty()) return;
    // Marks are appended in index order, so `directionImageViews_[i]` is the mark of sequence step
    // i.
    for (int index = 0; index < 3; ++index) row->addArrangedSubview(makeHeadMovementDirectionView(index));
    auto root = view();
    root->addSubview(row);
    const double inset = headMovementHorizontalInset();
    NSLayoutConstraint::activate({
        row->bottomAnchor().constraint(bottomContainerView()->topAnchor(), -headMovementBottomSpacing()),
        row->centerXAnchor().constraint(root->centerXAnchor()),
        row->leadingAnchor().constraintGreaterThanOrEqual(root->leadingAnchor(), inset),
        row->trailingAnchor().constraintLessThanOrEqual(root->trailingAnchor(), -inset),
    });
}

std::shared_ptr<UIView> TVXLivenessBaseViewController::makeHeadMovementDirectionView(int index) {
    auto item = makeStack({platform::UILayoutConstraintAxis::vertical, 8, platform::UIStackViewAlignment::center,
                           platform::UIStackViewDistribution::fill});

    auto mark = liveness_views::makeImageView({platform::UIViewContentMode::scaleAspectFit, 0, false, std::nullopt});
    mark->image = image(&KYCImageProvider::unCheckMark);
    NSLayoutConstraint::activate({
        mark->widthAnchor().constraintEqualToConstant(24),
        mark->heightAnchor().constraintEqualToConstant(24),
    });
    directionImageViews_.push_back(mark);

    auto name = makeLabel({std::nullopt, TVXFontService::font(TVXFontWeight::regular, scaledFont(14)),
                           hostColor(&KYCColorProvider::textOnPrimaryColor), platform::NSTextAlignment::center, 1});
    auto step = livenessInjection();
    auto sequence = step ? step->headMovementSequence() : std::vector<HeadMovementDirection>{};
    // An index outside the step's sequence gets an empty name rather than an error.
    name->text = index >= 0 && index < static_cast<int>(sequence.size())
                     ? head_movement::displayName(sequence[static_cast<std::size_t>(index)])
                     : std::string();

    item->addArrangedSubview(mark);
    item->addArrangedSubview(name);
    return item;
}

void TVXLivenessBaseViewController::updateHeadMovementSequence(int currentIndex) {
    auto step = livenessInjection();
    if (!step || step->livenessType() != LivenessType::headMovementLiveness) return;
    auto checked = image(&KYCImageProvider::checkMark);
    auto unchecked = image(&KYCImageProvider::unCheckMark);
    for (std::size_t i = 0; i < directionImageViews_.size(); ++i) {
        // Marks before the current index are checked. Example: with index 2, the first two are
        // checked and the third is not.
        directionImageViews_[i]->image = static_cast<int>(i) < currentIndex ? checked : unchecked;
        directionImageViews_[i]->setNeedsLayout();
    }
}

void TVXLivenessBaseViewController::showLivenessInstruction(bool animated) {
    // An instruction is shown only when nothing is already presented, so repeated calls never
    // stack screens.
    if (presentedViewController()) return;
    auto guide = makeInstructionScreen ? makeInstructionScreen() : nullptr;
    auto controller = guide ? guide->toPresentable() : nullptr;
    std::weak_ptr<platform::UIViewController> weakController = controller;
    if (guide) {
        // The continue block holds the controller weakly and dismisses it with the same animation
        // flag it was shown with.
        guide->setDidContinueBlock([weakController, animated] {
            if (auto shown = weakController.lock()) shown->dismiss(animated);
        });
    }
    // Without a factory or a presentable controller, nothing is presented.
    if (!controller) return;
    controller->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
    present(controller, animated);
}

void TVXLivenessBaseViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (injection) injection->viewDidLoad(shared_from_this());
}

void TVXLivenessBaseViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (!injection) return;
    injection->viewDidAppear();
    auto bounds = cameraContainerView()->bounds();
    // Zero bounds mean the camera container is not laid out yet, and the step would get a useless
    // layout.
    if (bounds == platform::CGRect::zero()) return;
    if (auto step = livenessInjection()) step->updateLayoutConfiguration(bounds);
}

void TVXLivenessBaseViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (injection) injection->viewWillDisappear();
}

void TVXLivenessBaseViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // The injection is told whether the screen is leaving for good (popped or dismissed), not just
    // hidden.
    if (injection) injection->viewDidDisappear(isMovingFromParent() || isBeingDismissed());
}

// ---- built-in screen --------------------------------------------------------------------------

const std::shared_ptr<platform::UILabel>& TVXLivenessVC::livenessTitle() {
    return lazily(livenessTitle_, [] {
        return makeLabel({localizedString("photo_title_guide_key"), TVXFontService::font(TVXFontWeight::bold, scaledFont(18)),
                          hostColor(&KYCColorProvider::textOnPrimaryColor), platform::NSTextAlignment::center, 2});
    });
}

const std::shared_ptr<platform::UILabel>& TVXLivenessVC::staticInstructionLabel() {
    return lazily(staticInstructionLabel_, [] {
        return makeLabel({localizedString("photo_description_guide_key"), TVXFontService::font(TVXFontWeight::regular, 16),
                          hostColor(&KYCColorProvider::textOnPrimaryColor), platform::NSTextAlignment::center, 2});
    });
}

const std::shared_ptr<platform::UIStackView>& TVXLivenessVC::instructionStackView() {
    return lazily(instructionStackView_, [this] {
        auto stack = makeStack({platform::UILayoutConstraintAxis::vertical, 6, platform::UIStackViewAlignment::fill,
                                platform::UIStackViewDistribution::fill});
        stack->addArrangedSubview(livenessTitle());
        stack->addArrangedSubview(staticInstructionLabel());
        return stack;
    });
}

void TVXLivenessVC::setupBottomContainerContent() {
    auto container = bottomContainerView();
    auto stack = instructionStackView();
    container->addSubview(stack);
    // The stack sits 24 above the container's centre. The 80 leading inset plus horizontal
    // centring gives an equal 80 trailing margin.
    NSLayoutConstraint::activate({
        stack->centerYAnchor().constraint(container->centerYAnchor(), -24),
        stack->leadingAnchor().constraint(container->leadingAnchor(), 80),
        stack->centerXAnchor().constraint(container->centerXAnchor()),
    });
}

void TVXLivenessVC::viewDidLoad() {
    TVXLivenessBaseViewController::viewDidLoad();
    // Setup runs after the base `viewDidLoad` has notified the injection. Binding comes last, so
    // the direction marks exist by the time states are applied.
    setupDefaultLivenessUI();
    bindDefaultLivenessUIState();
}

}  // namespace tvx
