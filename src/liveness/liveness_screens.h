#pragma once
// The liveness screens: the overridable base of every liveness screen (lifecycle forwarding to
// the step's state object, the camera container, and on request a default chrome over the camera:
// guidance label, bottom container, head-movement row, bound to the step's UI state and splash
// mode) and the built-in liveness screen, which switches the chrome on and puts a title and a
// description into the bottom container.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/flow_step_interfaces.h"
#include "liveness/liveness_injection.h"
#include "platform/observable/cancellable.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/view_controller.h"
#include "ui/base_controls.h"

namespace tvx {

class TVXLivenessBaseViewController : public platform::UIViewController, public TVXLivenessViewProtocol {
public:
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }

    // The step's state object as the screen sees it (none when the flow set another kind).
    std::shared_ptr<LivenessInjectionProtocol> livenessInjection() const;

    // ---- overridable chrome ----
    std::shared_ptr<platform::UIView> cameraContainerView() override;
    virtual std::shared_ptr<platform::UIView> bottomContainerView();
    virtual double bottomContainerHeight() const { return 170; }
    virtual std::optional<platform::UIColor> bottomContainerBackgroundColor() const;
    virtual std::string initialDynamicGuidanceText() const;
    virtual std::optional<platform::UIColor> dynamicGuidanceTextColor() const;
    virtual std::optional<platform::UIColor> dynamicGuidanceBackgroundColor() const;
    virtual double headMovementBottomSpacing() const { return 16; }
    virtual double headMovementHorizontalInset() const { return 40; }
    virtual double dynamicGuidanceHorizontalInset() const { return 20; }

    // The default views, created on first read; a subclass restyles them through their properties.
    const std::shared_ptr<platform::UIView>& defaultCameraContainerView();
    const std::shared_ptr<PaddedLabel>& dynamicGuidanceLabel();
    const std::shared_ptr<platform::UIView>& defaultBottomContainerView();

    // Installs the default chrome once.
    virtual void setupDefaultLivenessUI();
    // The hook for the bottom container's content; nothing here.
    virtual void setupBottomContainerContent() {}
    virtual void updateDefaultDynamicGuidanceLabelPosition();
    // Subscribes the chrome to the state object once (not again when a state object comes later).
    virtual void bindDefaultLivenessUIState();
    virtual void applyDefaultUIState(const LivenessUIState& state);
    virtual void applyDefaultSplashMode(bool isOn);
    // Presents the liveness instruction screen full screen; its continue dismisses it.
    void showLivenessInstruction(bool animated);
    // Where the instruction screen comes from (the flow's factory; the entry wiring installs it).
    static inline std::function<std::shared_ptr<TVXLivenessInstructionViewProtocol>()> makeInstructionScreen;

    // ---- lifecycle forwarding ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Read by tests and subclasses of the framework.
    const std::shared_ptr<platform::UIStackView>& headMovementSequenceStackView();
    const std::vector<std::shared_ptr<platform::UIImageView>>& directionImageViews() const { return directionImageViews_; }
    const platform::ConstraintPtr& dynamicGuidanceLabelTopConstraint() const { return dynamicGuidanceLabelTopConstraint_; }
    bool didSetupDefaultLivenessUI() const { return didSetupDefaultLivenessUI_; }
    bool didBindDefaultLivenessUIState() const { return didBindDefaultLivenessUIState_; }

private:
    void setupHeadMovementSequenceView();
    std::shared_ptr<platform::UIView> makeHeadMovementDirectionView(int index);
    void updateHeadMovementSequence(int currentIndex);

    std::shared_ptr<platform::UIView> defaultCameraContainerView_;
    std::shared_ptr<PaddedLabel> dynamicGuidanceLabel_;
    std::shared_ptr<platform::UIView> defaultBottomContainerView_;
    std::shared_ptr<platform::UIStackView> headMovementSequenceStackView_;
    std::vector<std::shared_ptr<platform::UIImageView>> directionImageViews_;
    platform::ConstraintPtr dynamicGuidanceLabelTopConstraint_;
    platform::CancellableSet cancellables_;
    bool didSetupDefaultLivenessUI_ = false;
    bool didBindDefaultLivenessUIState_ = false;
};

// The built-in liveness screen.
class TVXLivenessVC : public TVXLivenessBaseViewController {
public:
    const std::shared_ptr<platform::UILabel>& livenessTitle();
    const std::shared_ptr<platform::UILabel>& staticInstructionLabel();
    const std::shared_ptr<platform::UIStackView>& instructionStackView();

    void setupBottomContainerContent() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<platform::UILabel> livenessTitle_;
    std::shared_ptr<platform::UILabel> staticInstructionLabel_;
    std::shared_ptr<platform::UIStackView> instructionStackView_;
};

}  // namespace tvx
