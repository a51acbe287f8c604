/*
 * Builds and runs the modal dialog. Each view is created lazily by its accessor and kept in a
 * member, so repeated calls return the same object. viewDidLoad dims the root, shrinks the card to
 * 40% and installs a background tap. buildLayout then fills the card's stack with only the parts
 * the configuration names, and viewDidAppear fades everything in at full size. The background tap
 * and all four buttons lead to close, which reverses that animation, dismisses and hands the
 * completion one TVXConfirmAction.
 */
#include "ui/popup_confirm.h"

#include <cstdio>

#include "platform/ui/gestures.h"
#include "services/font_service.h"
#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

PopupConfirmVC::~PopupConfirmVC() { logDeinit("PopupConfirmVC"); }

const std::shared_ptr<UIView>& PopupConfirmVC::containerView() {
    if (!container_) {
        container_ = std::make_shared<UIView>();
        auto colors = TVXResources::colors();
        // Falls back to white when there is no colour provider or it has no background colour.
        auto bg = colors ? colors->backgroundColor() : std::nullopt;
        container_->setBackgroundColor(bg.value_or(UIColor::whiteColor()));
        // Only a default: buildLayout replaces the radius and colour from the configuration when
        // one is set.
        container_->layer()->cornerRadius = 12;
        // viewDidLoad turns clipping back off so the card's shadow can show.
        container_->setClipsToBounds(true);
        container_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return container_;
}

const std::shared_ptr<TVXStackView>& PopupConfirmVC::containerStackView() {
    if (!stack_) {
        stack_ = std::make_shared<TVXStackView>();
        stack_->axis = UILayoutConstraintAxis::vertical;
        // Equal gaps between arranged views, with the gap set to the shared padding.
        stack_->distribution = UIStackViewDistribution::equalSpacing;
        stack_->setBackgroundColor(UIColor::clear());
        stack_->spacing = bridge::padding();
        stack_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return stack_;
}

const std::shared_ptr<TVXAnimationView>& PopupConfirmVC::animationView() {
    if (!animation_) {
        // The side of a square frame: the configured height, or 64 without a configuration.
        CGFloat h = config ? config->heightAnimationView : 64;
        animation_ = std::make_shared<TVXAnimationView>(CGRect(0, 0, h, h));
        // The qualified call uses UIView's content mode setter directly, bypassing any override in
        // the animation view.
        animation_->UIView::setContentMode(UIViewContentMode::scaleAspectFit);
        animation_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return animation_;
}

const std::shared_ptr<TVXImageView>& PopupConfirmVC::iconImageView() {
    if (!icon_) {
        icon_ = std::make_shared<TVXImageView>(CGRect());
        icon_->setContentMode(UIViewContentMode::scaleAspectFit);
        icon_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return icon_;
}

namespace {
// Shared label setup: centred, unlimited line count (0), and the provider's primary colour, or
// none when there is no provider.
std::shared_ptr<TVXLabel> makeLabel(const UIFont& font) {
    auto l = std::make_shared<TVXLabel>();
    auto colors = TVXResources::colors();
    l->textColor = colors ? colors->primaryColor() : std::nullopt;
    l->textAlignment = NSTextAlignment::center;
    l->numberOfLines = 0;
    l->font = font;
    l->translatesAutoresizingMaskIntoConstraints = false;
    return l;
}
// fillEqually with 6 points between items; e.g. two side-by-side buttons in a 200-point row get
// (200 - 6) / 2 = 97 each.
std::shared_ptr<TVXStackView> makeButtonStack(UILayoutConstraintAxis axis) {
    auto s = std::make_shared<TVXStackView>();
    s->axis = axis;
    s->distribution = UIStackViewDistribution::fillEqually;
    s->spacing = 6;
    s->setBackgroundColor(UIColor::clear());
    s->translatesAutoresizingMaskIntoConstraints = false;
    return s;
}
}  // namespace

const std::shared_ptr<TVXLabel>& PopupConfirmVC::titleLabel() {
    // Bold, with size 18 passed through bridge::font before the font service picks the face.
    if (!title_) title_ = makeLabel(TVXFontService::font(TVXFontWeight::bold, bridge::font(18)));
    return title_;
}

const std::shared_ptr<TVXLabel>& PopupConfirmVC::descriptionLabel() {
    if (!description_) description_ = makeLabel(TVXFontService::font(TVXFontWeight::regular, bridge::font(14)));
    return description_;
}

const std::shared_ptr<TVXTextField>& PopupConfirmVC::textField() {
    if (!field_) {
        field_ = std::make_shared<TVXTextField>();
        field_->textAlignment = NSTextAlignment::center;
        field_->borderStyle = UITextBorderStyle::roundedRect;
        field_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return field_;
}

const std::shared_ptr<TVXStackView>& PopupConfirmVC::verticalButtonsStackView() {
    if (!vStack_) vStack_ = makeButtonStack(UILayoutConstraintAxis::vertical);
    return vStack_;
}

const std::shared_ptr<TVXStackView>& PopupConfirmVC::horizontalButtonsStackView() {
    if (!hStack_) hStack_ = makeButtonStack(UILayoutConstraintAxis::horizontal);
    return hStack_;
}

// The action closure holds only a weak pointer, so a button kept by this controller does not keep
// the controller alive. The member-function pointer picks which handler a tap runs.
std::shared_ptr<TVXButton> PopupConfirmVC::makeButton(void (PopupConfirmVC::*action)()) {
    auto b = std::make_shared<TVXButton>();
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    b->addAction(UIControlEvent::touchUpInside, [weakSelf, action] {
        // Once the controller is gone, a tap does nothing.
        if (auto self = std::static_pointer_cast<PopupConfirmVC>(weakSelf.lock())) ((*self).*action)();
    });
    b->translatesAutoresizingMaskIntoConstraints = false;
    return b;
}

const std::shared_ptr<TVXButton>& PopupConfirmVC::topVButton() {
    if (!top_) top_ = makeButton(&PopupConfirmVC::handleTopVButtonTap);
    return top_;
}
const std::shared_ptr<TVXButton>& PopupConfirmVC::bottomVButton() {
    if (!bottom_) bottom_ = makeButton(&PopupConfirmVC::handleBottomVButtonTap);
    return bottom_;
}
const std::shared_ptr<TVXButton>& PopupConfirmVC::leftHButton() {
    if (!left_) left_ = makeButton(&PopupConfirmVC::handleLeftHButtonTap);
    return left_;
}
const std::shared_ptr<TVXButton>& PopupConfirmVC::rightHButton() {
    if (!right_) right_ = makeButton(&PopupConfirmVC::handleRightHButtonTap);
    return right_;
}

const std::shared_ptr<UIActivityIndicatorView>& PopupConfirmVC::activityIndicator() {
    if (!indicator_) {
        indicator_ = std::make_shared<UIActivityIndicatorView>();
        // The indicator disappears whenever it is stopped.
        indicator_->hidesWhenStopped = true;
        indicator_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return indicator_;
}

void PopupConfirmVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    overrideUserInterfaceStyle = bridge::theme();
    auto& root = view();
    // A 60% black dim over the presenting screen, held invisible until viewDidAppear fades it in.
    root->setBackgroundColor(UIColor::black().withAlphaComponent(0.6));
    root->setAlpha(0);
    auto& card = containerView();
    // The card starts at 40% scale; viewDidAppear animates it back to identity.
    card->setTransform(CGAffineTransform::scale(0.4, 0.4));
    // Undoes containerView's clipping so the shadow drawn outside the card's bounds is visible.
    card->setClipsToBounds(false);
    card->layer()->shadowColor = UIColor::black();
    card->layer()->shadowOffset = {0, 0};
    card->layer()->shadowOpacity = 0.11f;
    card->layer()->shadowRadius = 10;
    buildLayout();
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Captures weakly for the same reason as the buttons; the recognizer is kept in tap_.
    tap_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<PopupConfirmVC>(weakSelf.lock())) self->handleTap();
    });
    root->addGestureRecognizer(tap_);
}

void PopupConfirmVC::buildLayout() {
    // Without a configuration nothing is laid out, leaving only the dimmed background.
    if (!config) return;
    const auto c = *config;
    auto& root = view();
    auto& card = containerView();
    CGFloat pad = bridge::padding();

    // The outer stack holds just the card. It is centred horizontally, shifted by -80 on the
    // vertical centre, and kept at least two paddings from the leading edge. Centring mirrors that
    // margin on the trailing side, e.g. padding 16 gives at least 32 on each side.
    auto outer = std::make_shared<UIStackView>();
    outer->axis = UILayoutConstraintAxis::vertical;
    outer->distribution = UIStackViewDistribution::fill;
    outer->spacing = pad;
    outer->translatesAutoresizingMaskIntoConstraints = false;
    outer->addArrangedSubview(card);
    root->addSubview(outer);
    NSLayoutConstraint::activate({outer->centerXAnchor().constraint(root->centerXAnchor()),
                                  outer->centerYAnchor().constraint(root->centerYAnchor(), -80),
                                  outer->leadingAnchor().constraintGreaterThanOrEqual(root->leadingAnchor(), 2 * pad)});

    auto& stack = containerStackView();
    // The animation goes first in the stack. If playing it throws, the error is printed and the
    // rest of the dialog still builds.
    if (c.jsonConfig) {
        stack->addArrangedSubview(animationView());
        try {
            animationView()->playAnimation(*c.jsonConfig, true, animationView());
        } catch (const std::exception& e) {
            std::printf("Error playing animation: %s\n", e.what());
        }
    }
    // The configuration's colour and radius replace the defaults set in containerView.
    card->setBackgroundColor(c.backgroundColor);
    card->layer()->cornerRadius = c.cornerRadius;
    card->addSubview(stack);
    // Height of the vertical button stack: the top button's configured height, otherwise 40. With
    // fillEqually and two buttons, 40 gives (40 - 6) / 2 = 17 each.
    CGFloat buttonsHeight = c.topVButtonConfig && c.topVButtonConfig->height ? *c.topVButtonConfig->height : 40;
    // Centring plus top and left insets of one padding means the bottom and right insets match
    // them.
    NSLayoutConstraint::activate({stack->centerXAnchor().constraint(card->centerXAnchor()),
                                  stack->centerYAnchor().constraint(card->centerYAnchor()),
                                  stack->topAnchor().constraint(card->topAnchor(), pad),
                                  stack->leftAnchor().constraint(card->leftAnchor(), pad),
                                  verticalButtonsStackView()->heightAnchor().constraintEqualToConstant(buttonsHeight)});
    // The order of these blocks sets the visual order: animation, icon, indicator, title,
    // description, text field, vertical buttons, horizontal buttons.
    if (c.iconImageConfig) {
        iconImageView()->config = c.iconImageConfig;
        iconImageView()->applyConfig();
        stack->addArrangedSubview(iconImageView());
    }
    if (c.activityIndicatorConfig) {
        auto& ind = activityIndicator();
        ind->style = c.activityIndicatorConfig->style;
        // Colour is set only when configured; otherwise the indicator keeps its own.
        if (c.activityIndicatorConfig->color) ind->color = c.activityIndicatorConfig->color;
        stack->addArrangedSubview(ind);
        NSLayoutConstraint::activate({ind->widthAnchor().constraintEqualToConstant(c.activityIndicatorConfig->size.width),
                                      ind->heightAnchor().constraintEqualToConstant(c.activityIndicatorConfig->size.height)});
        // Spins as soon as the layout is built.
        ind->startAnimating();
    }
    if (c.titleConfig) {
        titleLabel()->config = c.titleConfig;
        titleLabel()->applyConfig();
        stack->addArrangedSubview(titleLabel());
    }
    if (c.descriptionConfig) {
        descriptionLabel()->config = c.descriptionConfig;
        descriptionLabel()->applyConfig();
        stack->addArrangedSubview(descriptionLabel());
    }
    if (c.textFieldConfig) {
        textField()->config = c.textFieldConfig;
        textField()->applyConfig();
        stack->addArrangedSubview(textField());
    }
    // The stack is added once if either vertical button is configured; top is arranged above
    // bottom.
    if (c.bottomVButtonConfig || c.topVButtonConfig) stack->addArrangedSubview(verticalButtonsStackView());
    if (c.topVButtonConfig) {
        topVButton()->config = c.topVButtonConfig;
        topVButton()->applyConfig();
        verticalButtonsStackView()->addArrangedSubview(topVButton());
    }
    if (c.bottomVButtonConfig) {
        bottomVButton()->config = c.bottomVButtonConfig;
        bottomVButton()->applyConfig();
        verticalButtonsStackView()->addArrangedSubview(bottomVButton());
    }
    // Same for the horizontal row, with left placed before right.
    if (c.leftHButtonConfig || c.rightHButtonConfig) stack->addArrangedSubview(horizontalButtonsStackView());
    if (c.leftHButtonConfig) {
        leftHButton()->config = c.leftHButtonConfig;
        leftHButton()->applyConfig();
        horizontalButtonsStackView()->addArrangedSubview(leftHButton());
    }
    if (c.rightHButtonConfig) {
        rightHButton()->config = c.rightHButtonConfig;
        rightHButton()->applyConfig();
        horizontalButtonsStackView()->addArrangedSubview(rightHButton());
    }
}

void PopupConfirmVC::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Fades the dim in and grows the card to full size over 0.25 s. When the dialog has a text
    // field, it takes focus so the keyboard comes up.
    UIView::animate(0.25, [weakSelf] {
        auto self = std::static_pointer_cast<PopupConfirmVC>(weakSelf.lock());
        if (!self) return;
        self->view()->setAlpha(1);
        self->containerView()->setTransform(CGAffineTransform::identity());
        if (self->config && self->config->textFieldConfig) self->textField()->becomeFirstResponder();
    });
}

void PopupConfirmVC::close(TVXConfirmAction::Kind kind) {
    // One action closes the dialog; later taps while it leaves are ignored, so the completion
    // runs at most once.
    if (closing_) return;
    closing_ = true;
    // Ends editing first so the keyboard is dismissed as the dialog fades out.
    view()->endEditing(true);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Reverses the appearance animation: dim to transparent and card back to 40%. Dismissal then
    // runs without animation because the dialog is already invisible.
    UIView::animate(
        0.25,
        [weakSelf] {
            auto self = std::static_pointer_cast<PopupConfirmVC>(weakSelf.lock());
            if (!self) return;
            self->view()->setAlpha(0);
            self->containerView()->setTransform(CGAffineTransform::scale(0.4, 0.4));
        },
        [weakSelf, kind](bool) {
            auto self = std::static_pointer_cast<PopupConfirmVC>(weakSelf.lock());
            if (!self) return;
            self->dismiss(false, [weakSelf, kind] {
                auto self = std::static_pointer_cast<PopupConfirmVC>(weakSelf.lock());
                if (!self || !self->completion) return;
                // Moved out and explicitly nulled, since a moved-from std::function is not
                // guaranteed empty. This leaves the member empty before the callback runs.
                auto completion = std::move(self->completion);
                self->completion = nullptr;
                TVXConfirmAction action{kind, std::nullopt};
                // Cancel carries no text. Any button kind reads textField(), which creates a field
                // if none was configured, so the text is always the field's current text.
                if (kind != TVXConfirmAction::Kind::didCancel) action.text = self->textField()->text;
                completion(action);
            });
        });
}

// A tap on the dim background counts as cancel.
void PopupConfirmVC::handleTap() { close(TVXConfirmAction::Kind::didCancel); }
void PopupConfirmVC::handleTopVButtonTap() { close(TVXConfirmAction::Kind::topVButton); }
void PopupConfirmVC::handleBottomVButtonTap() { close(TVXConfirmAction::Kind::bottomVButton); }
void PopupConfirmVC::handleLeftHButtonTap() { close(TVXConfirmAction::Kind::leftHButton); }
void PopupConfirmVC::handleRightHButtonTap() { close(TVXConfirmAction::Kind::rightHButton); }

}  // namespace tvx
