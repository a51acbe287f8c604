/*
 * Provides the base view that logs its destruction, and the config-driven setup of buttons,
 * labels, image views and text fields. Most optional config fields are applied only when present,
 * so an empty field keeps the control's current value. Also holds a label that pads its text and a
 * footer whose Next button joins the view lazily, once the footer is owned by a shared_ptr.
 */
#include "ui/base_controls.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/ui/application.h"

namespace tvx {

using namespace platform;

// Writes a UTC timestamp and the class name to stderr. The 32-byte buffer fits the 25-character
// "YYYY-MM-DD HH:MM:SS +0000" plus its terminator.
void logDeinit(const std::string& className) {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char buf[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    std::fprintf(stderr, "deinit - %s: \xE2\x9C\x85 %s\n", buf, className.c_str());
}

TVXView::TVXView() : TVXView("TVXView", CGRect()) {}
TVXView::TVXView(CGRect frame) : TVXView("TVXView", frame) {}
// Both other constructors delegate here, so every TVXView records a class name for logDeinit and
// calls setupNib.
TVXView::TVXView(std::string className, CGRect frame) : UIView(frame), className_(std::move(className)) { setupNib(); }
TVXView::~TVXView() { logDeinit(className_); }

// Adds no nib content and returns nullptr.
std::shared_ptr<UIView> TVXView::setupNib(const std::optional<std::string>&, const std::optional<std::string>&) {
    return nullptr;
}

// Does nothing without a config. Unlike the other fields, the background colour is set
// unconditionally.
void TVXButton::applyConfig() {
    if (!config) return;
    const auto c = *config;
    if (c.title) setTitle(c.title, UIControlState::normal);
    if (c.titleColor) setTitleColor(c.titleColor, UIControlState::normal);
    if (c.font && titleLabel()) titleLabel()->font = *c.font;
    setBackgroundColor(c.backgroundColor);
    if (c.cornerRadius) {
        layer()->cornerRadius = *c.cornerRadius;
        setClipsToBounds(true);
    }
    if (c.borderWidth) layer()->borderWidth = *c.borderWidth;
    if (c.borderColor) layer()->borderColor = c.borderColor->cgColor();
    if (c.shadowColor) layer()->shadowColor = c.shadowColor->cgColor();
    if (c.shadowOffset) layer()->shadowOffset = *c.shadowOffset;
    if (c.shadowOpacity) layer()->shadowOpacity = *c.shadowOpacity;
    if (c.shadowRadius) layer()->shadowRadius = *c.shadowRadius;
    if (c.image) {
        setImage(c.image, UIControlState::normal);
        if (c.imageContentMode && imageView()) imageView()->setContentMode(*c.imageContentMode);
    }
    // Only one of the two inset mechanisms is used, chosen by the platform's major version.
    if (c.contentEdgeInsets) {
        // From version 15 the platform takes a plain button configuration with these insets;
        // earlier versions have only the legacy content edge insets.
        if (UIDevice::current().systemMajorVersion >= 15) {
            auto conf = UIButtonConfiguration::plain();
            conf.contentInsets = {c.contentEdgeInsets->top, c.contentEdgeInsets->left, c.contentEdgeInsets->bottom,
                                  c.contentEdgeInsets->right};
            configuration = conf;
        } else {
            contentEdgeInsets = *c.contentEdgeInsets;
        }
    }
    if (c.tintColor) setTintColor(c.tintColor);
}

void TVXLabel::applyConfig() {
    if (!config) return;
    const auto c = *config;
    // Copied even when empty, unlike the other fields, so each apply sets the label's text.
    text = c.text;
    if (c.textColor) textColor = c.textColor;
    if (c.font) font = *c.font;
    if (c.textAlignment) textAlignment = *c.textAlignment;
    if (c.numberOfLines) numberOfLines = *c.numberOfLines;
    if (c.backgroundColor) setBackgroundColor(c.backgroundColor);
    if (c.lineBreakMode) lineBreakMode = *c.lineBreakMode;
    setNeedsLayout();
}

void TVXImageView::applyConfig() {
    if (!config) return;
    const auto c = *config;
    image = c.image;
    if (c.contentMode) setContentMode(*c.contentMode);
    if (c.tintColor) setTintColor(c.tintColor);
    if (c.backgroundColor) setBackgroundColor(c.backgroundColor);
}

void TVXTextField::applyConfig() {
    if (!config) return;
    const auto c = *config;
    if (c.placeholder) placeholder = c.placeholder;
    if (c.text) text = *c.text;
    if (c.textColor) textColor = c.textColor;
    if (c.backgroundColor) setBackgroundColor(c.backgroundColor);
    if (c.font) font = c.font;
    if (c.borderStyle) borderStyle = *c.borderStyle;
    if (c.clearButtonMode) clearButtonMode = *c.clearButtonMode;
    if (c.keyboardType) keyboardType = *c.keyboardType;
    if (c.returnKeyType) returnKeyType = *c.returnKeyType;
}

// Draws the text inside the rectangle shrunk by contentInsets. Example: with insets of 4 top and
// bottom and 8 left and right, a 100x30 rectangle at the origin draws the text in 84x22 at (8, 4).
void PaddedLabel::drawText(CGRect rect) {
    UILabel::drawText({rect.minX() + contentInsets.left, rect.minY() + contentInsets.top,
                       rect.width() - (contentInsets.left + contentInsets.right),
                       rect.height() - (contentInsets.top + contentInsets.bottom)});
}

// Adds the same insets to the natural size, so auto layout leaves room for the padding drawText
// takes away.
CGSize PaddedLabel::intrinsicContentSize() const {
    CGSize s = UILabel::intrinsicContentSize();
    return {s.width + contentInsets.left + contentInsets.right, s.height + contentInsets.top + contentInsets.bottom};
}

TVXButtonFooterView::TVXButtonFooterView() { setupLayout(); }
TVXButtonFooterView::TVXButtonFooterView(CGRect frame) : UICollectionReusableView(frame) { setupLayout(); }

void TVXButtonFooterView::setupLayout() {
    // The button is built here but not added to the view; joinNextButton adds it later.
    auto button = std::make_shared<UIButton>(UIButtonType::system);
    button->setTitle("Next", UIControlState::normal);
    button->setBackgroundColor(UIColor::systemBlue());
    button->setTitleColor(UIColor::whiteColor(), UIControlState::normal);
    button->titleLabel()->font = UIFont::boldSystemFont(16);
    button->layer()->cornerRadius = 8;
    button->translatesAutoresizingMaskIntoConstraints = false;
    // The footer is the button's superview; the button does not keep it alive.
    std::weak_ptr<UIButton> weakButton = button;
    // The closure holds the button only weakly and finds the footer as the button's superview.
    // Before the button is joined, or once it has been released, a tap does nothing.
    button->addAction(UIControlEvent::touchUpInside, [weakButton] {
        auto shown = weakButton.lock();
        auto self = shown ? std::dynamic_pointer_cast<TVXButtonFooterView>(shown->superview()) : nullptr;
        if (!self) return;
        if (auto d = self->delegate.lock()) d->buttonFooterViewDidTapNext();
    });
    next_ = std::move(button);
}

void TVXButtonFooterView::joinNextButton() {
    // Waits until the footer is owned by a shared_ptr, which is never the case inside its
    // constructor, and joins the button at most once.
    if (joined_ || weak_from_this().expired()) return;
    joined_ = true;
    addSubview(next_);
    NSLayoutConstraint::activate({next_->topAnchor().constraint(topAnchor(), 16),
                                  next_->leadingAnchor().constraint(leadingAnchor(), 16),
                                  next_->trailingAnchor().constraint(trailingAnchor(), -16),
                                  next_->heightAnchor().constraintEqualToConstant(50)});
}

// Joins the button first, so callers always receive a button that is already in the view when the
// footer is shared-owned.
const std::shared_ptr<UIButton>& TVXButtonFooterView::nextButton() {
    joinNextButton();
    return next_;
}

// Whichever of moving to a superview, laying out, or asking for the button comes first joins the
// button; the later calls do nothing.
void TVXButtonFooterView::didMoveToSuperview() {
    UICollectionReusableView::didMoveToSuperview();
    joinNextButton();
}

void TVXButtonFooterView::layoutSubviews() {
    joinNextButton();
    UICollectionReusableView::layoutSubviews();
}

}  // namespace tvx
