#pragma once
// Labels, controls with target-action (buttons, text fields), image views, stack views, activity
// indicators and blur views.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/view.h"

namespace tvx::platform {

class UILabel : public UIView {
public:
    using UIView::UIView;
    std::optional<std::string> text;
    std::optional<UIColor> textColor = UIColor::label();
    UIFont font = UIFont::systemFont(17);
    NSTextAlignment textAlignment = NSTextAlignment::natural;
    int numberOfLines = 1;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byTruncatingTail;
    // A single line too wide for the label is drawn smaller, down to this fraction of the font size.
    bool adjustsFontSizeToFitWidth = false;
    CGFloat minimumScaleFactor = 0;
    // The rectangle the last draw put the text in (the renderer draws the text there).
    CGRect lastTextRect;

    // Size of the text as laid out: one line's width, and as many lines as the current width needs.
    virtual CGSize textSize() const;
    CGSize intrinsicContentSize() const override { return textSize(); }
    CGSize systemLayoutSizeFitting(CGSize) const override { return intrinsicContentSize(); }
    // Records the rectangle the text is drawn in (subclasses move or inset it).
    virtual void drawText(CGRect rect) { lastTextRect = rect; }
    void draw() { drawText(bounds()); }
};

enum class UIControlEvent { touchDown, touchUpInside, valueChanged, editingChanged, editingDidBegin, editingDidEnd };
enum class UIControlState { normal, highlighted, disabled, selected };

class UIControl : public UIView {
public:
    using UIView::UIView;
    using Action = std::function<void()>;
    // Target-action: the action runs when the event is sent. Returns a token for removal.
    std::size_t addAction(UIControlEvent event, Action action);
    void removeAction(std::size_t token);
    void sendActions(UIControlEvent event);
    bool isEnabled = true;
    bool isSelected = false;
    std::size_t actionCount(UIControlEvent event) const;

private:
    struct Entry {
        std::size_t token;
        UIControlEvent event;
        Action action;
    };
    std::vector<Entry> actions_;
    std::size_t next_ = 1;
};

class UIImageView;

// A plain button configuration (content insets only are modelled).
struct UIButtonConfiguration {
    NSDirectionalEdgeInsets contentInsets;
    static UIButtonConfiguration plain() { return {}; }
};

enum class UIButtonType { custom, system };

class UIButton : public UIControl {
public:
    explicit UIButton(UIButtonType type = UIButtonType::custom);
    UIButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, UIControlState state = UIControlState::normal);
    std::optional<std::string> title(UIControlState state = UIControlState::normal) const;
    void setTitleColor(std::optional<UIColor> color, UIControlState state = UIControlState::normal);
    std::optional<UIColor> titleColor(UIControlState state = UIControlState::normal) const;
    void setImage(std::shared_ptr<UIImage> image, UIControlState state = UIControlState::normal);
    std::shared_ptr<UIImage> image(UIControlState state = UIControlState::normal) const;

    // Label and image view, created with the button.
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

    std::optional<UIButtonConfiguration> configuration;
    UIEdgeInsets contentEdgeInsets;

    // A user's tap: touch down and touch up inside, when enabled, interactive and visible.
    bool tap();
    CGSize intrinsicContentSize() const override;
    CGSize systemLayoutSizeFitting(CGSize) const override { return intrinsicContentSize(); }

private:
    UIButtonType type_;
    std::map<UIControlState, std::string> titles_;
    std::map<UIControlState, UIColor> titleColors_;
    std::map<UIControlState, std::shared_ptr<UIImage>> images_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
};

class UIImageView : public UIView {
public:
    using UIView::UIView;
    std::shared_ptr<UIImage> image;
    CGSize intrinsicContentSize() const override {
        if (!image) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
        return image->size();
    }
    CGSize systemLayoutSizeFitting(CGSize) const override {
        auto s = intrinsicContentSize();
        return {std::max<CGFloat>(0, s.width), std::max<CGFloat>(0, s.height)};
    }
};

enum class UITextBorderStyle { none, line, bezel, roundedRect };
enum class UIKeyboardType { defaultType, asciiCapable, numbersAndPunctuation, url, numberPad, phonePad, emailAddress };
enum class UIReturnKeyType { defaultType, go, next, done, search, send };
enum class UITextFieldViewMode { never, whileEditing, unlessEditing, always };

class UITextField : public UIControl {
public:
    // The field draws its text into a content sublayer (secure entry keeps it out of captures).
    UITextField() { layer()->addSublayer(CALayer::make()); }
    explicit UITextField(CGRect frame) : UIControl(frame) { layer()->addSublayer(CALayer::make()); }
    std::string text;  // never nil here: a field without text holds ""
    std::optional<std::string> placeholder;
    std::optional<UIColor> textColor;
    std::optional<UIFont> font;
    NSTextAlignment textAlignment = NSTextAlignment::natural;
    UITextBorderStyle borderStyle = UITextBorderStyle::none;
    UIKeyboardType keyboardType = UIKeyboardType::defaultType;
    UIReturnKeyType returnKeyType = UIReturnKeyType::defaultType;
    UITextFieldViewMode clearButtonMode = UITextFieldViewMode::never;
    bool isSecureTextEntry = false;
    std::shared_ptr<UIView> leftView;
    UITextFieldViewMode leftViewMode = UITextFieldViewMode::never;

    bool becomeFirstResponder();
    bool isFirstResponder() const override { return firstResponder_; }
    bool resignFirstResponder() override;
    // A user typing: replaces the text and sends editing-changed.
    void type(const std::string& newText);
    CGSize intrinsicContentSize() const override;
    CGSize systemLayoutSizeFitting(CGSize) const override { return intrinsicContentSize(); }

private:
    bool firstResponder_ = false;
};

enum class UILayoutConstraintAxis { horizontal, vertical };
enum class UIStackViewDistribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
enum class UIStackViewAlignment { fill, leading, top = leading, firstBaseline, center, trailing, bottom = trailing, lastBaseline };

class UIStackView : public UIView {
public:
    using UIView::UIView;
    UILayoutConstraintAxis axis = UILayoutConstraintAxis::horizontal;
    CGFloat spacing = 0;
    UIStackViewDistribution distribution = UIStackViewDistribution::fill;
    UIStackViewAlignment alignment = UIStackViewAlignment::fill;
    bool isLayoutMarginsRelativeArrangement = false;
    NSDirectionalEdgeInsets directionalLayoutMargins;

    const std::vector<std::shared_ptr<UIView>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const std::shared_ptr<UIView>& view);
    void insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    // Stops arranging the view (it stays a subview, as on the phone).
    void removeArrangedSubview(const std::shared_ptr<UIView>& view);

    void layoutSubviews() override;
    CGSize systemLayoutSizeFitting(CGSize target) const override;
    bool placesSubview(const UIView& child) const override;

protected:
    void willRemoveSubview(const std::shared_ptr<UIView>& view) override;

private:
    // The cross-axis size an arranged view's constraint to the stack gives it, if any.
    std::optional<CGFloat> crossSizeTiedToStack(const UIView& v) const;
    NSDirectionalEdgeInsets margins() const {
        return isLayoutMarginsRelativeArrangement ? directionalLayoutMargins : NSDirectionalEdgeInsets{};
    }
    std::vector<std::shared_ptr<UIView>> arranged_;
};

enum class UIActivityIndicatorViewStyle { medium, large, white, whiteLarge, gray };

class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::medium)
        : style(style) {}
    UIActivityIndicatorViewStyle style;
    std::optional<UIColor> color;
    bool hidesWhenStopped = true;
    bool isAnimating() const { return animating_; }
    void startAnimating() {
        animating_ = true;
        if (hidesWhenStopped) setHidden(false);
    }
    void stopAnimating() {
        animating_ = false;
        if (hidesWhenStopped) setHidden(true);
    }
    CGSize intrinsicContentSize() const override {
        return style == UIActivityIndicatorViewStyle::large || style == UIActivityIndicatorViewStyle::whiteLarge
                   ? CGSize{37, 37}
                   : CGSize{20, 20};
    }
    CGSize systemLayoutSizeFitting(CGSize) const override { return intrinsicContentSize(); }

private:
    bool animating_ = false;
};

enum class UIBlurEffectStyle { regular, prominent, light, dark, extraLight };

struct UIVisualEffect {
    UIBlurEffectStyle blurStyle = UIBlurEffectStyle::regular;
    bool operator==(const UIVisualEffect&) const = default;
    static UIVisualEffect blur(UIBlurEffectStyle s) { return {s}; }
};

class UIVisualEffectView : public UIView {
public:
    explicit UIVisualEffectView(std::optional<UIVisualEffect> effect = std::nullopt) : effect(effect) {}
    std::optional<UIVisualEffect> effect;
    // Subviews go into the content view, which fills the effect view.
    const std::shared_ptr<UIView>& contentView();

private:
    std::shared_ptr<UIView> content_;
};

}  // namespace tvx::platform
