/*
 * Declares the step bar's value model, the interface every bar implements, and the built-in bar.
 * TVXStepNavigation cannot be instantiated and only groups enums and static lookups. Its State
 * bundles the flow, the current step and two display switches, which a bar receives through apply.
 * StepNavigationView implements the interface, exposes its layout constants and read-only
 * accessors over its subviews, and keeps its layout steps virtual.
 */
#pragma once
// The step bar: its value model (steps, the step sequences of the flows, the state applied to a
// bar), the interface of any bar, and the built-in bar.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace tvx {

struct TVXStepNavigation {
    // Deleted constructor: the type is only a scope for the enums, State and static functions.
    TVXStepNavigation() = delete;

    enum class Step { ocr, nfc, selfie, review };
    static const std::vector<Step>& allCases();
    static std::string title(Step step);
    static std::string subTitle(Step step);

    enum class Flow { flow1, flow2, customOCR, customLiveness, customNFC };
    static std::vector<Step> steps(Flow flow);

    // Defaults match the built-in bar's own defaults: action steps off, labels on, flow1 at ocr.
    struct State {
        Flow flow = Flow::flow1;
        Step currentStep = Step::ocr;
        bool isShowActionStep = false;
        bool isShowLabelStep = true;
        State() = default;
        State(Flow flow, Step currentStep, bool isShowActionStep, bool isShowLabelStep)
            : flow(flow), currentStep(currentStep), isShowActionStep(isShowActionStep), isShowLabelStep(isShowLabelStep) {}
        // Computed on each call from flow and returned as a fresh vector.
        std::vector<Step> steps() const { return TVXStepNavigation::steps(flow); }
        // Defaulted C++20 equality compares all four members in declaration order.
        friend bool operator==(const State&, const State&) = default;
    };
};

// Any step bar: the host's or the built-in one.
class TVXStepNavigationViewProtocol {
public:
    virtual ~TVXStepNavigationViewProtocol() = default;
    // The view to embed; for the built-in bar this is the bar itself.
    virtual std::shared_ptr<platform::UIView> view() = 0;
    virtual std::function<void()> onBackTapped() const = 0;
    virtual void setOnBackTapped(std::function<void()> action) = 0;
    virtual std::function<void()> onRightButtonTapped() const = 0;
    virtual void setOnRightButtonTapped(std::function<void()> action) = 0;
    virtual void apply(const TVXStepNavigation::State& state) = 0;
    // Default no-ops, so a bar without these buttons need not implement them.
    virtual void setBackButtonHidden(bool hidden) { (void)hidden; }
    virtual void setBackButtonEnabled(bool enabled) { (void)enabled; }
    virtual void setRightButtonHidden(bool hidden) { (void)hidden; }
};

class StepNavigationView : public platform::UIView, public TVXStepNavigationViewProtocol {
public:
    // The only two inputs that decide the row's structure. The current step is left out because it
    // changes colors and titles, not the subviews.
    struct ProgressionSignature {
        TVXStepNavigation::Flow flowType;
        bool showLabels;
        friend bool operator==(const ProgressionSignature&, const ProgressionSignature&) = default;
    };

    // Layout sizes in points; itemSpacing is the gap between neighbouring circles, which the
    // connecting lines fill.
    static constexpr double circleSize = 20;
    static constexpr double horizontalPadding = 6;
    static constexpr double backButtonSize = 44;
    static constexpr double rightButtonSize = 44;
    static constexpr double itemSpacing = 60;
    static constexpr double labelHeight = 16;
    static constexpr double labelSpacing = 4;

    // Built and set up at once (buttons, display).
    static std::shared_ptr<StepNavigationView> make(TVXStepNavigation::Flow flowType, TVXStepNavigation::Step currentStep,
                                                    std::function<void()> onBackTapped);

    // Builds no subviews and no buttons; make runs setUp afterwards, and the button-visibility
    // setters rely on that.
    StepNavigationView(TVXStepNavigation::Flow flowType, TVXStepNavigation::Step currentStep,
                       std::function<void()> onBackTapped);

    // TVXStepNavigationViewProtocol
    std::shared_ptr<platform::UIView> view() override { return shared_from_this(); }
    std::function<void()> onBackTapped() const override { return onBackTapped_; }
    void setOnBackTapped(std::function<void()> action) override { onBackTapped_ = std::move(action); }
    std::function<void()> onRightButtonTapped() const override { return onRightButtonTapped_; }
    void setOnRightButtonTapped(std::function<void()> action) override { onRightButtonTapped_ = std::move(action); }
    void apply(const TVXStepNavigation::State& state) override;
    void setBackButtonHidden(bool hidden) override;
    void setBackButtonEnabled(bool enabled) override;
    void setRightButtonHidden(bool hidden) override;

    platform::CGSize intrinsicContentSize() const override;
    void traitCollectionDidChange(platform::UIUserInterfaceStyle previous) override;

    TVXStepNavigation::Flow flowType() const { return flowType_; }
    const std::vector<TVXStepNavigation::Step>& steps() const { return steps_; }
    TVXStepNavigation::Step currentStep() const { return currentStep_; }
    bool isShowActionStep() const { return isShowActionStep_; }
    bool isShowLabelStep() const { return isShowLabelStep_; }
    const std::optional<ProgressionSignature>& progressionSignature() const { return progressionSignature_; }
    const std::shared_ptr<platform::UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::UIView>& progressionContainer() const { return progressionContainer_; }
    const std::vector<std::shared_ptr<platform::UIButton>>& stepCircles() const { return stepCircles_; }
    const std::vector<std::shared_ptr<platform::UILabel>>& stepLabels() const { return stepLabels_; }
    const std::vector<std::shared_ptr<platform::UIView>>& stepLines() const { return stepLines_; }
    const std::shared_ptr<platform::UIButton>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::UIButton>& rightButton() const { return rightButton_; }

protected:
    // Overridable layout steps; updateDisplay dispatches to buildProgression,
    // updateProgressionAppearance and showTitleOnly through these virtuals.
    virtual void setupBackButton();
    virtual void setupRightButton();
    virtual void updateDisplay();
    virtual void showTitleOnly();
    virtual void buildProgression(bool showLabels);
    virtual void updateProgressionAppearance();

private:
    void setUp();
    void applyButtonTint();
    void handleBackTap();
    void handleRightButtonTap();

    // steps_ is always TVXStepNavigation::steps(flowType_); the constructor and apply set both
    // together.
    TVXStepNavigation::Flow flowType_;
    std::vector<TVXStepNavigation::Step> steps_;
    TVXStepNavigation::Step currentStep_;
    std::function<void()> onBackTapped_;
    std::function<void()> onRightButtonTapped_;
    bool isShowActionStep_ = false;
    bool isShowLabelStep_ = true;
    // Empty until the first progression build; compared against the wanted signature to skip
    // rebuilds.
    std::optional<ProgressionSignature> progressionSignature_;
    // Created lazily on the first title-only display; null before that.
    std::shared_ptr<platform::UILabel> titleLabel_;
    std::shared_ptr<platform::UIView> progressionContainer_;
    // One circle per step, one line fewer than circles, and labels only when the label switch was
    // on at build time (otherwise empty).
    std::vector<std::shared_ptr<platform::UIButton>> stepCircles_;
    std::vector<std::shared_ptr<platform::UILabel>> stepLabels_;
    std::vector<std::shared_ptr<platform::UIView>> stepLines_;
    // Null until setUp has run; setupBackButton and setupRightButton assign them.
    std::shared_ptr<platform::UIButton> backButton_;
    std::shared_ptr<platform::UIButton> rightButton_;
};

}  // namespace tvx
