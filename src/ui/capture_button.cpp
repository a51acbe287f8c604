/*
 * Implements a circular capture button that fills a progress ring around itself over the session's
 * capture delay. Styling comes from resource configuration, with theme fallbacks.
 * startProgressAnimation fills the ring and turns touches off, rewindProgressAnimation winds the
 * ring back, and the animation callbacks publish the idle, animating and completed states through
 * animationStateSubject. The file also provides a back button whose make wires up its tap action.
 */
#include "ui/capture_button.h"

#include <cmath>
#include <numbers>

#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

// setupButton runs after construction, so instances should come from make.
std::shared_ptr<TVXAnimatedCaptureButton> TVXAnimatedCaptureButton::make() {
    auto b = std::make_shared<TVXAnimatedCaptureButton>();
    b->setupButton();
    return b;
}

TVXAnimatedCaptureButton::TVXAnimatedCaptureButton() : UIButton(UIButtonType::custom) {}

TVXCaptureButtonConfigurable TVXAnimatedCaptureButton::captureConfig() const {
    auto styles = TVXResources::buttonStyles();
    // Without a configured style, the button falls back to an 80-point size with no colour
    // overrides.
    if (auto c = styles ? styles->captureButton() : std::nullopt) return *c;
    return TVXCaptureButtonConfig(80, std::nullopt, std::nullopt, std::nullopt);
}

// Returns the delay the animations read as milliseconds; there is none without a session response.
std::optional<double> TVXAnimatedCaptureButton::captureDelay() const {
    auto r = bridge::sessionResponse();
    if (!r) return std::nullopt;
    return static_cast<double>(r->sdkConfig.documentCaptureDelay);
}

void TVXAnimatedCaptureButton::setupButton() {
    auto config = captureConfig();
    auto colors = TVXResources::colors();
    // The background uses the configured colour first, then the theme's primary colour.
    auto bg = config.backgroundColor ? config.backgroundColor : (colors ? colors->primaryColor() : std::nullopt);
    setBackgroundColor(bg);
    setTitle(std::nullopt, UIControlState::normal);
    setupIcon();
    setClipsToBounds(false);
    setupSizeConstraints();
    setUserInteractionEnabled(true);
}

void TVXAnimatedCaptureButton::setupIcon() {
    auto images = TVXResources::images();
    auto icon = images ? images->capturePhoto() : nullptr;
    if (!icon) {
        setImage(nullptr, UIControlState::normal);
        return;
    }
    // Template rendering lets the tint colour the icon; the tint is the configured colour, then
    // the theme's secondary colour, then white.
    setImage(icon->withRenderingMode(UIImageRenderingMode::alwaysTemplate), UIControlState::normal);
    auto config = captureConfig();
    auto colors = TVXResources::colors();
    auto secondary = colors ? colors->secondaryColor() : std::nullopt;
    setTintColor(config.iconTintColor ? config.iconTintColor : secondary.value_or(UIColor::whiteColor()));
}

void TVXAnimatedCaptureButton::setupSizeConstraints() {
    translatesAutoresizingMaskIntoConstraints = false;
    CGFloat h = captureConfig().height;
    heightConstraint = heightAnchor().constraintEqualToConstant(h);
    // Both sides are set to the configured height, which keeps the button square.
    widthConstraint = widthAnchor().constraintEqualToConstant(h);
    NSLayoutConstraint::activate({heightConstraint, widthConstraint});
}

// Leaves a margin of 7.5% of side() on each side: side 80 gives (80 - 12) / 2 = 34.
CGFloat TVXAnimatedCaptureButton::innerCircleRadius() const { return (side() - 2 * 0.075 * side()) / 2; }

CGRect TVXAnimatedCaptureButton::innerCircleFrame() const {
    CGFloat d = 2 * innerCircleRadius();
    return {(frame().width() - d) / 2, (frame().height() - d) / 2, d, d};
}

UIBezierPath TVXAnimatedCaptureButton::makeProgressPath() const {
    CGFloat m = side(), r = innerCircleRadius();
    // The centre line lies midway between the inner circle and the edge and starts at the top.
    // Example: 34 + (40 - 34) / 2 = 37, and a 6-point line width fills that band.
    return UIBezierPath::arc({frame().width() / 2, frame().height() / 2}, r + (m / 2 - r) / 2, -std::numbers::pi / 2,
                             3 * std::numbers::pi / 2, true);
}

void TVXAnimatedCaptureButton::layoutSubviews() {
    UIButton::layoutSubviews();
    layer()->cornerRadius = side() / 2;
    layoutInnerCircle();
}

void TVXAnimatedCaptureButton::layoutInnerCircle() {
    // Zero-sized frames are skipped so the circle is never built with a zero radius.
    if (frame().width() == 0 || frame().height() == 0) return;
    CGRect f = innerCircleFrame();
    // The border circle is created once, with a border of 1.25% of side() (1 point at side 80),
    // and is only resized afterwards.
    if (!hasSetupInnerCircle) {
        innerBorderCircleView = std::make_shared<UIView>(f);
        innerBorderCircleView->setBackgroundColor(UIColor::clear());
        innerBorderCircleView->layer()->cornerRadius = f.width() / 2;
        innerBorderCircleView->layer()->borderWidth = 0.0125 * side();
        auto colors = TVXResources::colors();
        innerBorderCircleView->layer()->borderColor = colors ? colors->backgroundColor() : std::nullopt;
        innerBorderCircleView->setUserInteractionEnabled(false);
        addSubview(innerBorderCircleView);
        hasSetupInnerCircle = true;
    } else {
        innerBorderCircleView->setFrame(f);
        innerBorderCircleView->layer()->cornerRadius = f.width() / 2;
    }
    // Keeps the icon above the circle.
    if (imageView()->superview().get() == this) bringSubviewToFront(imageView());
}

void TVXAnimatedCaptureButton::setupProgressLayer() {
    auto config = captureConfig();
    auto colors = TVXResources::colors();
    auto surface = colors ? colors->surfaceColor() : std::nullopt;
    UIColor ring = config.animationColor ? *config.animationColor : surface.value_or(UIColor::systemBlue());
    // An existing layer only gets its colour refreshed; its path and line width stay as first
    // computed.
    if (animationProgressLayer) {
        animationProgressLayer->strokeColor = ring.cgColor();
        return;
    }
    auto l = CAShapeLayer::make();
    l->path = makeProgressPath();
    l->fillColor = UIColor::clear();
    l->strokeColor = ring.cgColor();
    l->lineWidth = side() / 2 - innerCircleRadius();
    l->strokeEnd = 0;
    l->lineCap = CAShapeLayerLineCap::round;
    layer()->addSublayer(l);
    animationProgressLayer = l;
}

bool TVXAnimatedCaptureButton::startProgressAnimation() {
    // Refuses to start while the frame is empty or a run is in progress. The fill lasts the delay
    // in seconds: 1500 ms gives 1.5 s, and a delay that is missing or below 1 gives 0.5 s.
    if (frame().width() <= 0 || frame().height() <= 0 ||
        animationStateSubject.value() == AnimationButtonState::animating)
        return false;
    animationStateSubject.send(AnimationButtonState::animating);
    setUserInteractionEnabled(false);
    setupProgressLayer();
    animationProgressLayer->strokeEnd = 0;
    animationProgressLayer->removeAllAnimations();
    auto anim = CAAnimation::basic("strokeEnd");
    anim->fromValue = 0;
    anim->toValue = 1;
    anim->timingFunction = CAMediaTimingFunction::linear();
    auto d = captureDelay();
    anim->duration = d && *d >= 1 ? *d / 1000 : 0.5;
    anim->delegate = std::static_pointer_cast<TVXAnimatedCaptureButton>(shared_from_this());
    animationProgressLayer->addAnimation(anim, "circularProgressAnimation");
    return true;
}

void TVXAnimatedCaptureButton::rewindProgressAnimation(bool animated) {
    if (!animationProgressLayer) {
        animationStateSubject.send(AnimationButtonState::idle);
        return;
    }
    auto ring = animationProgressLayer;
    // The ring is frozen at its visible value before the forward animation is removed, so the
    // rewind starts where the ring appears.
    double c = ring->presentationValue("strokeEnd");
    ring->strokeEnd = c;
    ring->removeAllAnimations();
    if (animated && c > 0) {
        auto d = captureDelay();
        // The rewind takes 80% of the delay, kept within 0.3 to 0.7 s: 1500 ms gives 1.2 s, which
        // is clamped to 0.7 s.
        double duration = d && *d >= 1 ? *d / 1000 * 0.8 : 0.4;
        duration = std::clamp(duration, 0.3, 0.7);
        auto anim = CAAnimation::keyframe("strokeEnd");
        // The fill drops to 60% of its current value within the first 70% of the time, then eases
        // to empty.
        anim->values = {c, 0.6 * c, 0};
        anim->keyTimes = {0, 0.7, 1};
        anim->timingFunctions = {CAMediaTimingFunction::easeOut(), CAMediaTimingFunction::easeIn()};
        anim->calculationMode = "cubic";
        anim->fillMode = CAFillMode::forwards;
        anim->isRemovedOnCompletion = false;
        anim->duration = duration;
        std::weak_ptr<UIView> weakSelf = weak_from_this();
        CATransaction::begin();
        CATransaction::setCompletionBlock([weakSelf] {
            auto self = std::static_pointer_cast<TVXAnimatedCaptureButton>(weakSelf.lock());
            if (!self || !self->animationProgressLayer) return;
            // A forward run started during the rewind keeps its state.
            if (self->animationProgressLayer->animationForKey("circularProgressAnimation")) return;
            self->animationProgressLayer->strokeEnd = 0;
            self->animationProgressLayer->removeAnimation("rewind");
            self->animationStateSubject.send(AnimationButtonState::idle);
        });
        ring->addAnimation(anim, "rewind");
        CATransaction::commit();
    } else {
        // With nothing shown or no animation requested, the ring clears at once.
        ring->strokeEnd = 0;
        animationStateSubject.send(AnimationButtonState::idle);
    }
}

void TVXAnimatedCaptureButton::animationDidStart(const CAAnimation&) {
    if (animationStateSubject.value() != AnimationButtonState::animating)
        animationStateSubject.send(AnimationButtonState::animating);
}

// Interaction stays off from the start until the ring's animation stops, finished or not.
void TVXAnimatedCaptureButton::animationDidStop(const CAAnimation&, bool finished) {
    // A run that was interrupted, for example by rewindProgressAnimation, never reports completed.
    if (finished && animationStateSubject.value() == AnimationButtonState::animating)
        animationStateSubject.send(AnimationButtonState::completed);
    setUserInteractionEnabled(true);
}

std::shared_ptr<BackButton> BackButton::make() {
    auto b = std::make_shared<BackButton>();
    std::weak_ptr<UIView> weak = b;
    // Captures the button weakly because the button owns its action.
    b->addAction(UIControlEvent::touchUpInside, [weak] {
        if (auto s = std::static_pointer_cast<BackButton>(weak.lock())) s->backButtonTapped();
    });
    return b;
}

}  // namespace tvx
