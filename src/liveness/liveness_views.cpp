/*
 * Builds the liveness screens' views from style descriptions: each factory makes its view through
 * makeView, so constraints lay it out, then copies the style onto it. Optional or zero style
 * fields are skipped, so a view left at the default style keeps its own look.
 */
#include "liveness/liveness_views.h"

#include "core/constants.h"

namespace tvx::liveness_views {

using platform::UIColor;

std::optional<UIColor> hostColor(std::optional<UIColor> (KYCColorProvider::*which)() const) {
    auto colors = TVXResources::colors();
    // The member-function pointer picks which colour to read; with no colour provider the result
    // is empty and nothing is called.
    return colors ? ((*colors).*which)() : std::nullopt;
}

double scaledFont(double size) { return TVXConstants::scaled(size, 0.85, 1.2); }

std::shared_ptr<platform::UIStackView> makeStack(const StackStyle& style) {
    auto stack = makeView<platform::UIStackView>();
    stack->axis = style.axis;
    stack->spacing = style.spacing;
    stack->alignment = style.alignment;
    stack->distribution = style.distribution;
    return stack;
}

std::shared_ptr<platform::UIImageView> makeImageView(const ImageStyle& style) {
    auto view = makeView<platform::UIImageView>();
    view->setContentMode(style.contentMode);
    if (style.cornerRadius > 0) view->layer()->cornerRadius = style.cornerRadius;
    if (style.clipsToBounds) view->setClipsToBounds(true);
    if (style.backgroundColor) view->setBackgroundColor(style.backgroundColor);
    return view;
}

std::shared_ptr<platform::UIView> makeBox(std::optional<UIColor> background, double cornerRadius) {
    auto box = makeView<platform::UIView>();
    if (background) box->setBackgroundColor(background);
    if (cornerRadius > 0) box->layer()->cornerRadius = cornerRadius;
    return box;
}

}  // namespace tvx::liveness_views
