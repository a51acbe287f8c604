/*
 * Implements the step bar's value model and the built-in bar. The model maps each Step to a title
 * and a subtitle, and each Flow to its ordered list of steps. make constructs a bar and then runs
 * setUp, so both buttons exist before updateDisplay shows either a progression row or a single
 * centered title. The progression row is made of numbered circles, connecting lines and optional
 * labels. apply and style changes feed new values back into updateDisplay, and the progression row
 * is rebuilt only when its flow or its label switch changes.
 */
#include "flow/step_navigation.h"

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "flow/flow_services.h"
#include "flow/flow_session.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_image.h"

namespace tvx {

using platform::NSLayoutConstraint;
using platform::UIButton;
using platform::UIColor;
using platform::UILabel;
using platform::UIView;

// ---- model ----------------------------------------------------------------------------------

const std::vector<TVXStepNavigation::Step>& TVXStepNavigation::allCases() {
    // Function-local static: built once on first call (initialization is thread-safe in C++11 and
    // later), in the order ocr, nfc, selfie, review.
    static const std::vector<Step> all{Step::ocr, Step::nfc, Step::selfie, Step::review};
    return all;
}

std::string TVXStepNavigation::title(Step step) {
    switch (step) {
        case Step::ocr: return localizedString("text_ocr");
        case Step::nfc: return localizedString("tvx_nfc_step");
        case Step::selfie: return localizedString("selfie_step");
        case Step::review: return localizedString("review_step");
    }
    // Reached only for a value outside the enum; the result is then an empty string.
    return {};
}

std::string TVXStepNavigation::subTitle(Step step) {
    switch (step) {
        case Step::ocr: return localizedString("ocr_step");
        // The NFC subtitle is a fixed literal rather than a localized key.
        case Step::nfc: return "NFC";
        case Step::selfie: return localizedString("liveness_subtitle");
        case Step::review: return localizedString("review_step");
    }
    return {};
}

// Every known flow ends with review; for example, flow2 yields four steps and customOCR yields
// two. A value outside the enum yields an empty list, which updateDisplay handles separately.
std::vector<TVXStepNavigation::Step> TVXStepNavigation::steps(Flow flow) {
    switch (flow) {
        case Flow::flow1: return {Step::ocr, Step::selfie, Step::review};
        case Flow::flow2: return {Step::ocr, Step::nfc, Step::selfie, Step::review};
        case Flow::customOCR: return {Step::ocr, Step::review};
        case Flow::customLiveness: return {Step::selfie, Step::review};
        case Flow::customNFC: return {Step::nfc, Step::review};
    }
    return {};
}

// ---- built-in bar ---------------------------------------------------------------------------

namespace {

// May return null, in which case every colorOr call falls back.
std::shared_ptr<KYCColorProvider> colors() { return TVXResources::colors(); }

// Calls the given getter through the member pointer on the shared provider. The fallback is used
// both when no provider exists and when the getter returns nullopt. For example,
// colorOr(&KYCColorProvider::primaryColor, systemGreen) yields green when the provider has no
// primary color.
UIColor colorOr(std::optional<UIColor> (KYCColorProvider::*member)() const, UIColor fallback) {
    if (auto provider = colors()) {
        if (auto value = ((*provider).*member)()) return *value;
    }
    return fallback;
}

// Opaque gray with each channel at 2/3; the pending color when the provider has no disabled color.
UIColor lightGray() { return UIColor(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1); }

}  // namespace

// Setup cannot run inside the constructor, because weak_from_this is still empty during
// construction and the button actions would capture nothing. Running it here, after make_shared,
// fixes that.
std::shared_ptr<StepNavigationView> StepNavigationView::make(TVXStepNavigation::Flow flowType,
                                                             TVXStepNavigation::Step currentStep,
                                                             std::function<void()> onBackTapped) {
    auto bar = std::make_shared<StepNavigationView>(flowType, currentStep, std::move(onBackTapped));
    bar->setUp();
    return bar;
}

StepNavigationView::StepNavigationView(TVXStepNavigation::Flow flowType, TVXStepNavigation::Step currentStep,
                                       std::function<void()> onBackTapped)
    : UIView(platform::CGRect{0, 0, 0, 0}),
      flowType_(flowType),
      steps_(TVXStepNavigation::steps(flowType)),
      currentStep_(currentStep),
      onBackTapped_(std::move(onBackTapped)) {
    // Settings may be absent. The defaults are then action steps off and labels on, which match
    // the member initializers. showLabelStep is read as a number in which any nonzero value means
    // on.
    auto settings = flow_session::settings();
    isShowActionStep_ = settings ? settings->showActionStep : false;
    isShowLabelStep_ = settings ? settings->showLabelStep != 0 : true;
}

void StepNavigationView::setUp() {
    setupBackButton();
    setupRightButton();
    updateDisplay();
}

platform::CGSize StepNavigationView::intrinsicContentSize() const {
    return {platform::UIViewNoIntrinsicMetric, TVXConstants::navigationBarHeight()};
}

void StepNavigationView::setupBackButton() {
    backButton_ = std::make_shared<UIButton>(platform::UIButtonType::system);
    auto images = TVXResources::images();
    // Uses the provided back image when one exists; otherwise it falls back to an arrow title in a
    // 24-point medium system font.
    if (auto image = images ? images->backBarButton() : nullptr) {
        backButton_->setImage(image);
    } else {
        backButton_->setTitle(std::string("←"));
        backButton_->titleLabel()->font = platform::UIFont::systemFont(24, platform::UIFont::Weight::medium);
    }
    // rightButton_ is still null at this point, so this tints only the back button; the second
    // call in setupRightButton covers both buttons.
    applyButtonTint();
    backButton_->setBackgroundColor(UIColor::clear());
    backButton_->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    // The action captures a weak pointer. The view owns the button and the button owns the action,
    // so a strong capture would keep the view alive forever.
    std::weak_ptr<UIView> weak = weak_from_this();
    backButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
        if (auto self = std::static_pointer_cast<StepNavigationView>(weak.lock())) self->handleBackTap();
    });
    backButton_->translatesAutoresizingMaskIntoConstraints = false;
    addSubview(backButton_);
    // Pinned 6 points from the leading edge, centered vertically and fixed at 44 by 44.
    NSLayoutConstraint::activate({
        backButton_->leadingAnchor().constraint(leadingAnchor(), horizontalPadding),
        backButton_->centerYAnchor().constraint(centerYAnchor()),
        backButton_->widthAnchor().constraintEqualToConstant(backButtonSize),
        backButton_->heightAnchor().constraintEqualToConstant(backButtonSize),
    });
}

void StepNavigationView::setupRightButton() {
    rightButton_ = std::make_shared<UIButton>(platform::UIButtonType::system);
    auto images = TVXResources::images();
    if (auto image = images ? images->icGuideInfo() : nullptr) {
        rightButton_->setImage(image);
    } else {
        rightButton_->setImage(platform::UIImage::systemName("info.circle"));
    }
    applyButtonTint();
    rightButton_->setBackgroundColor(UIColor::clear());
    rightButton_->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    std::weak_ptr<UIView> weak = weak_from_this();
    rightButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
        if (auto self = std::static_pointer_cast<StepNavigationView>(weak.lock())) self->handleRightButtonTap();
    });
    rightButton_->translatesAutoresizingMaskIntoConstraints = false;
    addSubview(rightButton_);
    // The negative constant places the button 6 points inside the trailing edge.
    NSLayoutConstraint::activate({
        rightButton_->trailingAnchor().constraint(trailingAnchor(), -horizontalPadding),
        rightButton_->centerYAnchor().constraint(centerYAnchor()),
        rightButton_->widthAnchor().constraintEqualToConstant(rightButtonSize),
        rightButton_->heightAnchor().constraintEqualToConstant(rightButtonSize),
    });
}

// Resolves the provider's back-button color for the current light or dark style. Without a
// provider or a color it passes nullopt, which leaves the buttons on their default tint. Null
// buttons are skipped.
void StepNavigationView::applyButtonTint() {
    std::optional<UIColor> tint;
    if (auto provider = colors()) {
        if (auto color = provider->backButtonColor()) tint = color->resolved(effectiveUserInterfaceStyle());
    }
    for (const auto& button : {backButton_, rightButton_})
        if (button) button->setTintColor(tint);
}

void StepNavigationView::traitCollectionDidChange(platform::UIUserInterfaceStyle previous) {
    UIView::traitCollectionDidChange(previous);
    // Nothing is redrawn when the style did not actually change; otherwise the tint and the step
    // colors are resolved again for the new style.
    if (previous == effectiveUserInterfaceStyle()) return;
    applyButtonTint();
    updateDisplay();
}

void StepNavigationView::handleBackTap() {
    if (onBackTapped_) onBackTapped_();
}

void StepNavigationView::handleRightButtonTap() {
    if (onRightButtonTapped_) onRightButtonTapped_();
}

// No-op when all four fields match the current ones. Otherwise steps_ is recomputed from the new
// flow, so steps_ always equals steps(flowType_).
void StepNavigationView::apply(const TVXStepNavigation::State& state) {
    if (state.flow == flowType_ && state.currentStep == currentStep_ && state.isShowActionStep == isShowActionStep_ &&
        state.isShowLabelStep == isShowLabelStep_) {
        return;
    }
    flowType_ = state.flow;
    steps_ = TVXStepNavigation::steps(state.flow);
    currentStep_ = state.currentStep;
    isShowActionStep_ = state.isShowActionStep;
    isShowLabelStep_ = state.isShowLabelStep;
    updateDisplay();
}

// Dereferences backButton_, so setUp must have run first; make guarantees this.
void StepNavigationView::setBackButtonHidden(bool hidden) { backButton_->setHidden(hidden); }

// A disabled button is drawn at half opacity, because isEnabled alone does not dim it.
void StepNavigationView::setBackButtonEnabled(bool enabled) {
    backButton_->isEnabled = enabled;
    backButton_->setAlpha(enabled ? 1.0 : 0.5);
}

void StepNavigationView::setRightButtonHidden(bool hidden) { rightButton_->setHidden(hidden); }

// Three cases. With action steps on and a non-empty list, the progression row shows. With action
// steps on and an empty list, both the row and the title are hidden. With action steps off, only
// the title shows. The row is rebuilt when no signature exists yet, when the flow or label switch
// differs, or when no container exists.
void StepNavigationView::updateDisplay() {
    if (isShowActionStep_ && !steps_.empty()) {
        ProgressionSignature wanted{flowType_, isShowLabelStep_};
        if (!progressionSignature_ || !(*progressionSignature_ == wanted) || !progressionContainer_) {
            buildProgression(isShowLabelStep_);
            progressionSignature_ = wanted;
        }
        if (titleLabel_) titleLabel_->setHidden(true);
        // Non-null here, because buildProgression always assigns progressionContainer_ before
        // returning.
        progressionContainer_->setHidden(false);
        updateProgressionAppearance();
    } else if (isShowActionStep_) {
        if (titleLabel_) titleLabel_->setHidden(true);
        if (progressionContainer_) progressionContainer_->setHidden(true);
    } else {
        showTitleOnly();
    }
    // Keeps both buttons above the row or title, which may have been added after them.
    bringSubviewToFront(backButton_);
    bringSubviewToFront(rightButton_);
}

// Rebuilds from scratch: it detaches the old container and empties all three arrays, so their
// indices line up again with steps_. The new container is centered but kept at least 6 points
// clear of each button.
void StepNavigationView::buildProgression(bool showLabels) {
    if (progressionContainer_) progressionContainer_->removeFromSuperview();
    stepCircles_.clear();
    stepLabels_.clear();
    stepLines_.clear();

    auto container = UIView::create();
    container->translatesAutoresizingMaskIntoConstraints = false;
    addSubview(container);
    NSLayoutConstraint::activate({
        container->centerXAnchor().constraint(centerXAnchor()),
        container->centerYAnchor().constraint(centerYAnchor()),
        container->leadingAnchor().constraintGreaterThanOrEqual(backButton_->trailingAnchor(), horizontalPadding),
        container->trailingAnchor().constraintLessThanOrEqual(rightButton_->leadingAnchor(), -horizontalPadding),
    });

    const auto smallFont = flow_services::font(TVXFontWeight::regular, TVXConstants::scaleForFont(12));
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        auto circle = std::make_shared<UIButton>(platform::UIButtonType::custom);
        circle->layer()->cornerRadius = circleSize * 0.5;
        circle->setClipsToBounds(true);
        circle->titleLabel()->font = smallFont;
        circle->setTitleColor(colorOr(&KYCColorProvider::textOnPrimaryColor, UIColor::whiteColor()));
        circle->translatesAutoresizingMaskIntoConstraints = false;
        container->addSubview(circle);
        // Circles are chained left to right with a 60-point gap. The first circle fixes the
        // container's leading and top edges and the last fixes its trailing edge. Three steps
        // therefore give a width of 3×20 + 2×60 = 180.
        std::vector<platform::ConstraintPtr> constraints{
            circle->widthAnchor().constraintEqualToConstant(circleSize),
            circle->heightAnchor().constraintEqualToConstant(circleSize),
        };
        if (i == 0) {
            constraints.push_back(circle->leadingAnchor().constraint(container->leadingAnchor()));
            constraints.push_back(circle->topAnchor().constraint(container->topAnchor()));
        } else {
            // stepCircles_.back() is still the previous circle, because the current one is
            // appended only at the end of the iteration; the line below relies on the same order.
            const auto& previous = stepCircles_.back();
            constraints.push_back(circle->leadingAnchor().constraint(previous->trailingAnchor(), itemSpacing));
            constraints.push_back(circle->topAnchor().constraint(previous->topAnchor()));
        }
        if (i + 1 == steps_.size()) constraints.push_back(circle->trailingAnchor().constraint(container->trailingAnchor()));
        NSLayoutConstraint::activate(constraints);

        if (showLabels) {
            auto label = UILabel::create<UILabel>();
            label->text = TVXStepNavigation::subTitle(steps_[i]);
            label->numberOfLines = 1;
            label->textAlignment = platform::NSTextAlignment::center;
            label->font = smallFont;
            label->translatesAutoresizingMaskIntoConstraints = false;
            container->addSubview(label);
            // Each label sits 4 points under its circle, is 16 points high and is at most 80
            // points wide (circle plus gap), so neighbouring labels cannot overlap.
            NSLayoutConstraint::activate({
                label->centerXAnchor().constraint(circle->centerXAnchor()),
                label->topAnchor().constraint(circle->bottomAnchor(), labelSpacing),
                label->widthAnchor().constraintLessThanOrEqualToConstant(circleSize + itemSpacing),
                label->heightAnchor().constraintEqualToConstant(labelHeight),
            });
            stepLabels_.push_back(label);
        }
        // Each line fills the gap between the previous circle and this one, is 2 points high and
        // is centered on the circles, so there is always one line fewer than circles.
        if (i > 0) {
            const auto& previous = stepCircles_.back();
            auto line = UIView::create();
            line->translatesAutoresizingMaskIntoConstraints = false;
            container->addSubview(line);
            NSLayoutConstraint::activate({
                line->leadingAnchor().constraint(previous->trailingAnchor()),
                line->trailingAnchor().constraint(circle->leadingAnchor()),
                line->centerYAnchor().constraint(circle->centerYAnchor()),
                line->heightAnchor().constraintEqualToConstant(2),
            });
            stepLines_.push_back(line);
        }
        stepCircles_.push_back(circle);
    }
    // Sets the container's height: 20 + 4 + 16 = 40 points with labels, or the 20-point circle
    // height without them.
    if (!stepLabels_.empty()) {
        container->bottomAnchor().constraint(stepLabels_.back()->bottomAnchor())->setActive(true);
    } else if (!stepCircles_.empty()) {
        container->bottomAnchor().constraint(stepCircles_.front()->bottomAnchor())->setActive(true);
    }
    progressionContainer_ = container;
}

void StepNavigationView::updateProgressionAppearance() {
    // Index of the current step in steps_. It stays 0 when the step is not part of the flow, so
    // the first circle then appears current.
    std::size_t current = 0;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        if (steps_[i] == currentStep_) {
            current = i;
            break;
        }
    }
    const UIColor completed = colorOr(&KYCColorProvider::primaryColor, UIColor::systemGreen());
    const UIColor pending = colorOr(&KYCColorProvider::disabledColor, lightGray());
    const UIColor circleText = colorOr(&KYCColorProvider::textOnPrimaryColor, UIColor::whiteColor());
    const UIColor labelText = colorOr(&KYCColorProvider::textStepColor, UIColor::whiteColor());
    for (std::size_t i = 0; i < stepCircles_.size(); ++i) {
        auto& circle = stepCircles_[i];
        // Circles up to and including the current one take the completed color. Earlier circles
        // show a check mark and the rest show their 1-based number. For example, with ocr, selfie,
        // review and current selfie, the circles show ✓, 2 and 3, colored completed, completed and
        // pending.
        circle->setBackgroundColor(i <= current ? completed : pending);
        circle->setTitle(i < current ? std::string("✓") : std::to_string(i + 1));
        circle->setTitleColor(circleText);
    }
    for (std::size_t i = 0; i < stepLines_.size(); ++i) stepLines_[i]->setBackgroundColor(i < current ? completed : pending);
    // Label texts are reassigned here too, not only at build time, so they follow updates without
    // a rebuild. The bound on both sizes protects against mismatched arrays.
    for (std::size_t i = 0; i < stepLabels_.size() && i < steps_.size(); ++i) {
        stepLabels_[i]->text = TVXStepNavigation::subTitle(steps_[i]);
        stepLabels_[i]->textColor = labelText;
    }
}

void StepNavigationView::showTitleOnly() {
    // The label is created and constrained once, between the two buttons, and reused afterwards.
    // Long titles shrink to half size before the tail is truncated.
    if (!titleLabel_) {
        titleLabel_ = UILabel::create<UILabel>();
        titleLabel_->textAlignment = platform::NSTextAlignment::center;
        titleLabel_->font = flow_services::font(TVXFontWeight::bold, TVXConstants::scaleForFont(18));
        titleLabel_->numberOfLines = 1;
        titleLabel_->adjustsFontSizeToFitWidth = true;
        titleLabel_->minimumScaleFactor = 0.5;
        titleLabel_->lineBreakMode = platform::NSLineBreakMode::byTruncatingTail;
        titleLabel_->translatesAutoresizingMaskIntoConstraints = false;
        addSubview(titleLabel_);
        NSLayoutConstraint::activate({
            titleLabel_->centerXAnchor().constraint(centerXAnchor()),
            titleLabel_->centerYAnchor().constraint(centerYAnchor()),
            titleLabel_->leadingAnchor().constraintGreaterThanOrEqual(backButton_->trailingAnchor(), horizontalPadding),
            titleLabel_->trailingAnchor().constraintLessThanOrEqual(rightButton_->leadingAnchor(), -horizontalPadding),
        });
    }
    titleLabel_->text = TVXStepNavigation::title(currentStep_);
    titleLabel_->textColor = colorOr(&KYCColorProvider::textSecondaryColor, UIColor::whiteColor());
    titleLabel_->setHidden(false);
    if (progressionContainer_) progressionContainer_->setHidden(true);
}

}  // namespace tvx
