/*
 * Walks a view tree after the system appearance changes and calls traitCollectionDidChange on
 * views, and on each controller whose root view is reached. Below a view or controller that
 * overrides the interface style, nothing is delivered, though the walk still descends. When a
 * previous style is given, only views whose effective style differs from it are told.
 */
#include "platform/ui/trait_changes.h"

#include "platform/ui/view_controller.h"

namespace tvx::platform {
namespace {

// A view counts as overriding when it or its owning controller sets a style.
bool overrides(const UIView& v) {
    if (v.overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified) return true;
    auto vc = v.owningViewController();
    return vc && vc->overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified;
}

bool overriddenAbove(const UIView& v) {
    for (auto s = v.superview(); s; s = s->superview())
        if (overrides(*s)) return true;
    return false;
}

void deliver(const std::shared_ptr<UIView>& v, std::optional<UIUserInterfaceStyle> previous, bool overridden) {
    overridden = overridden || overrides(*v);
    if (!overridden) {
        const auto was = previous.value_or(UIUserInterfaceStyle::unspecified);
        // With no previous style every view is told, and handlers receive unspecified.
        if (!previous || *previous != v->effectiveUserInterfaceStyle()) {
            v->traitCollectionDidChange(was);
            if (auto vc = v->owningViewController(); vc && vc->isViewLoaded() && vc->view() == v)
                vc->traitCollectionDidChange(was);
        }
    }
    auto children = v->subviews();  // a handler may rebuild its subviews
    for (const auto& c : children) deliver(c, previous, overridden);
}

}  // namespace

void deliverAppearanceChange(UIView& root, std::optional<UIUserInterfaceStyle> previousSystemStyle) {
    // Overrides above the root count too, so a walk that starts inside an overridden subtree
    // delivers nothing.
    deliver(root.shared_from_this(), previousSystemStyle, overriddenAbove(root));
}

}  // namespace tvx::platform
