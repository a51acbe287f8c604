// The built-in info, header and data cells and the continue footer of the result screen.

#include "result/result_cells.h"

#include <cxxabi.h>

#include <cstdlib>

#include "core/resource_provider.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"
#include "services/font_service.h"

namespace tvx {

using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIFont;

// Demangles with the Itanium ABI call, which returns a malloc'd buffer and sets status to 0 on
// success. On failure the raw name from type.name() is kept and trimmed the same way.
std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // std::free of a null pointer does nothing, so the buffer is released whether or not
    // demangling succeeded.
    std::free(demangled);
    // Drop template arguments, then every enclosing scope.
    if (auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
    // The order matters. For "tvx::Foo<tvx::Bar>", cutting at '<' first leaves "tvx::Foo" and then
    // "Foo"; taking the last "::" first would yield "Bar>".
    if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

namespace {

std::shared_ptr<KYCColorProvider> colors() { return TVXResources::colors(); }

// Asks the host's colour provider for one colour through a member-function pointer. With no
// provider installed it yields nullopt, and each caller either picks a platform fallback with
// value_or or passes the empty value on.
template <class Getter>
std::optional<UIColor> hostColor(Getter getter) {
    auto provider = colors();
    if (!provider) return std::nullopt;
    return ((*provider).*getter)();
}

// Labels are placed only by constraints, so autoresizing translation is switched off before they
// join the hierarchy.
std::shared_ptr<platform::UILabel> makeLabel() {
    auto label = platform::UIView::create<platform::UILabel>();
    label->translatesAutoresizingMaskIntoConstraints = false;
    return label;
}

// A divider view in the host divider colour, or system gray 5 when the host gives none.
std::shared_ptr<platform::UIView> makeBorder() {
    auto border = platform::UIView::create();
    border->translatesAutoresizingMaskIntoConstraints = false;
    border->setBackgroundColor(hostColor(&KYCColorProvider::dividerColor).value_or(UIColor::systemGray5()));
    return border;
}

// The border along the content's bottom edge, one point high.
std::vector<platform::ConstraintPtr> borderConstraints(const std::shared_ptr<platform::UIView>& border,
                                                       const std::shared_ptr<platform::UIView>& content) {
    return {border->leadingAnchor().constraint(content->leadingAnchor()),
            border->trailingAnchor().constraint(content->trailingAnchor()),
            border->bottomAnchor().constraint(content->bottomAnchor()),
            border->heightAnchor().constraintEqualToConstant(1)};
}

}  // namespace

// ---- info cell ----------------------------------------------------------------------------------

TVXResultInfoCollectionCell::TVXResultInfoCollectionCell(platform::CGRect frame) : UICollectionViewCell(frame) {
    const auto& content = contentView();
    // The primary text colour is read once and shared by both labels; bind later replaces the
    // value label's colour for each row.
    const UIColor text = hostColor(&KYCColorProvider::textPrimaryColor).value_or(UIColor::label());
    titleLabel = makeLabel();
    titleLabel->font = UIFont::systemFont(16);
    titleLabel->textColor = text;
    valueLabel = makeLabel();
    valueLabel->font = UIFont::boldSystemFont(16);
    valueLabel->textColor = text;
    valueLabel->textAlignment = platform::NSTextAlignment::right;
    border = makeBorder();
    // No fallback here: when the host has no colour, the empty optional reaches setBackgroundColor
    // as it is.
    content->setBackgroundColor(hostColor(&KYCColorProvider::resultContentBackgroundColor));
    content->addSubview(titleLabel);
    content->addSubview(valueLabel);
    content->addSubview(border);
    // The bottom-border constraints come first, and the label constraints are appended so that all
    // of them are activated in one call.
    auto constraints = borderConstraints(border, content);
    // The title sits 18 points from the leading edge and the value -18 from the trailing edge,
    // both centred vertically. The greater-or-equal constraint keeps at least 12 points between
    // them, so a long value cannot run over the title.
    constraints.insert(constraints.end(),
                       {titleLabel->leadingAnchor().constraint(content->leadingAnchor(), 18),
                        titleLabel->centerYAnchor().constraint(content->centerYAnchor()),
                        valueLabel->trailingAnchor().constraint(content->trailingAnchor(), -18),
                        valueLabel->centerYAnchor().constraint(content->centerYAnchor()),
                        valueLabel->leadingAnchor().constraintGreaterThanOrEqual(titleLabel->trailingAnchor(), 12)});
    NSLayoutConstraint::activate(constraints);
}

// Fills both labels and takes the value colour from the record, overriding the constructor's
// colour. The relayout request lets a changed text width settle.
void TVXResultInfoCollectionCell::bind(const TVXResultInfoCellData& data) {
    titleLabel->text = data.title;
    valueLabel->text = data.value;
    valueLabel->textColor = data.valueColor;
    setNeedsLayout();
}

// ---- header cell --------------------------------------------------------------------------------

TVXResultHeaderCollectionCell::TVXResultHeaderCollectionCell(platform::CGRect frame) : UICollectionViewCell(frame) {
    const auto& content = contentView();
    titleLabel = makeLabel();
    titleLabel->font = TVXFontService::font(TVXFontWeight::bold, 18);
    // Unlike the background below, the text colour has no fallback, so without a host provider the
    // optional goes through empty.
    titleLabel->textColor = hostColor(&KYCColorProvider::textOnPrimaryColor);
    titleLabel->textAlignment = platform::NSTextAlignment::center;
    content->setBackgroundColor(hostColor(&KYCColorProvider::primaryColor).value_or(UIColor::systemBlue()));
    content->addSubview(titleLabel);
    // The title spans the width minus 12 points on each side and is centred vertically. No height
    // is set here, so the cell's height comes from the collection layout.
    NSLayoutConstraint::activate({titleLabel->leadingAnchor().constraint(content->leadingAnchor(), 12),
                                  titleLabel->trailingAnchor().constraint(content->trailingAnchor(), -12),
                                  titleLabel->centerYAnchor().constraint(content->centerYAnchor())});
}

// Only the title changes between headers; the font and colours stay as the constructor set them.
void TVXResultHeaderCollectionCell::bind(const TVXResultHeaderCellData& data) {
    titleLabel->text = data.title;
    setNeedsLayout();
}

// ---- data cell ----------------------------------------------------------------------------------

TVXResultDataCollectionCell::TVXResultDataCollectionCell(platform::CGRect frame) : UICollectionViewCell(frame) {
    const auto& content = contentView();
    titleLabel = makeLabel();
    titleLabel->font = UIFont::systemFont(14);
    titleLabel->textColor = hostColor(&KYCColorProvider::textSecondaryColor).value_or(UIColor::secondaryLabel());
    // The title keeps to one line while the value (numberOfLines 0) wraps, so a long value makes
    // the cell taller instead of being cut.
    titleLabel->numberOfLines = 1;
    valueLabel = makeLabel();
    valueLabel->font = UIFont::boldSystemFont(16);
    valueLabel->textColor = hostColor(&KYCColorProvider::textPrimaryColor).value_or(UIColor::label());
    valueLabel->numberOfLines = 0;
    border = makeBorder();
    content->setBackgroundColor(hostColor(&KYCColorProvider::resultContentBackgroundColor));
    content->addSubview(titleLabel);
    content->addSubview(valueLabel);
    content->addSubview(border);
    auto constraints = borderConstraints(border, content);
    // The labels form a vertical chain pinned at top and bottom, which lets the content size
    // itself: height = 12 + title + 4 + value + 12. For example, a 17-point title and a 40-point
    // two-line value give 85 points.
    constraints.insert(constraints.end(),
                       {titleLabel->topAnchor().constraint(content->topAnchor(), 12),
                        titleLabel->leadingAnchor().constraint(content->leadingAnchor(), 18),
                        titleLabel->trailingAnchor().constraint(content->trailingAnchor(), -18),
                        valueLabel->topAnchor().constraint(titleLabel->bottomAnchor(), 4),
                        valueLabel->leadingAnchor().constraint(content->leadingAnchor(), 18),
                        valueLabel->trailingAnchor().constraint(content->trailingAnchor(), -18),
                        valueLabel->bottomAnchor().constraint(content->bottomAnchor(), -12)});
    NSLayoutConstraint::activate(constraints);
}

// Title and value are replaced; the value colour set in the constructor is kept.
void TVXResultDataCollectionCell::bind(const TVXResultDataCellData& data) {
    titleLabel->text = data.title;
    valueLabel->text = data.value;
    setNeedsLayout();
}

// ---- footer -------------------------------------------------------------------------------------

TVXResultActionFooterView::TVXResultActionFooterView(platform::CGRect frame) : UICollectionReusableView(frame) {
    // Starts with no tap handler, so a tap before the screen assigns one does nothing.
    onTapContinue = nullptr;
    setBackgroundColor(hostColor(&KYCColorProvider::backgroundColor).value_or(UIColor::systemGroupedBackground()));
    continueButton_ = std::make_shared<platform::UIButton>(platform::UIButtonType::custom);
    // The button lives inside this footer only, so the action may reach the footer directly.
    continueButton_->addAction(platform::UIControlEvent::touchUpInside, [this] { continueTapped(); });
    // The button's layer is rasterised at the main screen's scale so the cached bitmap stays sharp
    // on high-density displays.
    continueButton_->layer()->shouldRasterize = true;
    continueButton_->layer()->rasterizationScale = platform::UIScreen::main().scale;
    addSubview(continueButton_);
}

// The button keeps 24 points above and below and 20 at the sides; it is 50 high.
void TVXResultActionFooterView::layoutSubviews() {
    UICollectionReusableView::layoutSubviews();
    const auto b = bounds();
    // The frame is computed by hand rather than by constraints. Bounds 375 wide give x 20, y 24,
    // width 335 and height 50; bounds under 40 wide clamp the width to 0 instead of going
    // negative.
    continueButton_->setFrame({20, 24, std::max<platform::CGFloat>(0, b.width() - 40), 50});
}

// The title is always set. The style can be missing at two levels, either no style provider or no
// primary style, and either gap leaves the button with only its title.
void TVXResultActionFooterView::bind(const TVXResultActionFooterData& data) {
    continueButton_->setTitle(data.title);
    auto styles = TVXResources::buttonStyles();
    auto style = styles ? styles->primaryButton() : std::nullopt;
    if (!style) return;
    // Each style attribute is applied only when present, so an attribute the style lacks keeps
    // whatever the button already had.
    if (style->titleColor) continueButton_->setTitleColor(style->titleColor);
    if (style->font) continueButton_->titleLabel()->font = *style->font;
    if (style->backgroundColor) continueButton_->setBackgroundColor(style->backgroundColor);
    if (style->cornerRadius) {
        continueButton_->layer()->cornerRadius = *style->cornerRadius;
        // Clipping makes the rounded corners cut the background as well.
        continueButton_->setClipsToBounds(true);
    }
}

// Clearing the handler on reuse stops a recycled footer from calling back into the screen that
// configured it before.
void TVXResultActionFooterView::prepareForReuse() {
    UICollectionReusableView::prepareForReuse();
    onTapContinue = nullptr;
}

void TVXResultActionFooterView::continueTapped() {
    // The handler is copied before the call, so it stays alive even if the call itself clears or
    // replaces onTapContinue.
    if (auto tap = onTapContinue) tap();
}

}  // namespace tvx
