/*
 * Declares the dialog's result, its configuration and the controller. The presenter sets config
 * before the view loads, because buildLayout reads it in viewDidLoad. completion is called with a
 * single TVXConfirmAction once the dialog has been dismissed.
 */
#pragma once
// The framework's modal dialog: a dimmed screen with a centred card whose contents come from a
// configuration, closed by a button or a tap on the background, reporting what closed it once.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/resource_provider.h"
#include "platform/ui/gestures.h"
#include "ui/animation_view.h"
#include "ui/base_controls.h"

namespace tvx {

// What closed a dialog; the buttons carry the dialog text field's text.
struct TVXConfirmAction {
    enum class Kind { topVButton, bottomVButton, leftHButton, rightHButton, didCancel };
    // A default-constructed action is a cancel with no text, the same as didCancel().
    Kind kind = Kind::didCancel;
    // Set for the four button kinds; nullopt for cancel.
    std::optional<std::string> text;
    static TVXConfirmAction didCancel() { return {Kind::didCancel, std::nullopt}; }
    // Two actions are equal when both kind and text match.
    bool operator==(const TVXConfirmAction&) const = default;
};

// Each optional part left empty is omitted from the card. The plain values are used as given or
// fall back to their defaults.
struct PopupConfirmConfigurationProtocol {
    CGFloat heightButton = 44;
    CGFloat heightIcon = 64;
    std::optional<TVXImageViewConfigurable> iconImageConfig;
    // Side of the square animation view; only read when jsonConfig is set.
    CGFloat heightAnimationView = 64;
    std::optional<TVXJsonConfiguration> jsonConfig;
    // Replaces the card's default colour and radius in buildLayout.
    UIColor backgroundColor = UIColor::whiteColor();
    CGFloat cornerRadius = 18;
    std::optional<TVXLabelConfigurable> titleConfig;
    std::optional<TVXLabelConfigurable> descriptionConfig;
    std::optional<TVXTextFieldConfigurable> textFieldConfig;
    // Its height, when given, also sets the height of the whole vertical button stack.
    std::optional<TVXButtonConfigurable> topVButtonConfig;
    std::optional<TVXButtonConfigurable> bottomVButtonConfig;
    std::optional<TVXButtonConfigurable> leftHButtonConfig;
    std::optional<TVXButtonConfigurable> rightHButtonConfig;
    std::optional<TVXActivityIndicatorConfigurable> activityIndicatorConfig;
};
using PopupConfirmConfiguration = PopupConfirmConfigurationProtocol;

// A dialog the popup service can present.
class PopupViewProtocol : public TVXPresentable {
public:
    // Must be set before the view loads; if empty, the dialog shows only the dim.
    std::optional<PopupConfirmConfigurationProtocol> config;
    // Receives the action after dismissal, at most once per dialog.
    std::function<void(TVXConfirmAction)> completion;
};

class PopupConfirmVC : public platform::UIViewController, public PopupViewProtocol {
public:
    PopupConfirmVC() = default;
    ~PopupConfirmVC() override;
    // Relies on shared_from_this, so the dialog must already be owned by a shared_ptr.
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void handleTap();
    void handleTopVButtonTap();
    void handleBottomVButtonTap();
    void handleLeftHButtonTap();
    void handleRightHButtonTap();

    // The dialog's views, created on first use.
    const std::shared_ptr<UIView>& containerView();
    const std::shared_ptr<TVXStackView>& containerStackView();
    const std::shared_ptr<TVXAnimationView>& animationView();
    const std::shared_ptr<TVXImageView>& iconImageView();
    const std::shared_ptr<TVXLabel>& titleLabel();
    const std::shared_ptr<TVXLabel>& descriptionLabel();
    const std::shared_ptr<TVXTextField>& textField();
    const std::shared_ptr<TVXStackView>& verticalButtonsStackView();
    const std::shared_ptr<TVXStackView>& horizontalButtonsStackView();
    const std::shared_ptr<TVXButton>& topVButton();
    const std::shared_ptr<TVXButton>& bottomVButton();
    const std::shared_ptr<TVXButton>& leftHButton();
    const std::shared_ptr<TVXButton>& rightHButton();
    const std::shared_ptr<platform::UIActivityIndicatorView>& activityIndicator();
    // Null until viewDidLoad has created the recognizer.
    const std::shared_ptr<platform::UITapGestureRecognizer>& backgroundTap() const { return tap_; }

private:
    void buildLayout();
    std::shared_ptr<TVXButton> makeButton(void (PopupConfirmVC::*action)());
    void close(TVXConfirmAction::Kind kind);

    std::shared_ptr<UIView> container_;
    std::shared_ptr<TVXStackView> stack_, vStack_, hStack_;
    std::shared_ptr<TVXAnimationView> animation_;
    std::shared_ptr<TVXImageView> icon_;
    std::shared_ptr<TVXLabel> title_, description_;
    std::shared_ptr<TVXTextField> field_;
    std::shared_ptr<TVXButton> top_, bottom_, left_, right_;
    std::shared_ptr<platform::UIActivityIndicatorView> indicator_;
    std::shared_ptr<platform::UITapGestureRecognizer> tap_;
    // Set by the first close and never cleared, so one dialog closes only once.
    bool closing_ = false;
};

}  // namespace tvx
