#pragma once
// The themable controls: thin subclasses of the platform's views that copy a configuration
// record onto themselves when their owner calls applyConfig().

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/resource_provider_configs.h"
#include "platform/ui/collection_view.h"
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
    // The unqualified name of the view's own class: its release line names it.
    const std::string& className() const { return className_; }
    std::optional<TVXViewConfigurable> config;

    // Nib loading: there are no nibs here, so the step finds nothing and returns none.
    virtual std::shared_ptr<platform::UIView> setupNib(const std::optional<std::string>& nibName = std::nullopt,
                                                       const std::optional<std::string>& bundle = std::nullopt);
    virtual void setupSubViews() {}
    virtual void setupConstraints() {}
    virtual void setupUI() {}
    virtual void setupObservable() {}

protected:
    // A subclass gives its own class name (a destructor cannot ask the object what it was).
    TVXView(std::string className, platform::CGRect frame);

private:
    std::string className_;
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

// A collection-view footer with a "Next" button: 16 points in from the top and both sides, 50
// high. Both constructors build the button; it joins the footer, with its four constraints, as
// soon as the footer can be named (a view cannot be referred to while it is being constructed):
// when the footer is placed in a view, laid out, or asked for its button.
class TVXButtonFooterView : public platform::UICollectionReusableView {
public:
    TVXButtonFooterView();
    explicit TVXButtonFooterView(platform::CGRect frame);
    std::weak_ptr<TVXButtonFooterDelegate> delegate;
    const std::shared_ptr<platform::UIButton>& nextButton();

    void didMoveToSuperview() override;
    void layoutSubviews() override;

private:
    void setupLayout();
    void joinNextButton();
    std::shared_ptr<platform::UIButton> next_;
    bool joined_ = false;
};

}  // namespace tvx
