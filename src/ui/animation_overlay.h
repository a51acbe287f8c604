/*
 * Declares the overlay configuration, its preset builders, the overlay view and the screen that
 * presents it. A TVXOverlayConfigProtocol flows from a preset or a builder chain into the screen's
 * constant config. The screen applies it to its overlay view in viewDidLoad, and the view turns it
 * into stack content and constraints. The screen and its dismissal timer share a cancelled flag,
 * which the screen can set at any time to void the pending dismissal.
 */
#pragma once
// The full-screen animation overlay: a dimmed screen with a centred panel showing an animation or
// an activity indicator, a title and a description; it can dismiss itself after a duration.

#include <functional>
#include <memory>
#include <optional>

#include "core/resource_provider.h"
#include "ui/animation_view.h"
#include "ui/base_controls.h"

namespace tvx {

// The default values match the loading preset's panel settings. A duration of zero or less means
// the animation loops and the screen never dismisses itself. A zero animation width leaves the
// animation out. When both activityIndicatorConfig and animationConfig are set, only the indicator
// is shown. contentViewConfig makes the stack draw the panel itself, using contentInsets as its
// margins.
struct TVXOverlayConfigProtocol {
    UIColor backgroundColor = UIColor::black().withAlphaComponent(0.8);
    CGFloat cornerRadius = 12;
    std::optional<TVXJsonConfiguration> animationConfig;
    CGSize animationSize{120, 120};
    std::optional<TVXLabelConfigurable> titleConfig;
    std::optional<UIColor> titleBackgroundColor;
    CGFloat titleBackgroundCornerRadius = 8;
    std::optional<TVXLabelConfigurable> descriptionConfig;
    double duration = 0;
    CGFloat spacing = 16;
    UIEdgeInsets contentInsets{24, 24, 24, 24};
    std::optional<TVXActivityIndicatorConfigurable> activityIndicatorConfig;
    std::optional<TVXContentViewConfigurable> contentViewConfig;
};

struct TVXOverlayConfig : TVXOverlayConfigProtocol {
    TVXOverlayConfig() = default;
    // The parameters must stay in the base struct's field order, because the base is built by
    // aggregate initialization in that order.
    TVXOverlayConfig(UIColor backgroundColor, CGFloat cornerRadius, std::optional<TVXJsonConfiguration> animationConfig,
                     CGSize animationSize, std::optional<TVXLabelConfigurable> titleConfig,
                     std::optional<UIColor> titleBackgroundColor, CGFloat titleBackgroundCornerRadius,
                     std::optional<TVXLabelConfigurable> descriptionConfig, double duration, CGFloat spacing,
                     UIEdgeInsets contentInsets, std::optional<TVXActivityIndicatorConfigurable> activityIndicatorConfig,
                     std::optional<TVXContentViewConfigurable> contentViewConfig)
        : TVXOverlayConfigProtocol{std::move(backgroundColor), cornerRadius, std::move(animationConfig), animationSize,
                                   std::move(titleConfig), std::move(titleBackgroundColor), titleBackgroundCornerRadius,
                                   std::move(descriptionConfig), duration, spacing, contentInsets,
                                   std::move(activityIndicatorConfig), std::move(contentViewConfig)} {}

    static TVXOverlayConfig loading(std::optional<std::string> title = std::nullopt,
                                    std::optional<std::string> description = std::nullopt,
                                    std::optional<TVXJsonConfiguration> animationConfig = std::nullopt);
    static TVXOverlayConfig success(const std::string& title, std::optional<std::string> description, double duration);
    static TVXOverlayConfig error(const std::string& title, std::optional<std::string> description, double duration);
    static TVXOverlayConfig flipInstruction(std::optional<std::string> title, std::optional<std::string> description,
                                            std::optional<TVXJsonConfiguration> animationConfig, double duration);

    // Each with... method returns a changed copy and leaves the original untouched, so calls can
    // be chained on a preset.
    TVXOverlayConfig withAnimationConfig(std::optional<TVXJsonConfiguration> v) const { auto c = *this; c.animationConfig = std::move(v); return c; }
    TVXOverlayConfig withAnimationSize(CGSize v) const { auto c = *this; c.animationSize = v; return c; }
    TVXOverlayConfig withDuration(double v) const { auto c = *this; c.duration = v; return c; }
    TVXOverlayConfig withBackgroundColor(UIColor v) const { auto c = *this; c.backgroundColor = v; return c; }
    TVXOverlayConfig withCornerRadius(CGFloat v) const { auto c = *this; c.cornerRadius = v; return c; }
    TVXOverlayConfig withTitleConfig(std::optional<TVXLabelConfigurable> v) const { auto c = *this; c.titleConfig = std::move(v); return c; }
    TVXOverlayConfig withDescriptionConfig(std::optional<TVXLabelConfigurable> v) const { auto c = *this; c.descriptionConfig = std::move(v); return c; }
    TVXOverlayConfig withTitleBackgroundColor(std::optional<UIColor> v) const { auto c = *this; c.titleBackgroundColor = v; return c; }
    TVXOverlayConfig withSpacing(CGFloat v) const { auto c = *this; c.spacing = v; return c; }
    TVXOverlayConfig withContentInsets(UIEdgeInsets v) const { auto c = *this; c.contentInsets = v; return c; }
    TVXOverlayConfig withTitle(const std::string& text, UIColor textColor, std::optional<UIFont> font = std::nullopt) const;
    TVXOverlayConfig withDescription(const std::string& text, UIColor textColor, std::optional<UIFont> font = std::nullopt) const;
};

// The dimmed full-screen view with a centred panel. Build it with make(), so that setupLayout has
// run before apply or stop.
class TVXAnimationOverlayView : public UIView {
public:
    static std::shared_ptr<TVXAnimationOverlayView> make();
    void setupLayout();
    void apply(const TVXOverlayConfigProtocol& config);
    void stop();

    std::shared_ptr<UIView> containerBackgroundView;
    std::shared_ptr<TVXStackView> contentStackView;
    std::shared_ptr<TVXAnimationView> animationView;
    std::shared_ptr<platform::UIActivityIndicatorView> activityIndicator;
    std::shared_ptr<UIView> titleBackgroundView;
    std::shared_ptr<TVXLabel> titleLabel, descriptionLabel;
    // Set by apply and cleared by stop.
    std::optional<TVXOverlayConfigProtocol> config;

private:
    // The four stack-to-container edge constraints currently active; each apply replaces them.
    std::vector<platform::ConstraintPtr> stackConstraints_;
};

// Owns one overlay view and its config. It animates the overlay in when loaded and out when
// dismissed, and may schedule its own dismissal after the config's duration.
class TVXAnimationOverlayViewController : public platform::UIViewController {
public:
    TVXAnimationOverlayViewController(TVXOverlayConfigProtocol config, std::function<void()> onPresented,
                                      std::function<void()> completion);
    ~TVXAnimationOverlayViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Fades out, dismisses, then runs the completion (at most once).
    void dismissOverlay();

    std::shared_ptr<TVXAnimationOverlayView> overlayView;
    // Constant after construction, and applied once in viewDidLoad.
    const TVXOverlayConfigProtocol config;
    // Run once, on the first viewDidAppear.
    std::function<void()> onPresented;
    // Run at most once, after dismissOverlay finishes its dismissal.
    std::function<void()> completion;
    // True from the moment viewDidAppear schedules a dismissal until dismissOverlay or the
    // destructor cancels it.
    bool hasPendingSelfDismissal() const { return dismissWorkItem_ && !*dismissWorkItem_; }

private:
    std::shared_ptr<bool> dismissWorkItem_;  // cancelled flag of the pending self-dismissal
};

}  // namespace tvx
