/*
 * Builds overlay configurations from presets and shows them on a dimmed full-screen screen that
 * can dismiss itself. The preset factories fill a TVXOverlayConfig, using resource colours and
 * animations when a provider gives them, and the with... methods change parts of a copy. The
 * screen's viewDidLoad adds the overlay view and applies the config, which rebuilds the centred
 * stack each time: first an activity indicator or an animation, then a boxed title, then a
 * description. viewDidAppear runs onPresented once and, for a positive duration, schedules
 * dismissOverlay on the main queue behind a shared cancelled flag. A later schedule,
 * dismissOverlay or destruction sets that flag. dismissOverlay fades the overlay out, dismisses
 * the screen and then runs the completion.
 */
#include "ui/animation_overlay.h"

#include <cstdio>

#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "services/font_service.h"
#include "services/session_bridge.h"
#include "services/ui_helpers.h"

namespace tvx {

using namespace platform;

namespace {
// Always centres the text. A nullopt colour or line count leaves that property of the label as it
// already is, because TVXLabel::applyConfig skips empty fields.
TVXLabelConfigurable presetLabel(std::optional<std::string> text, std::optional<UIColor> color, UIFont font,
                                 std::optional<int> lines) {
    TVXLabelConfigurable l;
    l.text = std::move(text);
    l.textColor = std::move(color);
    l.font = font;
    l.textAlignment = NSTextAlignment::center;
    l.numberOfLines = lines;
    return l;
}
// Every preset uses this font for both its title and its description, and withTitle and
// withDescription fall back to it.
UIFont boldTitleFont() { return TVXFontService::font(TVXFontWeight::bold, bridge::font(18)); }
}  // namespace

// With a zero duration the overlay never dismisses itself and its animation loops, so the caller
// must end it with dismissOverlay. With no colours provider, the text falls back to white and the
// title box gets no primary colour.
TVXOverlayConfig TVXOverlayConfig::loading(std::optional<std::string> title, std::optional<std::string> description,
                                           std::optional<TVXJsonConfiguration> animationConfig) {
    auto colors = TVXResources::colors();
    auto jsons = TVXResources::jsons();
    TVXOverlayConfig c;
    c.backgroundColor = UIColor::black().withAlphaComponent(0.8);
    c.cornerRadius = 12;
    // An explicit animation wins. Otherwise the provider's loading animation is used, or none when
    // there is no jsons provider.
    c.animationConfig = animationConfig ? animationConfig : (jsons ? jsons->loadingAnimation() : std::nullopt);
    c.animationSize = {120, 120};
    auto onPrimary = colors ? colors->textOnPrimaryColor() : std::nullopt;
    UIColor textColor = onPrimary.value_or(UIColor::whiteColor());
    if (title) c.titleConfig = presetLabel(title, textColor, boldTitleFont(), 0);
    auto primary = colors ? colors->primaryColor() : std::nullopt;
    c.titleBackgroundColor = primary ? std::optional<UIColor>(primary->withAlphaComponent(0.9)) : std::nullopt;
    c.titleBackgroundCornerRadius = 8;
    if (description) c.descriptionConfig = presetLabel(description, textColor, boldTitleFont(), 0);
    // Zero means apply passes loop = true (duration <= 0) and viewDidAppear schedules nothing.
    c.duration = 0;
    c.spacing = 16;
    c.contentInsets = {24, 24, 24, 24};
    return c;
}

// Shared by success and error, which differ only in the title box colour. No animation is set, so
// apply shows only the title and the description unless withAnimationConfig adds one. A positive
// duration makes the screen dismiss itself after that many seconds, and any animation added later
// then plays once, not in a loop.
static TVXOverlayConfig resultPreset(const std::string& title, std::optional<std::string> description, double duration,
                                     UIColor box) {
    TVXOverlayConfig c;
    c.backgroundColor = UIColor::black().withAlphaComponent(0.8);
    c.cornerRadius = 12;
    c.animationSize = {100, 100};
    c.titleConfig = presetLabel(title, UIColor::whiteColor(), boldTitleFont(), 0);
    c.titleBackgroundColor = box.withAlphaComponent(0.9);
    c.titleBackgroundCornerRadius = 8;
    if (description) c.descriptionConfig = presetLabel(description, UIColor::whiteColor(), boldTitleFont(), 0);
    c.duration = duration;
    c.spacing = 16;
    c.contentInsets = {24, 24, 24, 24};
    return c;
}

TVXOverlayConfig TVXOverlayConfig::success(const std::string& title, std::optional<std::string> description, double duration) {
    return resultPreset(title, std::move(description), duration, UIColor::systemGreen());
}

TVXOverlayConfig TVXOverlayConfig::error(const std::string& title, std::optional<std::string> description, double duration) {
    return resultPreset(title, std::move(description), duration, UIColor::systemRed());
}

// Sets the title and the description even when both are nullopt, by falling back to localized
// texts. A caller's animation wins over the provider's flip animation.
TVXOverlayConfig TVXOverlayConfig::flipInstruction(std::optional<std::string> title, std::optional<std::string> description,
                                                   std::optional<TVXJsonConfiguration> animationConfig, double duration) {
    auto colors = TVXResources::colors();
    auto jsons = TVXResources::jsons();
    TVXOverlayConfig c;
    CGRect screen = UIScreen::main().bounds();
    // The three-stop vertical gradient (middle stop at 0.5) is sized to the main screen's bounds,
    // so the pattern spans the whole overlay rather than repeating.
    c.backgroundColor = tvxGradient(UIColor(220 / 255.0, 242 / 255.0, 1, 1), UIColor(186 / 255.0, 227 / 255.0, 252 / 255.0, 1),
                                    UIColor(222 / 255.0, 242 / 255.0, 1, 1), TVXGradientDirection::top, 0.5,
                                    TVXGradientDirection::bottom, screen.size);
    c.cornerRadius = 12;
    c.animationConfig = animationConfig ? animationConfig : (jsons ? jsons->flipCCCDSideAnimation() : std::nullopt);
    // apply keeps this 280:248 ratio but narrows the width to what fits the screen.
    c.animationSize = {280, 248};
    c.titleConfig = presetLabel(title ? *title : bridge::localized("key_takeback"), UIColor::whiteColor(), boldTitleFont(), 1);
    auto info = colors ? colors->infoColor() : std::nullopt;
    c.titleBackgroundColor = info.value_or(UIColor::systemOrange());
    c.titleBackgroundCornerRadius = 8;
    // A nullopt colour (no provider or no textPrimaryColor) keeps the label's current colour. A
    // nullopt line count keeps the label's current count, which setupLayout starts at 0.
    c.descriptionConfig = presetLabel(description ? *description : bridge::localized("text_back"),
                                      colors ? colors->textPrimaryColor() : std::nullopt,
                                      TVXFontService::font(TVXFontWeight::medium, bridge::font(16)), std::nullopt);
    c.duration = duration;
    c.spacing = 20;
    c.contentInsets = {8, 16, 8, 16};
    return c;
}

// Only the title label changes: its background box colour and corner radius stay those of the
// copied config.
TVXOverlayConfig TVXOverlayConfig::withTitle(const std::string& text, UIColor textColor, std::optional<UIFont> font) const {
    auto c = *this;
    c.titleConfig = presetLabel(text, textColor, font.value_or(boldTitleFont()), 0);
    return c;
}

TVXOverlayConfig TVXOverlayConfig::withDescription(const std::string& text, UIColor textColor,
                                                   std::optional<UIFont> font) const {
    auto c = *this;
    c.descriptionConfig = presetLabel(text, textColor, font.value_or(boldTitleFont()), 0);
    return c;
}

// --- view ----------------------------------------------------------------------------------------

std::shared_ptr<TVXAnimationOverlayView> TVXAnimationOverlayView::make() {
    // setupLayout runs here, right after the shared_ptr exists, so every subview is created before
    // apply or stop touch them.
    auto v = std::make_shared<TVXAnimationOverlayView>();
    v->setupLayout();
    return v;
}

// Creates every subview, but only the container, the stack and the title label are placed here.
// apply adds the indicator, the animation view, the title box and the description to the stack as
// the config asks. The view starts fully transparent, and the screen animates it in.
void TVXAnimationOverlayView::setupLayout() {
    containerBackgroundView = std::make_shared<UIView>();
    containerBackgroundView->setBackgroundColor(UIColor::clear());
    contentStackView = std::make_shared<TVXStackView>();
    contentStackView->axis = UILayoutConstraintAxis::vertical;
    contentStackView->distribution = UIStackViewDistribution::fill;
    contentStackView->alignment = UIStackViewAlignment::center;
    contentStackView->spacing = 16;
    contentStackView->setBackgroundColor(UIColor::clear());
    animationView = std::make_shared<TVXAnimationView>();
    animationView->UIView::setContentMode(UIViewContentMode::scaleToFill);
    activityIndicator = std::make_shared<UIActivityIndicatorView>();
    activityIndicator->hidesWhenStopped = true;
    titleBackgroundView = std::make_shared<UIView>();
    titleBackgroundView->setBackgroundColor(UIColor::clear());
    titleLabel = std::make_shared<TVXLabel>();
    descriptionLabel = std::make_shared<TVXLabel>();
    // The loop variable is a shared_ptr copy held in the initializer list; the properties are set
    // through it on the shared labels.
    for (auto& l : {titleLabel, descriptionLabel}) {
        l->textAlignment = NSTextAlignment::center;
        l->numberOfLines = 0;
    }
    for (auto v : std::vector<std::shared_ptr<UIView>>{containerBackgroundView, contentStackView, animationView,
                                                       activityIndicator, titleBackgroundView, titleLabel, descriptionLabel})
        v->translatesAutoresizingMaskIntoConstraints = false;

    setBackgroundColor(UIColor::black().withAlphaComponent(0.8));
    translatesAutoresizingMaskIntoConstraints = false;
    setAlpha(0);
    addSubview(containerBackgroundView);
    // The container has no size constraints of its own; its size comes from the stack edges that
    // apply sets. At priority 950, the 40-point side margins yield to required constraints rather
    // than conflict with them.
    NSLayoutConstraint::activate({
        containerBackgroundView->centerXAnchor().constraint(centerXAnchor()),
        containerBackgroundView->centerYAnchor().constraint(centerYAnchor()),
        containerBackgroundView->leadingAnchor().constraintGreaterThanOrEqual(leadingAnchor(), 40)->withPriority(950),
        containerBackgroundView->trailingAnchor().constraintLessThanOrEqual(trailingAnchor(), -40)->withPriority(950),
    });
    containerBackgroundView->addSubview(contentStackView);
    titleBackgroundView->addSubview(titleLabel);
    // The 12/16-point insets let the title box's colour show as padding around the text.
    NSLayoutConstraint::activate({titleLabel->topAnchor().constraint(titleBackgroundView->topAnchor(), 12),
                                  titleLabel->leadingAnchor().constraint(titleBackgroundView->leadingAnchor(), 16),
                                  titleLabel->trailingAnchor().constraint(titleBackgroundView->trailingAnchor(), -16),
                                  titleLabel->bottomAnchor().constraint(titleBackgroundView->bottomAnchor(), -12)});
}

// Resets before rebuilding: it stops any running animation or indicator and removes every arranged
// subview, iterating over a copy because removal changes the list. Each call can therefore fully
// replace the previous content.
void TVXAnimationOverlayView::apply(const TVXOverlayConfigProtocol& c) {
    config = c;
    animationView->stopAnimation();
    activityIndicator->stopAnimating();
    for (auto& v : std::vector<std::shared_ptr<UIView>>(contentStackView->arrangedSubviews())) v->removeFromSuperview();
    setBackgroundColor(c.backgroundColor);
    // With a content view config, the stack draws the panel itself and contentInsets become its
    // layout margins. Without one, the stack is transparent and the same insets become the stack's
    // edge constraints further down, so the insets are applied exactly once either way.
    if (c.contentViewConfig) {
        contentStackView->setBackgroundColor(c.contentViewConfig->backgroundColor);
        contentStackView->layer()->cornerRadius = c.contentViewConfig->cornerRadius;
        contentStackView->layer()->borderWidth = c.contentViewConfig->borderWidth;
        contentStackView->layer()->borderColor = c.contentViewConfig->borderColor;
        contentStackView->setClipsToBounds(true);
        contentStackView->directionalLayoutMargins = {c.contentInsets.top, c.contentInsets.left, c.contentInsets.bottom,
                                                      c.contentInsets.right};
        contentStackView->isLayoutMarginsRelativeArrangement = true;
    } else {
        contentStackView->setBackgroundColor(UIColor::clear());
        contentStackView->layer()->cornerRadius = 0;
        contentStackView->layer()->borderWidth = 0;
        contentStackView->layer()->borderColor.reset();
        contentStackView->directionalLayoutMargins = {};
        contentStackView->isLayoutMarginsRelativeArrangement = false;
    }
    // An activity indicator takes precedence: when it is configured, no animation is added even if
    // animationConfig is set.
    if (c.activityIndicatorConfig) {
        contentStackView->addArrangedSubview(activityIndicator);
        activityIndicator->style = c.activityIndicatorConfig->style;
        if (c.activityIndicatorConfig->color) activityIndicator->color = c.activityIndicatorConfig->color;
        activityIndicator->startAnimating();
    } else if (c.animationConfig) {
        // A zero width would give no usable height: the animation is left out then.
        if (c.animationSize.width > 0) {
            // The 80 matches the container's 40-point margins on both sides. Example: with a
            // 375-point-wide screen and 24-point insets, 375 - 48 - 80 = 247, so a 280x248
            // animation becomes 247 wide and 248 * 247 / 280 ≈ 218.8 high. A 120x120 animation
            // stays 120x120.
            CGFloat width = std::min(UIScreen::main().bounds().width() - c.contentInsets.left - c.contentInsets.right - 80,
                                     c.animationSize.width);
            CGFloat height = c.animationSize.height * width / c.animationSize.width;
            contentStackView->addArrangedSubview(animationView);
            NSLayoutConstraint::activate({animationView->widthAnchor().constraintEqualToConstant(width)->withPriority(999),
                                          animationView->heightAnchor().constraintEqualToConstant(height)->withPriority(999)});
            try {
                // The animation loops only when there is no positive duration. The view ignores
                // the container argument. A thrown error is only printed, and the title and
                // description are still laid out.
                animationView->playAnimation(*c.animationConfig, c.duration <= 0, animationView);
            } catch (const std::exception& e) {
                std::printf("Error playing animation: %s\n", e.what());
            }
        }
    }
    // Added after any indicator or animation, so the stack order is always visual, then title,
    // then description.
    if (c.titleConfig) {
        titleLabel->config = c.titleConfig;
        titleLabel->applyConfig();
        titleBackgroundView->setBackgroundColor(c.titleBackgroundColor);
        titleBackgroundView->layer()->cornerRadius = c.titleBackgroundCornerRadius;
        titleBackgroundView->setClipsToBounds(true);
        contentStackView->addArrangedSubview(titleBackgroundView);
    }
    if (c.descriptionConfig) {
        descriptionLabel->config = c.descriptionConfig;
        descriptionLabel->applyConfig();
        contentStackView->addArrangedSubview(descriptionLabel);
    }
    contentStackView->spacing = c.spacing;
    // The previous edge constraints are removed first so that repeated apply calls do not pile up
    // conflicting insets.
    NSLayoutConstraint::deactivate(stackConstraints_);
    // Zero insets when the stack already pads itself through its layout margins.
    UIEdgeInsets in = c.contentViewConfig ? UIEdgeInsets{} : c.contentInsets;
    stackConstraints_ = {
        contentStackView->topAnchor().constraint(containerBackgroundView->topAnchor(), in.top)->withPriority(999),
        contentStackView->leadingAnchor().constraint(containerBackgroundView->leadingAnchor(), in.left)->withPriority(999),
        contentStackView->trailingAnchor().constraint(containerBackgroundView->trailingAnchor(), -in.right)->withPriority(999),
        contentStackView->bottomAnchor().constraint(containerBackgroundView->bottomAnchor(), -in.bottom)->withPriority(999)};
    NSLayoutConstraint::activate(stackConstraints_);
}

// Clears the config and empties the stack. The labels keep their text and the panel keeps its
// styling until the next apply.
void TVXAnimationOverlayView::stop() {
    animationView->stopAnimation();
    activityIndicator->stopAnimating();
    config.reset();
    for (auto& v : std::vector<std::shared_ptr<UIView>>(contentStackView->arrangedSubviews())) {
        contentStackView->removeArrangedSubview(v);
        v->removeFromSuperview();
    }
}

// --- screen --------------------------------------------------------------------------------------

TVXAnimationOverlayViewController::TVXAnimationOverlayViewController(TVXOverlayConfigProtocol c,
                                                                     std::function<void()> presented,
                                                                     std::function<void()> done)
    : overlayView(TVXAnimationOverlayView::make()), config(std::move(c)), onPresented(std::move(presented)),
      completion(std::move(done)) {
    // Presents over full screen so the presenting screen stays visible behind the dimmed overlay.
    modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
    modalTransitionStyle = UIModalTransitionStyle::crossDissolve;
}

TVXAnimationOverlayViewController::~TVXAnimationOverlayViewController() {
    // Cancels any pending self-dismissal, so a timer that fires later does nothing.
    if (dismissWorkItem_) *dismissWorkItem_ = true;
}

// The overlay is pinned to the root view's edges and configured. Its panel then springs from scale
// 0.8 and alpha 0 to full size and opacity over 0.25 seconds.
void TVXAnimationOverlayViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    overrideUserInterfaceStyle = bridge::theme();
    auto& root = view();
    root->setBackgroundColor(UIColor::clear());
    root->addSubview(overlayView);
    NSLayoutConstraint::activate({overlayView->topAnchor().constraint(root->topAnchor()),
                                  overlayView->leadingAnchor().constraint(root->leadingAnchor()),
                                  overlayView->trailingAnchor().constraint(root->trailingAnchor()),
                                  overlayView->bottomAnchor().constraint(root->bottomAnchor())});
    overlayView->apply(config);
    overlayView->containerBackgroundView->setTransform(CGAffineTransform::scale(0.8, 0.8));
    overlayView->setAlpha(0);
    auto overlay = overlayView;
    UIView::animateSpring(0.25, 0, 0.7, 0.5, UIViewAnimationOptions::curveEaseOut, [overlay] {
        overlay->setAlpha(1);
        overlay->containerBackgroundView->setTransform(CGAffineTransform::identity());
    });
}

void TVXAnimationOverlayViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Moved out and cleared first, so onPresented runs at most once even if the screen appears
    // again.
    auto presented = std::move(onPresented);
    onPresented = nullptr;
    if (presented) presented();
    // Any earlier timer is cancelled before a new one is made, so a second appearance leaves only
    // one pending dismissal. Example: with a duration of 2, dismissOverlay runs 2 seconds after
    // the latest appearance, unless it was called earlier.
    if (config.duration > 0) {
        if (dismissWorkItem_) *dismissWorkItem_ = true;
        auto cancelled = std::make_shared<bool>(false);
        dismissWorkItem_ = cancelled;
        std::weak_ptr<UIViewController> weakSelf = weak_from_this();
        // The closure holds the screen only weakly, so it neither keeps the screen alive nor acts
        // after its destruction.
        MainQueue::shared().asyncAfter(seconds(config.duration), [weakSelf, cancelled] {
            if (*cancelled) return;
            if (auto self = std::static_pointer_cast<TVXAnimationOverlayViewController>(weakSelf.lock()))
                self->dismissOverlay();
        });
    }
}

void TVXAnimationOverlayViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Stops playback and strips the overlay and every other subview from the root view once the
    // screen is gone.
    overlayView->stop();
    overlayView->removeFromSuperview();
    for (auto& v : std::vector<std::shared_ptr<UIView>>(view()->subviews())) v->removeFromSuperview();
}

// Cancels the pending timer and takes the completion out, so a second call still fades and
// dismisses but runs no completion. The panel is emptied by stop before the 0.2-second fade to
// alpha 0 and scale 0.9 starts.
void TVXAnimationOverlayViewController::dismissOverlay() {
    if (dismissWorkItem_) *dismissWorkItem_ = true;
    dismissWorkItem_.reset();
    overlayView->stop();
    auto done = std::move(completion);
    completion = nullptr;
    auto overlay = overlayView;
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    UIView::animate(
        0.2, 0, UIViewAnimationOptions::curveEaseIn,
        [overlay] {
            overlay->setAlpha(0);
            overlay->containerBackgroundView->setTransform(CGAffineTransform::scale(0.9, 0.9));
        },
        [weakSelf, done](bool) {
            // The completion runs after the dismissal ends, or right away when the screen no
            // longer exists.
            if (auto self = weakSelf.lock()) {
                self->dismiss(false, [done] {
                    if (done) done();
                });
            } else if (done) {
                done();
            }
        });
}

}  // namespace tvx
