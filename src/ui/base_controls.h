#pragma once
// The themable controls: thin subclasses of the platform's views that copy a configuration
// record onto themselves when their owner calls applyConfig().

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/resource_provider_configs.h"
#include "platform/ui/controls.h"

namespace tvx {

using platform::UIView;

// Writes the release line of a framework view or screen ("deinit - <date>: ✅ <name>").
void logDeinit(const std::string& className);

class TVXView : public platform::UIView {
public:
    TVXView();
    explicit TVXView(platform::CGRect frame);
    ~TVXView() override;
    std::optional<TVXViewConfigurable> config;

    // Nib loading: there are no nibs here, so the step finds nothing and returns none.
    virtual std::shared_ptr<platform::UIView> setupNib(const std::optional<std::string>& nibName = std::nullopt,
                                                       const std::optional<std::string>& bundle = std::nullopt);
    virtual void setupSubViews() {}
    virtual void setupConstraints() {}
    virtual void setupUI() {}
    virtual void setupObservable() {}
    virtual std::string className() const { return "TVXView"; }
};

class TVXButton : public platform::UIButton {
public:
    using platform::UIButton::UIButton;
    std::optional<TVXButtonConfigurable> config;
    virtual void applyConfig();
};

class TVXLabel : public platform::UILabel {
public:
    using platform::UILabel::UILabel;
    std::optional<TVXLabelConfigurable> config;
    virtual void applyConfig();
};

class TVXImageView : public platform::UIImageView {
public:
    using platform::UIImageView::UIImageView;
    std::optional<TVXImageViewConfigurable> config;
    virtual void applyConfig();
};

class TVXTextField : public platform::UITextField {
public:
    using platform::UITextField::UITextField;
    std::optional<TVXTextFieldConfigurable> config;
    virtual void applyConfig();
};

// Carries a configuration that its users apply themselves.
class TVXStackView : public platform::UIStackView {
public:
    using platform::UIStackView::UIStackView;
    std::optional<TVXStackViewConfigurable> config;
};

// A label drawn inside inner insets.
class PaddedLabel : public platform::UILabel {
public:
    using platform::UILabel::UILabel;
    UIEdgeInsets contentInsets;
    void drawText(platform::CGRect rect) override;
    platform::CGSize intrinsicContentSize() const override;
};

class TVXButtonFooterDelegate {
public:
    virtual ~TVXButtonFooterDelegate() = default;
    virtual void buttonFooterViewDidTapNext() = 0;
};

// A footer with a "Next" button.
class TVXButtonFooterView : public platform::UIView {
public:
    explicit TVXButtonFooterView(platform::CGRect frame = {});
    std::weak_ptr<TVXButtonFooterDelegate> delegate;
    // Created on first use; adding it to the footer lays it out.
    const std::shared_ptr<platform::UIButton>& nextButton();
    void layout();

private:
    std::shared_ptr<platform::UIButton> next_;
    bool laidOut_ = false;
};

}  // namespace tvx
