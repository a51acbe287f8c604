/*
 * Builds and runs the document preview screen: a square card holding one image view per captured
 * side, a front/back switch that is shown only when the session's document type and language need
 * a back side, and retake and continue buttons. Views are created lazily by their accessors and
 * laid out once in viewDidLoad. Captured images are read from the injection's side states, and
 * currentViewState records which side is on screen and drives the styling of the switch buttons.
 * Continue submits the captured sides once through the injection, with both action buttons
 * disabled until an outcome comes back on the main queue. Every callback holds the controller only
 * weakly and does nothing once it is gone.
 */
#include "capture/ocr_preview_vc.h"

#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/layout.h"
#include "services/font_service.h"

namespace tvx {

using platform::MainQueue;
using platform::UIColor;

// A missing style leaves the button untouched. Each property is applied only when the style sets
// it, except the border. The border is drawn only when its width is positive and a colour is
// given; otherwise width 0 and no colour are written. So restyling a side button from selected to
// unselected removes a border the selected style had drawn.
void applyButtonStyle(const std::optional<TVXButtonConfigurable>& style, platform::UIButton& button) {
    if (!style) return;
    if (style->titleColor) button.setTitleColor(style->titleColor);
    if (style->font) button.titleLabel()->font = *style->font;
    if (style->backgroundColor) button.setBackgroundColor(style->backgroundColor);
    // masksToBounds clips the background and the content to the rounded corners.
    if (style->cornerRadius) {
        button.layer()->cornerRadius = *style->cornerRadius;
        button.layer()->masksToBounds = true;
    }
    if (style->borderWidth && *style->borderWidth > 0 && style->borderColor) {
        button.layer()->borderWidth = *style->borderWidth;
        button.layer()->borderColor = style->borderColor;
    } else {
        button.layer()->borderWidth = 0;
        button.layer()->borderColor.reset();
    }
    if (style->contentEdgeInsets) button.contentEdgeInsets = *style->contentEdgeInsets;
}

// A null services argument is replaced by CaptureStepServices::standard(). The injection is held
// weakly, and every method that needs it locks it first and returns without effect when the step
// is gone.
TVXPreviewOCRVC::TVXPreviewOCRVC(std::weak_ptr<OCRSectionInjection> injection,
                                 std::shared_ptr<CaptureStepServices> services)
    : injection_(std::move(injection)), services_(services ? std::move(services) : CaptureStepServices::standard()) {}

// shared_from_this yields the base controller type, so it is cast back here. The controller must
// already be owned by a shared_ptr when this runs, which is why it is only called from lifecycle
// and action code, never from the constructor.
std::shared_ptr<TVXPreviewOCRVC> TVXPreviewOCRVC::self() {
    return std::static_pointer_cast<TVXPreviewOCRVC>(shared_from_this());
}

// Without a current session the document type is taken as idCard. The answer comes from
// requiresBackSide for that type and the current language.
bool TVXPreviewOCRVC::needsBackSide() const {
    auto session = TVXSession::current();
    return requiresBackSide(session ? session->currentOcrType() : TVXOCRType::idCard, currentLanguage());
}

namespace {
// Buttons get their localized title from the key; autoresizing masks are off because placement
// comes only from the constraints built in viewDidLoad.
std::shared_ptr<platform::UIButton> makeButton(const std::string& key) {
    auto b = std::make_shared<platform::UIButton>(platform::UIButtonType::custom);
    b->setTitle(localizedString(key));
    b->translatesAutoresizingMaskIntoConstraints = false;
    return b;
}
// Image views start hidden, and showSide unhides exactly one. The black background fills the bands
// that aspect-fit leaves around an image.
std::shared_ptr<platform::UIImageView> makeImageView() {
    auto v = platform::UIView::create<platform::UIImageView>();
    v->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    v->setClipsToBounds(true);
    v->setHidden(true);
    v->setBackgroundColor(UIColor::black());
    v->translatesAutoresizingMaskIntoConstraints = false;
    return v;
}
}  // namespace

// The card uses the resource surface colour, or white when no colours are configured, always at 80
// % alpha.
const std::shared_ptr<platform::UIView>& TVXPreviewOCRVC::containerCardView() {
    if (!containerCardView_) {
        containerCardView_ = platform::UIView::create();
        std::optional<UIColor> surface;
        if (auto colors = TVXResources::colors()) surface = colors->surfaceColor();
        containerCardView_->setBackgroundColor((surface ? *surface : UIColor::whiteColor()).withAlphaComponent(0.8));
        containerCardView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return containerCardView_;
}
const std::shared_ptr<platform::UIImageView>& TVXPreviewOCRVC::frontImageView() {
    if (!frontImageView_) frontImageView_ = makeImageView();
    return frontImageView_;
}
const std::shared_ptr<platform::UIImageView>& TVXPreviewOCRVC::backImageView() {
    if (!backImageView_) backImageView_ = makeImageView();
    return backImageView_;
}
const std::shared_ptr<platform::UIButton>& TVXPreviewOCRVC::frontSideButton() {
    if (!frontSideButton_) frontSideButton_ = makeButton("text_front");
    return frontSideButton_;
}
const std::shared_ptr<platform::UIButton>& TVXPreviewOCRVC::backSideButton() {
    if (!backSideButton_) backSideButton_ = makeButton("text_back");
    return backSideButton_;
}
const std::shared_ptr<platform::UIButton>& TVXPreviewOCRVC::continueButton() {
    if (!continueButton_) continueButton_ = makeButton("kamo_goon");
    return continueButton_;
}
const std::shared_ptr<platform::UIButton>& TVXPreviewOCRVC::retakeButton() {
    if (!retakeButton_) retakeButton_ = makeButton("recapture");
    return retakeButton_;
}

// The side whose value equals `selected` gets the selected style and the other gets the unselected
// one. Font and insets are set after applyButtonStyle, so they override whatever the style set and
// both buttons keep the same size. When no styles are configured, applyButtonStyle receives
// nullopt and the colours stay unchanged.
void TVXPreviewOCRVC::styleSideButtons(TVXDocumentSide selected) {
    auto styles = TVXResources::buttonStyles();
    for (auto side : {TVXDocumentSide::front, TVXDocumentSide::back}) {
        auto& button = side == TVXDocumentSide::front ? *frontSideButton() : *backSideButton();
        std::optional<TVXButtonConfigurable> style;
        if (styles) style = side == selected ? styles->sideButtonSelected() : styles->sideButtonUnselected();
        applyButtonStyle(style, button);
        button.titleLabel()->font = TVXFontService::font(TVXFontWeight::regular, 14);
        button.contentEdgeInsets = {8, 16, 8, 16};
    }
}

// A set theme of dark forces the dark interface style, any other set theme forces light, and no
// theme leaves it unspecified.
void TVXPreviewOCRVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    const auto theme = services_->customTheme();
    overrideUserInterfaceStyle = !theme ? platform::UIUserInterfaceStyle::unspecified
                                 : *theme == TEKYCThemes::dark ? platform::UIUserInterfaceStyle::dark
                                                               : platform::UIUserInterfaceStyle::light;
    auto colors = TVXResources::colors();
    view()->setBackgroundColor(colors ? colors->backgroundColor() : std::nullopt);
    // The switch buttons are styled and kept in sync only when a back side is needed. The sink
    // restyles them on every side the subject publishes, on the main queue, and the subscription
    // lives in cancellables_ for as long as the controller does.
    if (needsBackSide()) {
        styleSideButtons(TVXDocumentSide::front);
        std::weak_ptr<TVXPreviewOCRVC> weak = self();
        currentViewState.receiveOn(MainQueue::shared())
            .sink([weak](const TVXDocumentSide& side) {
                if (auto self = weak.lock()) self->styleSideButtons(side);
            })
            .store(cancellables_);
    }
    auto styles = TVXResources::buttonStyles();
    applyButtonStyle(styles ? styles->primaryButton() : std::nullopt, *continueButton());
    applyButtonStyle(styles ? styles->secondaryButton() : std::nullopt, *retakeButton());

    std::weak_ptr<TVXPreviewOCRVC> weak = self();
    // Turns a member-function pointer into a button action that captures the controller weakly, so
    // the buttons the view owns do not keep the controller alive.
    auto on = [weak](void (TVXPreviewOCRVC::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };
    frontSideButton()->addAction(platform::UIControlEvent::touchUpInside, on(&TVXPreviewOCRVC::frontSideTapped));
    backSideButton()->addAction(platform::UIControlEvent::touchUpInside, on(&TVXPreviewOCRVC::backSideTapped));
    continueButton()->addAction(platform::UIControlEvent::touchUpInside, on(&TVXPreviewOCRVC::continueButtonTapped));
    retakeButton()->addAction(platform::UIControlEvent::touchUpInside, on(&TVXPreviewOCRVC::retakeTapped));

    // The side switch is always added and constrained, but hidden when no back side is needed.
    sideStack_ = platform::UIView::create<platform::UIStackView>();
    sideStack_->axis = platform::UILayoutConstraintAxis::horizontal;
    sideStack_->distribution = platform::UIStackViewDistribution::fillEqually;
    sideStack_->alignment = platform::UIStackViewAlignment::fill;
    sideStack_->spacing = 6;
    sideStack_->addArrangedSubview(frontSideButton());
    sideStack_->addArrangedSubview(backSideButton());
    sideStack_->setHidden(!needsBackSide());
    sideStack_->translatesAutoresizingMaskIntoConstraints = false;
    auto actions = platform::UIView::create<platform::UIStackView>();
    actions->axis = platform::UILayoutConstraintAxis::horizontal;
    actions->distribution = platform::UIStackViewDistribution::fillEqually;
    actions->alignment = platform::UIStackViewAlignment::fill;
    actions->spacing = 16;
    actions->addArrangedSubview(retakeButton());
    actions->addArrangedSubview(continueButton());
    actions->translatesAutoresizingMaskIntoConstraints = false;
    auto root = view();
    root->addSubview(containerCardView());
    root->addSubview(sideStack_);
    root->addSubview(actions);
    containerCardView()->addSubview(frontImageView());
    containerCardView()->addSubview(backImageView());
    // The height of the action row comes from the primary button style, or 40 when the style is
    // missing or sets no height.
    double height = 40;
    if (styles) {
        if (auto primary = styles->primaryButton(); primary && primary->height) height = *primary->height;
    }
    // The safe-area insets are read once here and baked in as constants.
    const auto insets = root->safeAreaInsets();
    // The card is a square (height equals width) at the top. The side switch sits 24 points under
    // it. The action row is inset 20 points from both edges and sits 24 points above the bottom
    // inset.
    std::vector<platform::ConstraintPtr> constraints{
        containerCardView()->topAnchor().constraint(root->topAnchor(), insets.top),
        containerCardView()->leadingAnchor().constraint(root->leadingAnchor()),
        containerCardView()->trailingAnchor().constraint(root->trailingAnchor()),
        containerCardView()->heightAnchor().constraint(containerCardView()->widthAnchor()),
        sideStack_->topAnchor().constraint(containerCardView()->bottomAnchor(), 24),
        sideStack_->centerXAnchor().constraint(root->centerXAnchor()),
        actions->leadingAnchor().constraint(root->leadingAnchor(), 20),
        actions->trailingAnchor().constraint(root->trailingAnchor(), -20),
        actions->bottomAnchor().constraint(root->bottomAnchor(), -(insets.bottom + 24)),
        actions->heightAnchor().constraintEqualToConstant(height),
    };
    // Both image views fill the card and lie on top of each other; only their hidden flags decide
    // which side is visible.
    for (const auto& image : {frontImageView(), backImageView()}) {
        constraints.push_back(image->leadingAnchor().constraint(containerCardView()->leadingAnchor()));
        constraints.push_back(image->trailingAnchor().constraint(containerCardView()->trailingAnchor()));
        constraints.push_back(image->topAnchor().constraint(containerCardView()->topAnchor()));
        constraints.push_back(image->bottomAnchor().constraint(containerCardView()->bottomAnchor()));
    }
    platform::NSLayoutConstraint::activate(constraints);
    // Images are loaded last, so the image views already exist in the view hierarchy when they are
    // filled.
    loadCapturedImages();
}

void TVXPreviewOCRVC::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // This is a second attempt, made only when viewDidLoad loaded neither side and the card is
    // already in a view; a single loaded side prevents the reload.
    if (!isFrontImageLoaded_ && !isBackImageLoaded_ && containerCardView()->superview()) loadCapturedImages();
}

// Exactly one image view stays visible. Every call publishes the side, even an unchanged one,
// which restyles the switch buttons.
void TVXPreviewOCRVC::showSide(TVXDocumentSide side) {
    frontImageView()->setHidden(side != TVXDocumentSide::front);
    backImageView()->setHidden(side != TVXDocumentSide::back);
    currentViewState.send(side);
}

// Reads the current values of both side states. Each successful side is cached in its prepared
// image and flagged as loaded. The front side is shown when it succeeded. The back side is shown
// only when the front did not load. Example: the front failed and the back succeeded, so the back
// is shown and currentViewState becomes back.
void TVXPreviewOCRVC::loadCapturedImages() {
    auto step = injection_.lock();
    if (!step) return;
    const auto front = step->frontSideState().value();
    if (front.isSuccess()) {
        preparedFrontImage_ = front.image();
        frontImageView()->image = preparedFrontImage_;
        isFrontImageLoaded_ = true;
        showSide(TVXDocumentSide::front);
    }
    const auto back = step->backSideState().value();
    if (back.isSuccess()) {
        preparedBackImage_ = back.image();
        backImageView()->image = preparedBackImage_;
        isBackImageLoaded_ = true;
        if (!isFrontImageLoaded_) showSide(TVXDocumentSide::back);
    }
}

void TVXPreviewOCRVC::frontSideTapped() { switchTo(TVXDocumentSide::front); }
void TVXPreviewOCRVC::backSideTapped() { switchTo(TVXDocumentSide::back); }

// A tap is ignored when the side is already shown, when the step is gone, or when it comes less
// than switchDelay (0.2 s) after the last accepted switch. Example: taps at 10.00 s and 10.15 s
// leave only the first accepted, and a tap at 10.25 s is accepted again.
void TVXPreviewOCRVC::switchTo(TVXDocumentSide side) {
    if (currentViewState.value() == side) return;
    auto step = injection_.lock();
    if (!step) return;
    const double now = platform::toSeconds(platform::Clock::current()->now());
    if (now - lastSwitchTime_ < switchDelay) return;
    lastSwitchTime_ = now;
    const bool front = side == TVXDocumentSide::front;
    bool& loaded = front ? isFrontImageLoaded_ : isBackImageLoaded_;
    TVXImage& prepared = front ? preparedFrontImage_ : preparedBackImage_;
    auto& imageView = front ? frontImageView() : backImageView();
    // A side cached earlier is shown at once, without reading its state again.
    if (loaded) {
        imageView->image = prepared;
        showSide(side);
        return;
    }
    // Otherwise the side's state is read now. A side that is not a success leaves everything
    // unchanged, but the tap has already reset the throttle time. A new image is cached and
    // flagged, and then shown on a later main-queue turn.
    const auto state = front ? step->frontSideState().value() : step->backSideState().value();
    if (!state.isSuccess()) return;
    prepared = state.image();
    imageView->image = prepared;
    loaded = true;
    std::weak_ptr<TVXPreviewOCRVC> weak = self();
    MainQueue::shared().async([weak, side] {
        if (auto self = weak.lock()) self->showSide(side);
    });
}

// Shows the message after 0.3 s through the services. Nothing is shown if the controller is gone
// by then.
void TVXPreviewOCRVC::popupAfterDelay(const std::string& message) {
    std::weak_ptr<TVXPreviewOCRVC> weak = self();
    MainQueue::shared().asyncAfter(platform::seconds(0.3), [weak, message] {
        if (auto self = weak.lock()) self->services_->showMessage(self, message, nullptr);
    });
}

// Retake and continue are always switched together.
void TVXPreviewOCRVC::setActionsEnabled(bool enabled) {
    continueButton()->isEnabled = enabled;
    retakeButton()->isEnabled = enabled;
}

// Only one request at a time: isOCRRequested_ blocks repeated taps. When a required side is
// missing, or the entity cannot be built, a popup is shown, nothing is sent, and the flag and the
// buttons are left as they were.
void TVXPreviewOCRVC::continueButtonTapped() {
    auto step = injection_.lock();
    if (isOCRRequested_ || !step) return;
    if (!step->allRequiredSidesCaptured()) {
        popupAfterDelay("Both sides are required");
        return;
    }
    auto entity = step->makeCapturedEntity();
    if (!entity) {
        popupAfterDelay("Failed to get captured images");
        return;
    }
    isOCRRequested_ = true;
    setActionsEnabled(false);
    std::weak_ptr<TVXPreviewOCRVC> weak = self();
    // The success callback keeps this copy and passes it to onOCRCompleted; the entity that the
    // callback itself receives is ignored.
    const OCREntity sent = *entity;
    // There are four outcome callbacks, and each moves to the main queue before touching the
    // controller. The first reports success, the second shows the error and re-enables the
    // buttons, the third ends the session with an error popup, and the fourth ends it without one.
    step->submitCapturedImages(
        sent,
        [weak, sent](TVXOCRResponse response, OCREntity) {
            MainQueue::shared().async([weak, sent, response] {
                auto self = weak.lock();
                if (!self) return;
                self->isOCRRequested_ = false;
                self->setActionsEnabled(true);
                if (self->onOCRCompleted) self->onOCRCompleted(response, sent);
            });
        },
        [weak](TVXNetworkError error) {
            MainQueue::shared().async([weak, error] {
                auto self = weak.lock();
                if (!self) return;
                self->isOCRRequested_ = false;
                self->setActionsEnabled(true);
                self->popupAfterDelay(error.description());
            });
        },
        [weak](TVXNetworkError error) {
            MainQueue::shared().async([weak, error] {
                auto self = weak.lock();
                if (!self) return;
                // The session ends after this popup: the buttons stay disabled, so no second
                // request can reach the ended session.
                self->isOCRRequested_ = false;
                const std::string message = error.description();
                // The popup is delayed by the same 0.3 s as popupAfterDelay. The services then
                // show the error and end the session.
                MainQueue::shared().asyncAfter(platform::seconds(0.3), [weak, message] {
                    if (auto self = weak.lock()) self->services_->showErrorAndEndSDK(self, message);
                });
            });
        },
        [weak](TVXNetworkError error) {
            // The session ends straight away with the error description; the buttons stay disabled
            // and no popup is queued here.
            MainQueue::shared().async([weak, error] {
                auto self = weak.lock();
                if (!self) return;
                self->isOCRRequested_ = false;
                self->services_->endSessionWithFailure(error.description());
            });
        });
}

// Clears the in-flight flag and hands over to onRetakeRequested. The enabled state of the buttons
// is left as it is.
void TVXPreviewOCRVC::retakeTapped() {
    isOCRRequested_ = false;
    if (onRetakeRequested) onRetakeRequested();
}

}  // namespace tvx
