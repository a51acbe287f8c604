/*
 * Declares two buttons for document capture. The shutter reports its stage through a subject and
 * draws progress in a shape layer. As its own animation delegate, it is told when that animation
 * starts and stops. The back button forwards taps to an optional closure.
 */
#pragma once
// The round shutter button of document capture, whose ring fills over the session's capture delay
// and rewinds; and a plain back button.

#include <functional>
#include <memory>

#include "core/resource_provider.h"
#include "platform/observable/subject.h"
#include "platform/ui/controls.h"

namespace tvx {

class TVXAnimatedCaptureButton : public platform::UIButton, public platform::CAAnimationDelegate {
public:
    enum class AnimationButtonState { idle, animating, completed };

    // Creates the button and sets it up.
    static std::shared_ptr<TVXAnimatedCaptureButton> make();
    TVXAnimatedCaptureButton();

    // Starts at idle; subscribers read stages from here rather than from a field on the button.
    platform::CurrentValueSubject<AnimationButtonState> animationStateSubject{AnimationButtonState::idle};
    std::shared_ptr<platform::CAShapeLayer> animationProgressLayer;
    std::shared_ptr<platform::UIView> innerBorderCircleView;
    bool hasSetupInnerCircle = false;
    platform::ConstraintPtr heightConstraint, widthConstraint;

    TVXCaptureButtonConfigurable captureConfig() const;
    void layoutSubviews() override;
    bool startProgressAnimation();
    void rewindProgressAnimation(bool animated);
    void animationDidStart(const platform::CAAnimation& anim) override;
    void animationDidStop(const platform::CAAnimation& anim, bool finished) override;

    CGFloat innerCircleRadius() const;
    platform::CGRect innerCircleFrame() const;
    platform::UIBezierPath makeProgressPath() const;

private:
    void setupButton();
    void setupIcon();
    void setupSizeConstraints();
    void layoutInnerCircle();
    void setupProgressLayer();
    // Empty when no delay is available, so every caller must handle the missing value.
    std::optional<double> captureDelay() const;
    // The shorter frame edge, e.g. 60 for an 80 by 60 frame, so a round shape fits a non-square
    // frame.
    CGFloat side() const { return std::min(frame().width(), frame().height()); }
};

class BackButton : public platform::UIButton {
public:
    static std::shared_ptr<BackButton> make();
    std::function<void()> dismissAction;
    // A tap does nothing until dismissAction has been set.
    void backButtonTapped() {
        if (dismissAction) dismissAction();
    }
};

}  // namespace tvx
