#pragma once
// The views the liveness screens build, each from one short description: laid out by constraints
// (no autoresizing-mask constraints), styled with the host's colours when it gave them.

#include <memory>
#include <optional>
#include <string>

#include "core/resource_provider.h"
#include "platform/ui/controls.h"

namespace tvx::liveness_views {

// One of the host's colours; none without a colour provider (or when it gives none).
std::optional<platform::UIColor> hostColor(std::optional<platform::UIColor> (KYCColorProvider::*which)() const);

// A size multiplied by the font scale of the screens (0.85 to 1.2).
double scaledFont(double size);

// A view of kind V made for constraints.
template <class V = platform::UIView, class... Args>
std::shared_ptr<V> makeView(Args&&... args) {
    auto view = std::make_shared<V>(std::forward<Args>(args)...);
    view->translatesAutoresizingMaskIntoConstraints = false;
    return view;
}

// A view made on first use and kept in `slot`.
template <class V, class Make>
const std::shared_ptr<V>& lazily(std::shared_ptr<V>& slot, Make make) {
    if (!slot) slot = make();
    return slot;
}

struct LabelStyle {
    std::optional<std::string> text;
    platform::UIFont font = platform::UIFont::systemFont(17);
    // None: the label's own colour.
    std::optional<platform::UIColor> textColor;
    platform::NSTextAlignment alignment = platform::NSTextAlignment::center;
    int numberOfLines = 1;
};

template <class Label = platform::UILabel>
std::shared_ptr<Label> makeLabel(const LabelStyle& style) {
    auto label = makeView<Label>();
    label->text = style.text;
    label->font = style.font;
    if (style.textColor) label->textColor = style.textColor;
    label->textAlignment = style.alignment;
    label->numberOfLines = style.numberOfLines;
    return label;
}

struct StackStyle {
    platform::UILayoutConstraintAxis axis = platform::UILayoutConstraintAxis::vertical;
    double spacing = 0;
    platform::UIStackViewAlignment alignment = platform::UIStackViewAlignment::fill;
    platform::UIStackViewDistribution distribution = platform::UIStackViewDistribution::fill;
};

std::shared_ptr<platform::UIStackView> makeStack(const StackStyle& style);

struct ImageStyle {
    platform::UIViewContentMode contentMode = platform::UIViewContentMode::scaleToFill;
    double cornerRadius = 0;
    bool clipsToBounds = false;
    std::optional<platform::UIColor> backgroundColor;
};

std::shared_ptr<platform::UIImageView> makeImageView(const ImageStyle& style);

// A plain view with a background (none: clear) and a corner radius.
std::shared_ptr<platform::UIView> makeBox(std::optional<platform::UIColor> background = std::nullopt,
                                          double cornerRadius = 0);

}  // namespace tvx::liveness_views
