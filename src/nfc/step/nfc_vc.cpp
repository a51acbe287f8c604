/*
 * Builds the built-in NFC step screen and keeps its two step cards in line with the state object's
 * view-state stream. The base controller forwards each lifecycle event to the injection when one
 * is set. On load, the built-in screen sets its background and builds the guide picture, gradient
 * and checklist, then the MRZ and NFC cards and, when allowed, a skip button; last, it subscribes
 * to the view state. The gradient and the first card styles are applied in later main-queue tasks,
 * after loading ends. Each view state enables one card, dims the other and shows or hides the
 * completion ticks, while taps go to externally set blocks.
 */
#include "nfc/step/nfc_vc.h"

#include <iostream>

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "network/image_view.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "platform/ui/layer.h"
#include "platform/ui/layout.h"
#include "services/font_service.h"
#include "services/ui_helpers.h"

namespace tvx {

namespace {

using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIView;

double pad() { return TVXConstants::Constraints::defaultPadding; }
double scaled(double points) { return TVXConstants::scaleForFont(points); }

// Every view built through this helper is laid out by constraints, with autoresizing-mask
// translation turned off.
template <class V, class... Args>
std::shared_ptr<V> makeView(Args&&... args) {
    auto view = std::make_shared<V>(std::forward<Args>(args)...);
    view->translatesAutoresizingMaskIntoConstraints = false;
    return view;
}

// Calls the given colour-provider getter, for example color(&KYCColorProvider::backgroundColor);
// returns none when no colour provider is registered.
std::optional<UIColor> color(std::optional<UIColor> (KYCColorProvider::*which)() const) {
    auto colors = TVXResources::colors();
    return colors ? ((*colors).*which)() : std::nullopt;
}

// The image counterpart of color: returns null when no image provider is registered.
ImagePtr image(ImagePtr (KYCImageProvider::*which)() const) {
    auto images = TVXResources::images();
    return images ? ((*images).*which)() : nullptr;
}

// The default gradient: clear throughout when transparent, else the host's background around a
// light blue.
std::array<UIColor, 3> backgroundGradientColors(bool transparent) {
    if (transparent) return {UIColor::clear(), UIColor::clear(), UIColor::clear()};
    const UIColor background = color(&KYCColorProvider::backgroundColor).value_or(UIColor::clear());
    return {background, UIColor(0.729, 0.890, 0.988, 1), background};
}

// Only prints the message; callers still receive a null state object.
void reportMissingInjection() {
    std::cout << "⚠️ NFCInjectionProtocol must be set by Factory before using TVXNFCVC\n";
}

}  // namespace

// ---- base ---------------------------------------------------------------------------------------

void TVXNFCBaseViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Calls the platform implementation first, then forwards; with no injection set, lifecycle
    // events are not forwarded.
    if (injection) injection->viewDidLoad(shared_from_this());
}

void TVXNFCBaseViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (injection) injection->viewDidAppear();
}

void TVXNFCBaseViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (injection) injection->viewWillDisappear();
}

void TVXNFCBaseViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Passes true only when the screen is leaving for good, by being popped from its parent or
    // dismissed, as opposed to being covered.
    if (injection) injection->viewDidDisappear(isMovingFromParent() || isBeingDismissed());
}

// ---- built-in screen ----------------------------------------------------------------------------

TVXNFCVC::~TVXNFCVC() { cancellables_.removeAll(); }

// Created lazily, but makeStepCard replaces it with the card's own button. A button fetched before
// the cards exist has no superview, so styleStepButton ignores it.
const std::shared_ptr<platform::UIButton>& TVXNFCVC::mrzButton() {
    if (!mrzButton_) mrzButton_ = std::make_shared<platform::UIButton>();
    return mrzButton_;
}

const std::shared_ptr<platform::UIButton>& TVXNFCVC::nfcButton() {
    if (!nfcButton_) nfcButton_ = std::make_shared<platform::UIButton>();
    return nfcButton_;
}

// Left clear so that only the gradient layer added later shows through.
const std::shared_ptr<UIView>& TVXNFCVC::gradientBackgroundView() {
    if (!gradientBackgroundView_) {
        gradientBackgroundView_ = makeView<UIView>();
        gradientBackgroundView_->setBackgroundColor(UIColor::clear());
    }
    return gradientBackgroundView_;
}

const std::shared_ptr<platform::UIStackView>& TVXNFCVC::verticalStackView() {
    if (!verticalStackView_) {
        verticalStackView_ = makeView<platform::UIStackView>();
        verticalStackView_->axis = platform::UILayoutConstraintAxis::vertical;
        verticalStackView_->alignment = platform::UIStackViewAlignment::leading;
        verticalStackView_->spacing = 12;
    }
    return verticalStackView_;
}

// Null when the injection is unset or is not an NFCInjectionProtocol; the message is printed on
// every such call.
std::shared_ptr<NFCInjectionProtocol> TVXNFCVC::requireInjection() {
    auto state = std::dynamic_pointer_cast<NFCInjectionProtocol>(injection);
    if (!state) reportMissingInjection();
    return state;
}

// Bindings come last, so the first view state emitted finds the buttons and indicators already
// built.
void TVXNFCVC::viewDidLoad() {
    TVXNFCBaseViewController::viewDidLoad();
    view()->setBackgroundColor(color(&KYCColorProvider::backgroundColor));
    setupUI();
    bindViewState();
}

// Layers do not follow constraints, so the first gradient layer is resized to the view's bounds on
// every layout. Before the gradient is applied, no such layer exists and nothing changes.
void TVXNFCVC::viewDidLayoutSubviews() {
    TVXNFCBaseViewController::viewDidLayoutSubviews();
    for (const auto& layer : gradientBackgroundView()->layer()->sublayers()) {
        if (std::dynamic_pointer_cast<platform::CAGradientLayer>(layer)) {
            layer->frame = gradientBackgroundView()->bounds();
            break;
        }
    }
}

// Taps do nothing while the matching block is unset.
void TVXNFCVC::mrzButtonTapped() {
    if (didTapMRZBlock) didTapMRZBlock();
}
void TVXNFCVC::nfcButtonTapped() {
    if (didTapNFCBlock) didTapNFCBlock();
}
void TVXNFCVC::skipButtonTapped() {
    if (didTapSkipButton) didTapSkipButton();
}

// The skip button is built only when the session has a network and an answer with isSkipNfc, and
// the injection reports the full flow; otherwise skipButton_ stays null.
void TVXNFCVC::setupUI() {
    setupGuideSection();
    setupStepCards();
    auto session = TVXSession::current();
    if (!session || !session->network()) return;
    auto answer = session->sessionAnswer();
    if (!answer || !answer->sdkConfig.isSkipNfc) return;
    auto state = requireInjection();
    if (!state) return;
    if (state->isFullFlow()) setupSkipButton();
}

void TVXNFCVC::setupGuideSection() {
    guideImageView_ = makeView<platform::UIImageView>();
    guideImageView_->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    for (const char* key : {"guide_des_nfc1", "guide_des_nfc2"}) makeGuideRow(localizedString(key));
    auto v = view();
    // Adding the subviews in this order puts the gradient at the bottom and the guide image on
    // top.
    v->addSubview(gradientBackgroundView());
    v->addSubview(verticalStackView());
    v->addSubview(guideImageView_);
    const double screenHeight = platform::UIScreen::main().bounds().height();
    // The image height is the screen height divided by 2.5; an 844 pt screen gives 337.6 pt. The
    // gradient is full width, 90 % of that height (about 303.8 pt) and centred behind the image.
    NSLayoutConstraint::activate({
        guideImageView_->topAnchor().constraint(v->topAnchor()),
        guideImageView_->centerXAnchor().constraint(v->centerXAnchor()),
        guideImageView_->heightAnchor().constraintEqualToConstant(screenHeight / 2.5),
        gradientBackgroundView()->centerXAnchor().constraint(guideImageView_->centerXAnchor()),
        gradientBackgroundView()->centerYAnchor().constraint(guideImageView_->centerYAnchor()),
        gradientBackgroundView()->widthAnchor().constraint(v->widthAnchor()),
        gradientBackgroundView()->heightAnchor().constraint(guideImageView_->heightAnchor(), 0.9, 0),
        verticalStackView()->topAnchor().constraint(guideImageView_->bottomAnchor(), pad()),
        verticalStackView()->leadingAnchor().constraint(v->leadingAnchor(), pad()),
        verticalStackView()->trailingAnchor().constraint(v->trailingAnchor(), -pad()),
    });
    setDeviceImage(guideImageView_, std::nullopt);
    // The gradient is applied 0.1 s later on the main queue, and the task is skipped if the screen
    // is gone by then.
    scheduleGradientUpdate();
}

// Each row has a 24 × 24 tinted checkmark and a label of up to two lines, appended to the vertical
// stack.
void TVXNFCVC::makeGuideRow(const std::string& text) {
    auto icon = makeView<platform::UIImageView>();
    icon->image = image(&KYCImageProvider::checkMark);
    icon->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    icon->setTintColor(color(&KYCColorProvider::nfcCheckmarkColor));
    auto label = makeView<platform::UILabel>();
    label->font = TVXFontService::font(TVXFontWeight::medium, scaled(14));
    label->textColor = color(&KYCColorProvider::nfcDescriptionColor);
    label->numberOfLines = 2;
    label->text = text;
    auto row = makeView<platform::UIStackView>();
    row->axis = platform::UILayoutConstraintAxis::horizontal;
    row->spacing = 8;
    row->alignment = platform::UIStackViewAlignment::center;
    row->addArrangedSubview(icon);
    row->addArrangedSubview(label);
    NSLayoutConstraint::activate({icon->widthAnchor().constraintEqualToConstant(24),
                                  icon->heightAnchor().constraintEqualToConstant(24)});
    verticalStackView()->addArrangedSubview(row);
}

void TVXNFCVC::scheduleGradientUpdate() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().asyncAfter(0.1, [weak] {
        if (auto self = std::dynamic_pointer_cast<TVXNFCVC>(weak.lock())) self->applyGradientBackground();
    });
}

void TVXNFCVC::applyGradientBackground() {
    const bool dark = view()->effectiveUserInterfaceStyle() == platform::UIUserInterfaceStyle::dark;
    auto colors = TVXResources::colors();
    auto config = colors ? colors->nfcGradient() : std::nullopt;
    // A gradient configured by the host wins. Otherwise the defaults are used, with the dark-mode
    // flag as the transparency switch: dark gives all clear, and light gives the background colour
    // around light blue.
    if (config) {
        setupGradientLayer(*gradientBackgroundView(), config->startColor, config->midColor, config->endColor);
        return;
    }
    auto defaults = backgroundGradientColors(dark);
    setupGradientLayer(*gradientBackgroundView(), defaults[0], defaults[1], defaults[2]);
}

// The two cards have equal widths, sit 18 pt apart, are 160 pt tall and are placed below the guide
// stack.
void TVXNFCVC::setupStepCards() {
    auto stack = makeView<platform::UIStackView>();
    stack->axis = platform::UILayoutConstraintAxis::horizontal;
    stack->spacing = 18;
    stack->distribution = platform::UIStackViewDistribution::fillEqually;
    stack->addArrangedSubview(makeStepCard(localizedString("key_step1"), localizedString("key_scan_mrz"),
                                           image(&KYCImageProvider::cameraLine), true));
    stack->addArrangedSubview(makeStepCard(localizedString("key_step2"), localizedString("key_read_nfc"),
                                           image(&KYCImageProvider::wirelessNFC), false));
    auto v = view();
    v->addSubview(stack);
    // Against the safe-area guide, so the insets count as they are when laid out (the view is in
    // no window yet while it loads).
    auto safe = v->safeAreaLayoutGuide();
    NSLayoutConstraint::activate({
        stack->topAnchor().constraint(verticalStackView()->bottomAnchor(), pad()),
        stack->leadingAnchor().constraint(safe.leadingAnchor(), pad()),
        stack->trailingAnchor().constraint(safe.trailingAnchor(), -pad()),
        stack->heightAnchor().constraintEqualToConstant(160),
    });
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Initial card styles run on a later main-queue turn, once the cards are in the view
    // hierarchy.
    platform::MainQueue::shared().async([weak] {
        if (auto self = std::dynamic_pointer_cast<TVXNFCVC>(weak.lock())) self->applyInitialStepStyles();
    });
}

// The card holds the icon, a step label with its completion tick, and the title. A clear button
// covering the whole card catches taps. The button is stored per step, and styleStepButton reaches
// the card through that button's superview.
std::shared_ptr<UIView> TVXNFCVC::makeStepCard(const std::string& step, const std::string& title,
                                               std::shared_ptr<platform::UIImage> icon, bool isMRZ) {
    auto card = makeView<UIView>();
    card->setBackgroundColor(color(&KYCColorProvider::secondaryColor).value_or(UIColor::whiteColor()));
    card->layer()->cornerRadius = 12;
    card->layer()->shadowColor = UIColor::black();
    card->layer()->shadowOffset = {0, 2};
    card->layer()->shadowOpacity = 0.1f;
    card->layer()->shadowRadius = 4;

    const auto primary = color(&KYCColorProvider::primaryColor);
    auto iconView = makeView<platform::UIImageView>();
    // Template rendering makes the icon take the tint, which falls back to systemGreen when there
    // is no primary colour.
    if (icon) iconView->image = icon->withRenderingMode(platform::UIImageRenderingMode::alwaysTemplate);
    iconView->setContentMode(platform::UIViewContentMode::scaleAspectFill);
    iconView->setTintColor(primary.value_or(UIColor::systemGreen()));
    auto iconContainer = makeView<UIView>();
    iconContainer->addSubview(iconView);

    auto stepLabel = makeView<platform::UILabel>();
    stepLabel->text = step;
    stepLabel->font = TVXFontService::font(TVXFontWeight::regular, scaled(16));
    stepLabel->textColor = primary;
    stepLabel->textAlignment = platform::NSTextAlignment::center;

    auto indicator = makeCompletionIndicator();
    (isMRZ ? mrzCompletionIndicator_ : nfcCompletionIndicator_) = indicator;

    auto titleLabel = makeView<platform::UILabel>();
    titleLabel->text = title;
    titleLabel->font = TVXFontService::font(TVXFontWeight::regular, scaled(16));
    titleLabel->textAlignment = platform::NSTextAlignment::center;
    titleLabel->textColor = primary;
    titleLabel->numberOfLines = 2;

    auto stepRow = makeView<platform::UIStackView>();
    stepRow->spacing = 6;
    stepRow->alignment = platform::UIStackViewAlignment::center;
    stepRow->addArrangedSubview(stepLabel);
    stepRow->addArrangedSubview(indicator);
    auto texts = makeView<platform::UIStackView>();
    texts->axis = platform::UILayoutConstraintAxis::vertical;
    texts->spacing = 4;
    texts->alignment = platform::UIStackViewAlignment::center;
    texts->addArrangedSubview(stepRow);
    texts->addArrangedSubview(titleLabel);
    auto outer = makeView<platform::UIStackView>();
    outer->axis = platform::UILayoutConstraintAxis::vertical;
    outer->spacing = pad();
    outer->alignment = platform::UIStackViewAlignment::center;
    outer->addArrangedSubview(iconContainer);
    outer->addArrangedSubview(texts);
    card->addSubview(outer);

    auto button = makeView<platform::UIButton>();
    button->setBackgroundColor(UIColor::clear());
    button->layer()->cornerRadius = 12;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addAction(platform::UIControlEvent::touchUpInside, [weak, isMRZ] {
        auto self = std::dynamic_pointer_cast<TVXNFCVC>(weak.lock());
        if (!self) return;
        if (isMRZ) {
            self->mrzButtonTapped();
        } else {
            self->nfcButtonTapped();
        }
    });
    (isMRZ ? mrzButton_ : nfcButton_) = button;
    // Added last, so it lies over the card's content and receives the touches.
    card->addSubview(button);

    NSLayoutConstraint::activate({
        iconView->centerXAnchor().constraint(iconContainer->centerXAnchor()),
        iconView->centerYAnchor().constraint(iconContainer->centerYAnchor()),
        iconView->leadingAnchor().constraint(iconContainer->leadingAnchor()),
        iconView->trailingAnchor().constraint(iconContainer->trailingAnchor()),
        iconContainer->widthAnchor().constraintEqualToConstant(55),
        outer->leadingAnchor().constraint(card->leadingAnchor(), pad()),
        outer->topAnchor().constraint(card->topAnchor(), pad()),
        outer->trailingAnchor().constraint(card->trailingAnchor(), -pad()),
        outer->bottomAnchor().constraint(card->bottomAnchor(), -pad()),
        button->leadingAnchor().constraint(card->leadingAnchor()),
        button->trailingAnchor().constraint(card->trailingAnchor()),
        button->topAnchor().constraint(card->topAnchor()),
        button->bottomAnchor().constraint(card->bottomAnchor()),
    });
    return card;
}

// A 16 × 16 unCheckMark tinted with the success colour, hidden until a view state shows it.
std::shared_ptr<platform::UIImageView> TVXNFCVC::makeCompletionIndicator() {
    auto indicator = makeView<platform::UIImageView>();
    indicator->image = image(&KYCImageProvider::unCheckMark);
    indicator->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    indicator->setTintColor(color(&KYCColorProvider::successColor));
    indicator->setHidden(true);
    NSLayoutConstraint::activate({indicator->widthAnchor().constraintEqualToConstant(16),
                                  indicator->heightAnchor().constraintEqualToConstant(16)});
    return indicator;
}

void TVXNFCVC::setupSkipButton() {
    skipButton_ = makeView<platform::UIButton>(platform::UIButtonType::custom);
    skipButton_->setTitle(localizedString("skip_key"));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    skipButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
        if (auto self = std::dynamic_pointer_cast<TVXNFCVC>(weak.lock())) self->skipButtonTapped();
    });
    auto styles = TVXResources::buttonStyles();
    auto style = styles ? styles->nfcButton() : std::nullopt;
    // A host style is applied as given; a border is set only with a positive width and a colour.
    // Without a style, an outlined 4 pt-radius button uses the default colours and font.
    if (style) {
        skipButton_->setTitleColor(style->titleColor);
        if (style->font) skipButton_->titleLabel()->font = *style->font;
        skipButton_->setBackgroundColor(style->backgroundColor);
        if (style->cornerRadius) {
            skipButton_->layer()->cornerRadius = *style->cornerRadius;
            skipButton_->setClipsToBounds(true);
        }
        if (style->borderWidth && *style->borderWidth > 0 && style->borderColor) {
            skipButton_->layer()->borderWidth = *style->borderWidth;
            skipButton_->layer()->borderColor = style->borderColor;
        }
        if (style->contentEdgeInsets) skipButton_->contentEdgeInsets = *style->contentEdgeInsets;
    } else {
        skipButton_->setTitleColor(color(&KYCColorProvider::secondaryButtonTextColor));
        skipButton_->titleLabel()->font = TVXFontService::font(TVXFontWeight::bold, 16);
        skipButton_->setBackgroundColor(UIColor::clear());
        skipButton_->layer()->cornerRadius = 4;
        skipButton_->layer()->borderWidth = 1;
        skipButton_->layer()->borderColor = color(&KYCColorProvider::primaryColor);
        skipButton_->setClipsToBounds(true);
    }
    auto v = view();
    v->addSubview(skipButton_);
    std::vector<platform::ConstraintPtr> constraints;
    // A styled button is centred at its own width, while the default one spans the width with 20
    // pt margins. Both sit 24 pt above the safe area, with the style's height or 52 pt.
    if (style) {
        constraints.push_back(skipButton_->centerXAnchor().constraint(v->centerXAnchor()));
    } else {
        constraints.push_back(skipButton_->leadingAnchor().constraint(v->leadingAnchor(), 20));
        constraints.push_back(skipButton_->trailingAnchor().constraint(v->trailingAnchor(), -20));
    }
    constraints.push_back(skipButton_->bottomAnchor().constraint(v->safeAreaLayoutGuide().bottomAnchor(), -24));
    constraints.push_back(
        skipButton_->heightAnchor().constraintEqualToConstant(style && style->height ? *style->height : 52));
    NSLayoutConstraint::activate(constraints);
}

void recolorDescendants(UIView& view, const std::optional<UIColor>& colour, std::set<const UIView*>& visited) {
    // The visited set stops any view from being recoloured or walked twice. Each subview that is
    // an image view or label is recoloured, and every subview is walked.
    if (!visited.insert(&view).second) return;
    for (const auto& subview : view.subviews()) {
        if (auto imageView = std::dynamic_pointer_cast<platform::UIImageView>(subview)) {
            imageView->setTintColor(colour);
        } else if (auto label = std::dynamic_pointer_cast<platform::UILabel>(subview)) {
            label->textColor = colour;
        }
        recolorDescendants(*subview, colour, visited);
    }
}

void TVXNFCVC::styleStepButton(const std::shared_ptr<platform::UIButton>& button, bool enabled) {
    auto primary = color(&KYCColorProvider::primaryColor);
    // A disabled card uses the primary colour at 30 % alpha, and an enabled one uses the full
    // colour; with no primary colour, both get none. The whole card is recoloured, including its
    // icon, labels and completion tick.
    std::optional<UIColor> colour = enabled || !primary ? primary : std::optional<UIColor>(primary->withAlphaComponent(0.3));
    auto card = button ? button->superview() : nullptr;
    if (!card) return;
    std::set<const UIView*> visited;
    recolorDescendants(*card, colour, visited);
}

void TVXNFCVC::applyInitialStepStyles() {
    auto state = requireInjection();
    if (!state) return;
    // In the full flow the MRZ step is treated as done: its card is dimmed, the NFC card is active
    // and the MRZ tick is shown. Otherwise, only the MRZ card is active.
    if (state->isFullFlow()) {
        styleStepButton(mrzButton(), false);
        styleStepButton(nfcButton(), true);
        if (mrzCompletionIndicator_) mrzCompletionIndicator_->setHidden(false);
    } else {
        styleStepButton(mrzButton(), true);
        styleStepButton(nfcButton(), false);
    }
}

void TVXNFCVC::bindViewState() {
    auto state = requireInjection();
    if (!state) return;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The subscription is kept in cancellables_, which the destructor clears, and the weak capture
    // ignores values after the screen is gone.
    state->currentViewState()
        .receiveOn(platform::MainQueue::shared())
        .sink([weak](const NFCViewState& value) {
            if (auto self = std::dynamic_pointer_cast<TVXNFCVC>(weak.lock())) self->renderViewState(value);
        })
        .store(cancellables_);
}

void TVXNFCVC::renderViewState(NFCViewState state) {
    auto enable = [this](bool mrz, bool nfc) {
        mrzButton()->isEnabled = mrz;
        nfcButton()->isEnabled = nfc;
        styleStepButton(mrzButton(), mrz);
        styleStepButton(nfcButton(), nfc);
    };
    switch (state) {
        case NFCViewState::idleMRZ: {
            auto injectionState = requireInjection();
            if (!injectionState) return;
            // The NFC tick is shown only when the current NFC state is completed.
            if (nfcCompletionIndicator_) {
                nfcCompletionIndicator_->setHidden(injectionState->currentNFCState().kind() !=
                                                   NFCSessionState::Case::completed);
            }
            auto mrz = injectionState->mrzResult();
            if (injectionState->isFullFlow()) {
                // In the full flow, a usable MRZ makes the NFC card active, disables the MRZ card
                // and shows its tick. A usable MRZ means a result exists, the injection is an
                // NFCSectionInjection, and the MRZ is ready for a chip read. Without one, only the
                // MRZ card is active.
                const bool usable = mrz && std::dynamic_pointer_cast<NFCSectionInjection>(injectionState) &&
                                    isReadyForChipRead(*mrz);
                enable(!usable, usable);
                if (mrzCompletionIndicator_) mrzCompletionIndicator_->setHidden(!usable);
            } else {
                // Outside the full flow, the MRZ card is always active and the NFC card disabled,
                // and the MRZ tick shows whether any MRZ result exists.
                enable(true, false);
                if (mrzCompletionIndicator_) mrzCompletionIndicator_->setHidden(!mrz.has_value());
            }
            return;
        }
        case NFCViewState::idleNFC:
            // idleNFC treats the MRZ step as done and the chip read as pending.
            enable(false, true);
            if (mrzCompletionIndicator_) mrzCompletionIndicator_->setHidden(false);
            if (nfcCompletionIndicator_) nfcCompletionIndicator_->setHidden(true);
            return;
        case NFCViewState::tappedMRZ:
        // Tapped states leave the screen unchanged.
        case NFCViewState::tappedNFC: return;
    }
}

}  // namespace tvx
