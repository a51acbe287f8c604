/*
 * Builds and fills the sheet content that asks the user to confirm a choice. make() constructs the
 * view and runs setupUI() once; setupUI() creates every subview and fixes the layout, and
 * configure() later copies the optional config onto those subviews. configure() can be called
 * again because it first clears the earlier benefit rows. Both button taps and a drag dismissal
 * end in completion with cancel or continueAction, and the taps call onClose first.
 */
#include "ui/bottom_sheet_confirm_view.h"

#include "services/font_service.h"
#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

BottomSheetConfirmView::BottomSheetConfirmView(CGRect frame) : UIView(frame) {}
BottomSheetConfirmView::~BottomSheetConfirmView() { logDeinit("BottomSheetConfirmView"); }

// Use this rather than the bare constructor. setupUI() takes weak_from_this(), and that is empty
// until a shared_ptr owns the object. A view built any other way would get button actions that
// find nothing to call.
std::shared_ptr<BottomSheetConfirmView> BottomSheetConfirmView::make(CGRect frame) {
    auto v = std::make_shared<BottomSheetConfirmView>(frame);
    v->setupUI();
    return v;
}

void BottomSheetConfirmView::setupUI() {
    using bridge::ui;
    setBackgroundColor(UIColor::clear());
    mainStackView = std::make_shared<UIStackView>();
    contentSection = std::make_shared<UIStackView>();
    iconImageView = std::make_shared<UIImageView>();
    iconContainer = std::make_shared<UIView>();
    titleLabel = std::make_shared<UILabel>();
    benefitsStackView = std::make_shared<UIStackView>();
    buttonsSection = std::make_shared<UIStackView>();
    cancelButton = std::make_shared<UIButton>(UIButtonType::system);
    confirmButton = std::make_shared<UIButton>(UIButtonType::system);

    mainStackView->translatesAutoresizingMaskIntoConstraints = false;
    addSubview(mainStackView);
    // The main stack is pinned to all four edges, so the height of this view comes from its
    // content rather than from a fixed frame.
    NSLayoutConstraint::activate({mainStackView->topAnchor().constraint(topAnchor()),
                                  mainStackView->leadingAnchor().constraint(leadingAnchor()),
                                  mainStackView->trailingAnchor().constraint(trailingAnchor()),
                                  mainStackView->bottomAnchor().constraint(bottomAnchor())});
    mainStackView->axis = UILayoutConstraintAxis::vertical;
    mainStackView->spacing = 0;
    mainStackView->alignment = UIStackViewAlignment::fill;
    mainStackView->distribution = UIStackViewDistribution::fill;
    mainStackView->addArrangedSubview(contentSection);
    mainStackView->addArrangedSubview(buttonsSection);

    contentSection->axis = UILayoutConstraintAxis::vertical;
    contentSection->alignment = UIStackViewAlignment::fill;
    contentSection->spacing = ui(20);
    // The margins are in top, leading, bottom, trailing order. The content gets no top inset and
    // 24 points scaled by ui() on the sides and bottom; buttonsSection below uses the same
    // margins.
    contentSection->directionalLayoutMargins = {0, ui(24), ui(24), ui(24)};
    contentSection->isLayoutMarginsRelativeArrangement = true;
    contentSection->addArrangedSubview(iconContainer);
    contentSection->addArrangedSubview(titleLabel);
    contentSection->addArrangedSubview(benefitsStackView);

    iconImageView->setContentMode(UIViewContentMode::scaleAspectFit);
    iconImageView->translatesAutoresizingMaskIntoConstraints = false;
    iconContainer->addSubview(iconImageView);
    // The icon is centred and sized 200 by 140 points, scaled by ui(). Its top and bottom are
    // pinned to the container, so the container takes the icon's height.
    NSLayoutConstraint::activate({iconImageView->centerXAnchor().constraint(iconContainer->centerXAnchor()),
                                  iconImageView->topAnchor().constraint(iconContainer->topAnchor()),
                                  iconImageView->bottomAnchor().constraint(iconContainer->bottomAnchor()),
                                  iconImageView->widthAnchor().constraintEqualToConstant(ui(200)),
                                  iconImageView->heightAnchor().constraintEqualToConstant(ui(140))});

    auto colors = TVXResources::colors();
    titleLabel->textAlignment = NSTextAlignment::center;
    titleLabel->numberOfLines = 2;
    titleLabel->font = TVXFontService::font(TVXFontWeight::bold, bridge::font(20));
    // Without a colour provider, or with no primary colour, the title falls back to the system
    // label colour.
    auto primaryText = colors ? colors->textPrimaryColor() : std::nullopt;
    titleLabel->textColor = primaryText.value_or(UIColor::label());

    benefitsStackView->axis = UILayoutConstraintAxis::vertical;
    benefitsStackView->spacing = ui(12);
    benefitsStackView->alignment = UIStackViewAlignment::leading;

    buttonsSection->axis = UILayoutConstraintAxis::horizontal;
    buttonsSection->distribution = UIStackViewDistribution::fillEqually;
    buttonsSection->spacing = ui(12);
    buttonsSection->directionalLayoutMargins = {0, ui(24), ui(24), ui(24)};
    buttonsSection->isLayoutMarginsRelativeArrangement = true;
    buttonsSection->addArrangedSubview(cancelButton);
    buttonsSection->addArrangedSubview(confirmButton);

    // The button actions capture only a weak reference, so they never keep the view alive. A tap
    // after the view is released does nothing.
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    for (auto& b : {cancelButton, confirmButton}) {
        b->layer()->cornerRadius = ui(16);
        b->titleLabel()->font = TVXFontService::font(TVXFontWeight::medium, bridge::font(16));
        NSLayoutConstraint::activate({b->heightAnchor().constraintEqualToConstant(ui(52))});
    }
    // Only the cancel button gets a border. Its colour comes from the configuration in
    // configure().
    cancelButton->layer()->borderWidth = ui(1.5);
    cancelButton->addAction(UIControlEvent::touchUpInside, [weakSelf] {
        if (auto s = std::static_pointer_cast<BottomSheetConfirmView>(weakSelf.lock())) s->handleCancelTap();
    });
    confirmButton->addAction(UIControlEvent::touchUpInside, [weakSelf] {
        if (auto s = std::static_pointer_cast<BottomSheetConfirmView>(weakSelf.lock())) s->handleConfirmTap();
    });
}

void BottomSheetConfirmView::configure() {
    // Nothing is shown until a configuration is set. Each call rebuilds the benefit rows from
    // scratch.
    if (!config) return;
    using bridge::ui;
    const auto c = *config;
    iconImageView->image = c.icon;
    titleLabel->text = c.title;
    // The list of arranged rows is copied before removing them, because each removal changes the
    // stack's own list while it is being walked.
    for (auto& row : std::vector<std::shared_ptr<UIView>>(benefitsStackView->arrangedSubviews())) row->removeFromSuperview();
    auto colors = TVXResources::colors();
    auto images = TVXResources::images();
    for (const auto& benefit : c.benefits) {
        auto row = std::make_shared<UIStackView>();
        row->axis = UILayoutConstraintAxis::horizontal;
        row->spacing = ui(8);
        row->alignment = UIStackViewAlignment::top;
        row->distribution = UIStackViewDistribution::fill;
        auto star = std::make_shared<UIImageView>();
        // The star is left empty when no image provider is available.
        star->image = images ? images->starIcon() : nullptr;
        star->setContentMode(UIViewContentMode::scaleAspectFit);
        auto label = std::make_shared<UILabel>();
        label->text = benefit;
        label->font = TVXFontService::font(TVXFontWeight::regular, bridge::font(15));
        // With no secondary colour, the label keeps its default text colour.
        if (auto secondary = colors ? colors->textSecondaryColor() : std::nullopt) label->textColor = secondary;
        label->numberOfLines = 0;
        row->addArrangedSubview(star);
        row->addArrangedSubview(label);
        NSLayoutConstraint::activate({star->widthAnchor().constraintEqualToConstant(ui(20)),
                                      star->heightAnchor().constraintEqualToConstant(ui(20))});
        benefitsStackView->addArrangedSubview(row);
    }
    // An empty list hides the whole section, so the content stack does not add its 20-point
    // spacing around an empty block.
    benefitsStackView->setHidden(c.benefits.empty());
    cancelButton->setTitle(c.cancelButtonTitle);
    cancelButton->setBackgroundColor(c.buttonColors.cancelBackgroundColor);
    cancelButton->layer()->borderColor = c.buttonColors.cancelBorderColor.cgColor();
    cancelButton->setTitleColor(c.buttonColors.cancelTextColor);
    confirmButton->setTitle(c.confirmButtonTitle);
    confirmButton->setBackgroundColor(c.buttonColors.confirmBackgroundColor);
    confirmButton->setTitleColor(c.buttonColors.confirmTextColor);
}

// onClose runs before completion, so the sheet is asked to close before the caller learns the
// choice.
void BottomSheetConfirmView::handleCancelTap() {
    if (onClose) onClose();
    if (completion) completion(BottomSheetAction::cancel);
}

void BottomSheetConfirmView::handleConfirmTap() {
    if (onClose) onClose();
    if (completion) completion(BottomSheetAction::continueAction);
}

// Reached through the sheet's drag-dismissal route, which reports cancel only. onClose is not
// called here, unlike the button taps.
void BottomSheetConfirmView::bottomSheetViewWillDismiss(BottomSheetView&, const BottomSheetDismissAction&) {
    if (completion) completion(BottomSheetAction::cancel);
}

}  // namespace tvx
