#include "ui/base_controls.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tvx {

using namespace platform;

void logDeinit(const std::string& className) {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char buf[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    std::fprintf(stderr, "deinit - %s: \xE2\x9C\x85 %s\n", buf, className.c_str());
}

TVXView::TVXView() { setupNib(); }
TVXView::TVXView(CGRect frame) : UIView(frame) { setupNib(); }
TVXView::~TVXView() { logDeinit("TVXView"); }

std::shared_ptr<UIView> TVXView::setupNib(const std::optional<std::string>&, const std::optional<std::string>&) {
    return nullptr;
}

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
    if (c.contentEdgeInsets) {
        // The platform versions in use take a plain button configuration with these insets.
        auto conf = UIButtonConfiguration::plain();
        conf.contentInsets = {c.contentEdgeInsets->top, c.contentEdgeInsets->left, c.contentEdgeInsets->bottom,
                              c.contentEdgeInsets->right};
        configuration = conf;
    }
    if (c.tintColor) setTintColor(c.tintColor);
}

void TVXLabel::applyConfig() {
    if (!config) return;
    const auto c = *config;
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

void PaddedLabel::drawText(CGRect rect) {
    UILabel::drawText({rect.minX() + contentInsets.left, rect.minY() + contentInsets.top,
                       rect.width() - (contentInsets.left + contentInsets.right),
                       rect.height() - (contentInsets.top + contentInsets.bottom)});
}

CGSize PaddedLabel::intrinsicContentSize() const {
    CGSize s = UILabel::intrinsicContentSize();
    return {s.width + contentInsets.left + contentInsets.right, s.height + contentInsets.top + contentInsets.bottom};
}

TVXButtonFooterView::TVXButtonFooterView(CGRect frame) : UIView(frame) {}

const std::shared_ptr<UIButton>& TVXButtonFooterView::nextButton() {
    if (!next_) {
        next_ = std::make_shared<UIButton>(UIButtonType::system);
        next_->setTitle("Next", UIControlState::normal);
        next_->setBackgroundColor(UIColor::systemBlue());
        next_->setTitleColor(UIColor::whiteColor(), UIControlState::normal);
        next_->titleLabel()->font = UIFont::boldSystemFont(16);
        next_->layer()->cornerRadius = 8;
        next_->translatesAutoresizingMaskIntoConstraints = false;
        std::weak_ptr<UIView> weakSelf = weak_from_this();
        next_->addAction(UIControlEvent::touchUpInside, [weakSelf] {
            auto self = std::static_pointer_cast<TVXButtonFooterView>(weakSelf.lock());
            if (!self) return;
            if (auto d = self->delegate.lock()) d->buttonFooterViewDidTapNext();
        });
    }
    return next_;
}

void TVXButtonFooterView::layout() {
    if (laidOut_) return;
    laidOut_ = true;
    auto& b = nextButton();
    addSubview(b);
    NSLayoutConstraint::activate({b->topAnchor().constraint(topAnchor(), 16),
                                  b->leadingAnchor().constraint(leadingAnchor(), 16),
                                  b->trailingAnchor().constraint(trailingAnchor(), -16),
                                  b->heightAnchor().constraintEqualToConstant(50)});
}

}  // namespace tvx
